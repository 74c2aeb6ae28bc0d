// Deleting a note while a join stash waits takes its row out of the stash
// too, so the join cannot bring it back.
#include <variant>

#include "emptied/tests/emptied_fixture.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/hub/join_path.hpp"

namespace quorvane::emptied::testing {
namespace {

using ErasedWhileStashed = EmptiedTest;

TEST_F(ErasedWhileStashed, TheDeletedNotesRowLeavesTheStashQuietly) {
    ready();
    add_entry(kIdA);
    add_entry(kIdB);
    const auto stash = sync::join_stash::JoinStash::beside(notebook->path());
    auto rows = notebook->with_conn(
        [](state::Connection& c) { return sync_client::join_path::rows(c, quorvane_storage::domain::Timestamp{}); });
    ASSERT_TRUE(rows) << rows.error().display();
    ASSERT_TRUE(stash.save(*rows));
    const auto before = log().size();

    ASSERT_TRUE(send("entry_delete", {{"id", kIdA}}).ok);

    const auto left = stash.load().value().value();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(std::get<quorvane_storage::repository::Entry>(left[0].body).id.text(), kIdB);
    EXPECT_EQ(log().substr(before).find("join_stash"), std::string::npos) << log().substr(before);
}

}  // namespace
}  // namespace quorvane::emptied::testing
