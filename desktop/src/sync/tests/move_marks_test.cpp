/*
 * Pins the JSON file "sync-move-marks" beside the notebook: its exact bytes, what damaged or
 * unreadable content leads to, and when the ledger allows another automatic merge-back. The tests
 * prepare the file by hand or through the move_marks functions, then compare raw text or freshly
 * parsed entries, so a changed key order or default shows up here. Failed writes come from the
 * fixture's crash points, and the warnings are looked for in the log.
 */
#include "sync/move_marks.hpp"

#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync::testing {
namespace {

using MoveMarksTest = MarkerTest;
using move_marks::LedgerEntry;

// The whole file when nothing is marked: the five top-level keys are written even when empty, in
// this order, and compared byte for byte.
constexpr const char* kEmpty = R"({"answered":[],"lastSignedIn":null,"moving":null,"mergeBackMinted":[],"ledger":{}})";

TEST_F(MoveMarksTest, NoFileReadsEmptyAndStoppingWritesEveryKey) {
    const fs::path file = data / "sync-move-marks";
    EXPECT_FALSE(move_marks::merge_back_minted(notebook, "d1"));
    EXPECT_TRUE(move_marks::Ledger(notebook, "d1").allows(0));
    // Neither read above may create the file; the first write is stop_moving's, which happens
    // although no move was marked.
    EXPECT_FALSE(fs::exists(file));
    move_marks::stop_moving(notebook);
    EXPECT_EQ(read_file(file), kEmpty);
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(MoveMarksTest, MarksRoundTripInTheirKeyOrderAndUnknownKeysGo) {
    const fs::path file = data / "sync-move-marks";
    // Unknown keys sit at three levels here ("x", "new", "later"), and several known ones are
    // absent. Marking "m" rewrites the file whole: "b","a","a" comes back sorted and without the
    // duplicate as "a","b", absent values get their defaults, and the unknown keys are dropped.
    write_file(file, R"({"ledger":{"d2":{"failedTries":1,"new":true}},"answered":["b","a","a"],"x":1,)"
                     R"("moving":{"replaces":true,"before":"none","later":2}})");
    ASSERT_TRUE(move_marks::mark_merge_back_minted(notebook, "m"));
    EXPECT_EQ(read_file(file),
              R"({"answered":["a","b"],"lastSignedIn":null,"moving":{"before":"none","replaces":true,)"
              R"("leftAccount":null,"leftRow":null},"mergeBackMinted":["m"],"ledger":{"d2":{"failedTries":1,)"
              R"("started":false,"passedKeyStep":false,"endedThisPause":false,"lastAutoSuccessAtMs":null}}})");
    move_marks::clear_merge_back_minted(notebook, "m");
    ASSERT_TRUE(move_marks::start_moving(notebook, {"DEV", false, std::string("acct"), std::string("row")}));
    EXPECT_EQ(move_marks::moving(notebook), (move_marks::Moving{"DEV", false, std::string("acct"), std::string("row")}));
}

// A damaged file may hold a half-done move: it is kept, never overwritten.
TEST_F(MoveMarksTest, ADamagedFileIsKeptAsideBeforeTheMarksStartEmpty) {
    const fs::path file = data / "sync-move-marks";
    // In turn: a move without "replaces", a key given twice, a negative count, a count of 2^32
    // (one more than 32 unsigned bits hold), and text after the object.
    for (const char* damaged : {R"({"moving":{"before":"DEV"},"answered":["a"]})",
                                R"({"answered":["a"],"answered":["b"]})", R"({"ledger":{"d":{"failedTries":-1}}})",
                                R"({"ledger":{"d":{"failedTries":4294967296}}})", "{} x"}) {
        // Each round starts in an empty folder, so a copy kept by an earlier round can't disturb
        // the check for "damaged-0".
        for (const auto& e : fs::directory_iterator(data)) fs::remove(e.path());
        write_file(file, damaged);
        move_marks::stop_moving(notebook);
        EXPECT_EQ(read_file(file), kEmpty) << damaged;
        EXPECT_EQ(read_file(data / "sync-move-marks.damaged-0"), damaged);
    }
    EXPECT_NE(logged().find("WARN sync.move_marks_damaged_kept"), std::string::npos) << logged();
}

TEST_F(MoveMarksTest, AllowsCountsTriesAndADaySinceTheLastSuccess) {
    struct Case {
        LedgerEntry entry;
        std::int64_t now;
        bool allowed;
    };
    // Two failed tries still allow, the third refuses, and an ended pause refuses by itself. The
    // day is counted to the millisecond: after a success at 1000, 86'400'999 is too early and 1000
    // + 86'400'000 = 86'401'000 is allowed. A clock behind the last success (500) allows, and the
    // last case has a difference that doesn't fit 64 signed bits.
    const Case cases[] = {
        {{2, false, false, false, std::nullopt}, 0, true},
        {{3, false, false, false, std::nullopt}, 0, false},
        {{0, false, false, true, std::nullopt}, 0, false},
        {{0, false, false, false, 1000}, 86'400'999, false},
        {{0, false, false, false, 1000}, 86'401'000, true},
        {{0, false, false, false, 1000}, 500, true},
        {{0, false, false, false, std::numeric_limits<std::int64_t>::min()}, std::numeric_limits<std::int64_t>::max(),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(move_marks::allows(c.entry, c.now), c.allowed) << c.now;
}

TEST_F(MoveMarksTest, TheLedgerThroughOneRunAndItsDefaultsLeaveNoEntry) {
    move_marks::Ledger ledger(notebook, "d1");
    // Reads the file anew on every call, so the checks see what was written and not what the
    // ledger object remembers.
    auto entry = [&]() -> std::optional<LedgerEntry> {
        const auto marks = move_marks::read(data / "sync-move-marks");
        const auto found = marks.ledger.find("d1");
        return found == marks.ledger.end() ? std::nullopt : std::optional(found->second);
    };
    ledger.started();
    ledger.run_ended();
    EXPECT_FALSE(entry());  // all defaults: removed
    ledger.started();
    ledger.failed();
    EXPECT_EQ(entry(), (LedgerEntry{1, true, false, false, std::nullopt}));  // failed keeps started
    ledger.key_step_passed();
    ledger.succeeded(9);
    EXPECT_EQ(entry(), (LedgerEntry{0, true, true, false, 9}));
    ledger.run_ended();
    ledger.started();
    // A run still marked as started counts as a failed try: 0 becomes 1, and the mark is cleared.
    ledger.settle_stale();  // the program stopped during the run
    EXPECT_EQ(entry(), (LedgerEntry{1, false, false, false, 9}));
    ledger.needs_person();
    // One failed try and far more than a day since 9 would allow a run, so the refusal comes from
    // needs_person alone.
    EXPECT_FALSE(ledger.allows(1'000'000'000));
    ledger.pause_ended();
    EXPECT_EQ(entry(), (LedgerEntry{0, false, false, false, 9}));
}

TEST_F(MoveMarksTest, FailedWritesKeepTheFileAndSayWhatStays) {
    const fs::path file = data / "sync-move-marks";
    ASSERT_TRUE(move_marks::start_moving(notebook, {"DEV", true, std::nullopt, std::nullopt}));
    const std::string before = read_file(file);
    // Armed right before the call under test, because the count starts here: start_moving above
    // has to succeed first.
    fail_point(1);
    move_marks::stop_moving(notebook);
    EXPECT_EQ(read_file(file), before);
    EXPECT_NE(logged().find("WARN sync.finished_move_mark_stays"), std::string::npos) << logged();
    fail_point(1);
    auto marked = move_marks::mark_merge_back_minted(notebook, "d1");
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().text().rfind("writing a sync marker: ", 0), 0u);
    fail_point(1);
    move_marks::Ledger(notebook, "d1").failed();
    EXPECT_NE(logged().find("WARN sync.automatic_merge_backs_ledger_wasnt_kept"), std::string::npos);
    EXPECT_EQ(read_file(file), before);
}

// A file in the way that cannot be read is never replaced.
TEST_F(MoveMarksTest, MarksThatCannotBeReadAreNeverOverwritten) {
    // A directory with something in it can't be read as a file, and its content shows afterwards
    // whether anything replaced it.
    fs::create_directories(data / "sync-move-marks" / "in-the-way");
    EXPECT_TRUE(move_marks::read(data / "sync-move-marks") == move_marks::Marks{});
    EXPECT_FALSE(move_marks::mark_merge_back_minted(notebook, "d1"));
    EXPECT_TRUE(fs::exists(data / "sync-move-marks" / "in-the-way"));
}

}  // namespace
}  // namespace quorvane::sync::testing
