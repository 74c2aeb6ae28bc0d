/*
 * Checks that granting sync consent writes an owner-only marker file in the data folder, that
 * withdrawing takes the answer back, and that a failed change leaves the earlier answer standing.
 * The paths and the failure switch come from the shared MarkerTest fixture.
 */
#include "sync/consent.hpp"

#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync::testing {
namespace {

using ConsentTest = MarkerTest;

TEST_F(ConsentTest, GrantingWritesTheMarkerWholeAndWithdrawingTwiceSucceeds) {
    EXPECT_FALSE(consent::has_consent(notebook));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(consent::grant(notebook));
    EXPECT_EQ(read_file(data / "sync-consent"), "agreed by the user\n");
    EXPECT_EQ(mode_of(data / "sync-consent"), 0600u);
    EXPECT_TRUE(consent::has_consent(notebook));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(consent::withdraw(notebook));
    EXPECT_FALSE(consent::has_consent(notebook));
}

TEST_F(ConsentTest, AFailedChangeKeepsTheMarkerAsItWas) {
    fail_point(1);
    auto granted = consent::grant(notebook);
    ASSERT_FALSE(granted);
    EXPECT_EQ(granted.error().text().rfind("could not record your sync choice: ", 0), 0u) << granted.error().text();
    EXPECT_FALSE(fs::exists(data / "sync-consent"));
    EXPECT_TRUE(fs::directory_iterator(data) == fs::directory_iterator());  // no temporary left

    // The failure armed above was spent on the first grant, so this one succeeds and gives the
    // failing withdrawal a marker to keep.
    ASSERT_TRUE(consent::grant(notebook));
    fail_point(1);
    EXPECT_FALSE(consent::withdraw(notebook));
    EXPECT_TRUE(consent::has_consent(notebook));
}

TEST_F(ConsentTest, AFolderThatCannotBeReadCountsAsNoConsent) {
    EXPECT_FALSE(consent::has_consent(data / "missing" / "quorvane.db"));
    // Here the parent is a regular file, so the lookup fails in another way than for a missing
    // folder; the answer must still be no.
    write_file(data / "plain", "x");
    EXPECT_FALSE(consent::has_consent(data / "plain" / "quorvane.db"));
}

}  // namespace
}  // namespace quorvane::sync::testing
