/*
 * Checks the candidate marker and the unsaved-code list against real files, comparing their exact
 * text as well as the returned values. Failure cases call `fail_point(1)` just before the call
 * that is to fail, and several then repeat that call and expect success. Since some functions
 * return no error, their failures are looked for in the log.
 */
#include "sync/candidate.hpp"

#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync::testing {
namespace {

using CandidateTest = MarkerTest;

TEST_F(CandidateTest, EntriesFollowTheTurnOnSteps) {
    const fs::path file = data / "sync-candidate";
    ASSERT_TRUE(candidate::remember_minting(notebook, "A", "d"));
    EXPECT_EQ(read_file(file), R"({"A":{"device":"d","codeOwed":true}})");
    EXPECT_EQ(mode_of(file), 0600u);

    // The stored device keeps its owed code; another device starts afresh.
    ASSERT_TRUE(candidate::remember(notebook, "A", "d"));
    EXPECT_EQ(candidate::entry(notebook, "A").value(), (candidate::Candidate{"d", true}));
    ASSERT_TRUE(candidate::remember(notebook, "B", "e"));
    // B's entry starts with no code owed; minting for the same device then sets the flag on it.
    ASSERT_TRUE(candidate::remember_minting(notebook, "B", "e"));
    // Handing back clears only A's flag: its entry and device stay, and B is untouched.
    ASSERT_TRUE(candidate::code_handed_back(notebook, "A"));
    EXPECT_EQ(read_file(file), R"({"A":{"device":"d","codeOwed":false},"B":{"device":"e","codeOwed":true}})");

    ASSERT_TRUE(candidate::forget(notebook, "A"));
    ASSERT_TRUE(candidate::forget(notebook, "B"));
    EXPECT_FALSE(fs::exists(file));  // never an empty object
    EXPECT_FALSE(candidate::entry(notebook, "A").value());
}

TEST_F(CandidateTest, ReadingTakesWhatTheFileMayHoldAndNothingTwice) {
    write_file(data / "sync-candidate", R"({"A":{"device":"d","extra":1}})");
    EXPECT_EQ(candidate::entry(notebook, "A").value(), (candidate::Candidate{"d", false}));
    // In order: no device, an account twice, a key twice, a top level that is no object, and
    // cut-off text. A parser that let the last duplicate win would accept the second and third.
    for (const char* damaged : {R"({"A":{"codeOwed":true}})", R"({"A":{"device":"d"},"A":{"device":"e"}})",
                                R"({"A":{"device":"d","device":"e"}})", "[]", "{"}) {
        EXPECT_FALSE(candidate::parse(damaged)) << damaged;
    }
}

// A damaged candidate file must not refuse every turn-on until a wipe: it is
// kept aside, the account may owe a minted code, and the operation goes on.
TEST_F(CandidateTest, ADamagedFileIsKeptAsideAndTheCodeMarkedUnsaved) {
    // The second round shows that a new damaged file gets the next number instead of replacing the
    // first, and that A is not listed twice as unsaved.
    for (int round = 0; round < 2; ++round) {
        write_file(data / "sync-candidate", R"({"A":{"codeOwed":true}})");
        ASSERT_TRUE(candidate::remember(notebook, "A", "d"));
        // The fresh entry says no code is owed; the doubt is carried by "sync-code-unsaved"
        // instead.
        EXPECT_EQ(read_file(data / "sync-candidate"), R"({"A":{"device":"d","codeOwed":false}})");
    }
    EXPECT_EQ(read_file(data / "sync-candidate.damaged-0"), R"({"A":{"codeOwed":true}})");
    EXPECT_TRUE(fs::exists(data / "sync-candidate.damaged-1"));
    EXPECT_EQ(read_file(data / "sync-code-unsaved"), R"(["A"])");
    EXPECT_NE(logged().find("WARN sync.candidate_damaged_kept"), std::string::npos) << logged();
}

TEST_F(CandidateTest, TheUnsavedCodeList) {
    const fs::path file = data / "sync-code-unsaved";
    EXPECT_FALSE(candidate::code_unsaved(notebook, "A"));
    // Marking twice must leave a single "A" in the list.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(candidate::mark_code_unsaved(notebook, "A"));
    ASSERT_TRUE(candidate::mark_code_unsaved(notebook, "B"));
    EXPECT_EQ(read_file(file), R"(["A","B"])");
    ASSERT_TRUE(candidate::clear_code_unsaved(notebook, "A"));
    ASSERT_TRUE(candidate::clear_code_unsaved(notebook, "B"));
    EXPECT_FALSE(fs::exists(file));

    // What cannot be read shows the code as unsaved, and clearing removes it.
    write_file(file, R"({"A":1})");
    EXPECT_TRUE(candidate::code_unsaved(notebook, "Z"));
    ASSERT_TRUE(candidate::clear_code_unsaved(notebook, "Z"));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(CandidateTest, AWipeStopsAtItsFirstFailedRemoval) {
    // The content "x" is not valid JSON, so the wipe has to work without parsing the files.
    for (const char* name : {"sync-candidate", "sync-code-unsaved", "sync-code-reminders"}) write_file(data / name, "x");
    fail_point(1);
    auto wiped = candidate::forget_for_wipe(notebook);
    ASSERT_FALSE(wiped);
    EXPECT_EQ(wiped.error().text().rfind("removing a sync marker: ", 0), 0u) << wiped.error().text();
    // All three files remain, which shows that the wipe did not go on to the others after the
    // first removal failed.
    for (const char* name : {"sync-candidate", "sync-code-unsaved", "sync-code-reminders"})
        EXPECT_TRUE(fs::exists(data / name)) << name;
    ASSERT_TRUE(candidate::forget_for_wipe(notebook));
    // A default-constructed directory iterator is the end iterator, so equality means that the
    // directory is empty, with no stray file left.
    EXPECT_TRUE(fs::directory_iterator(data) == fs::directory_iterator());
}

TEST_F(CandidateTest, AFailedWriteKeepsTheFormerFile) {
    ASSERT_TRUE(candidate::remember(notebook, "A", "d"));
    fail_point(1);
    auto written = candidate::remember(notebook, "A", "e");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text().rfind("writing a sync marker: ", 0), 0u);
    // The entry still names device "d", so the failed write neither cut the file short nor put "e"
    // in it.
    EXPECT_EQ(read_file(data / "sync-candidate"), R"({"A":{"device":"d","codeOwed":false}})");
}

TEST_F(CandidateTest, TheStepsThatCannotFailTheirCallerLogWhatStays) {
    ASSERT_TRUE(candidate::remember_minting(notebook, "A", "d"));
    fail_point(1);
    candidate::no_code_owed(notebook, "A");
    EXPECT_NE(logged().find("WARN sync.code_still_reads_as_owed"), std::string::npos) << logged();
    candidate::no_code_owed(notebook, "A");
    // The entry itself must survive; only its flag is cleared.
    EXPECT_FALSE(candidate::entry(notebook, "A").value()->code_owed);
    // Without an account there is nothing to forget, so the marker must stay.
    candidate::forget_this_sessions_turn_on(notebook, std::nullopt);
    EXPECT_TRUE(fs::exists(data / "sync-candidate"));
    fail_point(1);
    candidate::forget_this_sessions_turn_on(notebook, std::string("A"));
    EXPECT_NE(logged().find("WARN sync.finished_turn_ons_marker_stays"), std::string::npos);
    candidate::forget_this_sessions_turn_on(notebook, std::string("A"));
    EXPECT_FALSE(fs::exists(data / "sync-candidate"));
}

}  // namespace
}  // namespace quorvane::sync::testing
