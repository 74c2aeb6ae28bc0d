// Compaction scheduling: the marks file and its lenient reading, what a
// try's result leaves in the marks and the runtime, and the tries that
// never reach the relay's compaction.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <quorvane_storage/repository.hpp>

#include "sync_client/hub/neighbours.hpp"
#include "fake_relay.hpp"
#include "sync/forgets.hpp"
#include "sync_client/drive/compaction.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

namespace wire = quorvane_sync::relay;
using compaction::Marks;
using compaction::Try;
using compaction::Timestamp;
using testing::ClientTest;

// Timestamp is finer than a millisecond, which lets a test below add 700 microseconds to one.
Timestamp at_ms(std::int64_t ms) { return Timestamp(std::chrono::milliseconds(ms)); }

TEST(CompactionMarks, read_leniently) {
    struct Case {
        // compacted is held against attempt_a and missed against attempt_b. An empty value means
        // the mark must come back absent, not as time zero.
        const char* text;
        std::optional<std::int64_t> compacted, missed;
        std::uint64_t seed;
    };
    // Tokens stand or fall one by one: in "-5 12 9" the first is dropped while 12 and 9 keep their
    // places. A token is taken whole or not at all, so "12abc" does not yield 12. A number too big
    // for its field is dropped, not clamped or wrapped: 18446744073709551616, one past the largest
    // 64-bit seed, reads as 0.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt, 0},
        {"junk and more junk\n", std::nullopt, std::nullopt, 0},
        {"1700000000123 -1 77\n", 1'700'000'000'123, std::nullopt, 77},
        {"-5 12 9", std::nullopt, 12, 9},                      // a negative time is absent
        {"+12 +13 +3 trailing words", 12, 13, 3},               // "+" allowed, the rest ignored
        {"+ - -3", std::nullopt, std::nullopt, 0},              // signs alone, a negative seed
        {"  4\t\n 5  ", 4, 5, 0},                               // any whitespace; a missing seed
        {"9223372036854775807 253402300799999 18446744073709551615", std::nullopt, 253'402'300'799'999,
         18'446'744'073'709'551'615u},                          // past the calendar; its last millisecond
        {"253402300800000 99999999999999999999 18446744073709551616", std::nullopt, std::nullopt, 0},
        {"12abc 1e3 0x10", std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const Marks marks = compaction::parse_marks(c.text);
        // Carries an absent mark through as absent, so a mark wrongly read as the epoch would show
        // up as 0 and fail the comparison.
        auto ms = [](const std::optional<Timestamp>& t) -> std::optional<std::int64_t> {
            if (!t) return std::nullopt;
            return std::chrono::floor<std::chrono::milliseconds>(*t).time_since_epoch().count();
        };
        EXPECT_EQ(ms(marks.attempt_a), c.compacted) << c.text;
        EXPECT_EQ(ms(marks.attempt_b), c.missed) << c.text;
        EXPECT_EQ(marks.seed, c.seed) << c.text;
    }
    Marks marks;
    // The extra 700 microseconds tell cutting from rounding: rounded to the nearest millisecond,
    // the mark would be written as 1700000001000.
    marks.attempt_b = at_ms(1'700'000'000'999) + std::chrono::microseconds(700);
    marks.seed = 41;
    // An absent time is written as -1, which parse_marks reads as absent again, so the text
    // survives a round trip.
    EXPECT_EQ(compaction::format_marks(marks), "-1 1700000000999 41\n") << "sub-millisecond parts dropped";

    // A compaction owed after a seed: a fourth token, read back exactly.
    struct Owed {
        const char* text;
        bool owed;
    };
    // The flag needs both the exact word and the fourth place. In the last case the word stands
    // where the seed is read, so nothing is owed.
    for (const Owed& c : {Owed{"-1 -1 41 owed\n", true}, Owed{"-1 -1 41\n", false}, Owed{"-1 -1 41 owes\n", false},
                          Owed{"-1 -1 owed\n", false}}) {
        EXPECT_EQ(compaction::parse_marks(c.text).first_owed, c.owed) << c.text;
    }
    marks.first_owed = true;
    EXPECT_EQ(compaction::format_marks(marks), "-1 1700000000999 41 owed\n");
    const Marks back = compaction::parse_marks(compaction::format_marks(marks));
    EXPECT_TRUE(back.first_owed);
    EXPECT_EQ(back.seed, 41u);
}

TEST(CompactionTry, settles_from_the_compaction_result) {
    using Ran = quorvane_support::Result<wire::Compacted, wire::DriveError>;
    const Timestamp now = at_ms(1'700'000'000'000);
    // attempt_a is set and attempt_b left absent, so the checks below can tell which mark a result
    // moves and which it carries over.
    Marks before;
    before.seed = 5;
    before.attempt_a = at_ms(1'600'000'000'000);

    // A commit moves attempt_a from 1600000000000 to now. attempt_b stays absent, as it was in the
    // marks passed in.
    const Try committed = compaction::settle(Ran(wire::Compacted{wire::Compacted::Committed{3, 0}}), before, now);
    EXPECT_EQ(committed.form, Try::Form::Tried);
    EXPECT_TRUE(committed.compacted);
    EXPECT_EQ(committed.marks.attempt_a, now);
    EXPECT_FALSE(committed.marks.attempt_b);

    // A conflict arrives as a value, not as an error, yet it settles as a miss: attempt_b takes
    // the time and attempt_a keeps the last real compaction.
    const Try moved_on = compaction::settle(Ran(wire::Compacted{wire::Compacted::Conflict{4}}), before, now);
    EXPECT_EQ(moved_on.form, Try::Form::Tried);
    EXPECT_FALSE(moved_on.compacted);
    EXPECT_EQ(moved_on.marks.attempt_b, now);
    EXPECT_EQ(moved_on.marks.attempt_a, before.attempt_a);

    // The relay's limit travels from the error into limit_bytes unchanged, and the refusal still
    // counts as a miss in attempt_b.
    const Try too_large = compaction::settle(
        Ran(quorvane_support::fail(wire::DriveError(wire::DriveError::Relay{wire::RelayError::too_large(10'485'760)}))),
        before, now);
    EXPECT_EQ(too_large.form, Try::Form::TooLarge);
    EXPECT_EQ(too_large.limit_bytes, 10'485'760u);
    EXPECT_EQ(too_large.marks.attempt_b, now);

    // These arrive as a SyncError, not as a relay error, and settle as no attempt, unlike the
    // relay failure below, which is a try.
    for (const quorvane_sync::SyncError& refusal :
         {quorvane_sync::SyncError(quorvane_sync::SyncError::OutboxNotDrained{}),
          quorvane_sync::SyncError(quorvane_sync::SyncError::DeleteNotPulledBack{}),
          quorvane_sync::SyncError(quorvane_sync::SyncError::RestoreHeld{})}) {
        EXPECT_EQ(compaction::settle(Ran(quorvane_support::fail(wire::DriveError(refusal))), before, now).form,
                  Try::Form::NoAttempt);
    }
    const Try failed = compaction::settle(
        Ran(quorvane_support::fail(wire::DriveError(wire::DriveError::Relay{wire::RelayError::of(wire::RelayError::Kind::Unavailable)}))),
        before, now);
    EXPECT_EQ(failed.form, Try::Form::Tried);
    EXPECT_FALSE(failed.compacted);
    EXPECT_EQ(failed.marks.attempt_b, now) << "a failed try waits out the cooldown";
}

class CompactionTest : public ClientTest {
protected:
    std::filesystem::path marks_file() const { return beside(sync::kCompactionMarker); }
    // A missing file reads as an empty string, just as an empty file would, so tests that care
    // about the difference ask the file system.
    std::string marks_text() const {
        std::ifstream in(marks_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(CompactionTest, the_first_idle_pass_writes_the_marks_with_an_odd_seed) {
    ready_to_drive();  // no account key: the step ends after the seed
    ASSERT_FALSE(std::filesystem::exists(marks_file()));
    compaction::drive_loop_step(three());
    const std::string text = marks_text();
    // rfind with position 0 looks at the start of the text alone, so this is a prefix check: both
    // times absent, then the seed.
    ASSERT_EQ(text.rfind("-1 -1 ", 0), 0u) << text;
    ASSERT_EQ(text.back(), '\n');
    // The prefix "-1 -1 " is 6 characters long, so the seed begins at index 6. stoull stops at the
    // newline.
    const std::uint64_t seed = std::stoull(text.substr(6));
    // An odd seed can't be 0, the value parse_marks gives when the seed is missing or unreadable.
    EXPECT_EQ(seed % 2, 1u);

    // The seed stays for the life of the file.
    compaction::drive_loop_step(three());
    EXPECT_EQ(marks_text(), text);
}

TEST_F(CompactionTest, a_too_large_refusal_sets_the_limit_until_a_compaction) {
    Marks marks;
    marks.seed = 7;
    Try too_large{Try::Form::TooLarge, marks, false, 10'485'760};
    too_large.marks.attempt_b = at_ms(1'700'000'000'000);
    // One call has two effects: the marks go to the file, while the limit goes to the runtime. The
    // file's line has no place for the limit.
    compaction::note_attempt(*sync, *notebook, too_large);
    EXPECT_EQ(sync->runtime().too_large, 10'485'760u);
    EXPECT_EQ(marks_text(), "-1 1700000000000 7\n");

    // This try carries a limit of 0, which must not overwrite the limit already held.
    Try missed{Try::Form::Tried, too_large.marks, false, 0};
    compaction::note_attempt(*sync, *notebook, missed);
    EXPECT_EQ(sync->runtime().too_large, 10'485'760u) << "a try that did not compact leaves it";

    Try compacted{Try::Form::Tried, too_large.marks, true, 0};
    compacted.marks.attempt_a = at_ms(1'700'000'100'000);
    compaction::note_attempt(*sync, *notebook, compacted);
    // Only the compacted flag differs in kind from the try before, and it clears the limit. The
    // older miss stays in the file next to the new compaction time.
    EXPECT_FALSE(sync->runtime().too_large);
    EXPECT_EQ(marks_text(), "1700000100000 1700000000000 7\n");
}

TEST_F(CompactionTest, tries_that_never_reach_the_compaction_leave_the_file_alone) {
    ready_to_drive();
    quorvane::testing::ManualClock clock;
    quorvane::testing::FakeRelay relay(clock.source());
    auto account = relay.account("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(3);
    const auto key = quorvane_sync::AccountKey::of(bytes);
    // Taken from the clock that drives the fake relay, so the note and the tries share its time.
    const Timestamp now = at_ms(clock.now());

    // A note written through the engine waits in the outbox.
    auto written = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
        (void)conn.execute_batch("BEGIN IMMEDIATE");
        // The closure is handed a bare connection, so it opens and commits its own transaction
        // around the save.
        auto saved = sync::NotebookEngine(*slot).save_entry(
            conn, quorvane_storage::repository::Entry::make(*quorvane_storage::domain::Uuid::parse("11111111-1111-4111-8111-111111111111"), "waiting", now), now);
        (void)conn.execute_batch("COMMIT");
        return bool(saved);
    });
    ASSERT_TRUE(written);
    // The same waiting op stops both calls. The flag that marks a try as right after a seed does
    // not lift that condition.
    EXPECT_EQ(compaction::compact_on(*notebook, account, key, Marks{}, false, now).form, Try::Form::NoAttempt);
    EXPECT_EQ(compaction::compact_on(*notebook, account, key, Marks{}, true, now).form, Try::Form::NoAttempt)
        << "not even right after a seed";

    // The turn-on's compaction met the waiting outbox: it stays owed, for
    // the first caught-up pass to run as right after the seed.
    std::ofstream(beside(kConsentMarker)) << "yes\n";
    compaction::after_seed_or_bootstrap(*sync, *notebook, account, key, true);
    // Checked as raw text and again through load_marks, so the writer and the reader must agree on
    // the word.
    const std::string owed = marks_text();
    EXPECT_NE(owed.find(" owed\n"), std::string::npos) << owed;
    EXPECT_TRUE(compaction::load_marks(notebook->path()).first_owed);
    // The next part checks that no file appears, so the marks left by this one have to go first.
    std::filesystem::remove(marks_file());

    // A seed whose first passes stopped short owes the compaction without
    // asking the relay; without consent nothing is owed.
    std::filesystem::remove(beside(kConsentMarker));
    compaction::owe_after_seed(*sync, *notebook);
    EXPECT_FALSE(std::filesystem::exists(marks_file())) << "no consent, nothing owed";
    std::ofstream(beside(kConsentMarker)) << "yes\n";
    // Counted before the call, so the comparison below covers owe_after_seed alone and not the
    // relay traffic of earlier steps.
    const std::uint64_t calls = relay.calls("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    compaction::owe_after_seed(*sync, *notebook);
    EXPECT_TRUE(compaction::load_marks(notebook->path()).first_owed) << marks_text();
    EXPECT_EQ(relay.calls("0F1E2D3C4B5A69788796A5B4C3D2E1F0"), calls);
    std::filesystem::remove(marks_file());

    // A join stash waiting beside the notebook: no try at all.
    std::filesystem::create_directories(beside("sync-join"));
    std::ofstream(beside("sync-join") / "join-stash.json") << "{}";
    EXPECT_EQ(compaction::compact_on(*notebook, account, key, Marks{}, true, now).form, Try::Form::NoAttempt);
    // The file was removed just before the stash was made, so its absence shows that compact_on
    // wrote no marks.
    EXPECT_FALSE(std::filesystem::exists(marks_file()));
}

}  // namespace
}  // namespace quorvane::sync_client
