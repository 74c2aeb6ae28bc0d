/*
 * Runs the trash commands against a fixture notebook whose rows are put in the trash at a chosen
 * age. trashed() stores an entry and trashes it with a timestamp in the past; the tests then send
 * the deleted_* commands and compare the answers with what the list still holds. The 30-day limit
 * is checked twice: on days_left() alone with fixed times, and through the list and the sweep with
 * the real clock.
 */
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>

#include "commands/deleted/deleted.hpp"
#include "commands/tests/notebook_fixture.hpp"
#include "dto/convert.hpp"

namespace quorvane::commands::testing {
namespace {

using nlohmann::json;
namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;

class Trash : public NotebookTest {
protected:
    std::int64_t now_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // An entry moved to the trash `ago` milliseconds before now.
    void trashed(const char* id, std::int64_t ago, bool locked = false) {
        auto entry = repository::Entry::make(*quorvane_storage::domain::Uuid::parse(id), id,
                                             *dto::host_now());
        entry.isLocked = locked;
        notebook->with_conn([&](quorvane_storage::Connection& conn) {
            ASSERT_TRUE(repository::upsert(conn, entry));
            // The clock is read before any command runs, so a row is at least `ago` old by the
            // time it is listed. One trashed 30 days ago cannot slip back under the limit.
            const auto at = now_ms() - ago;
            ASSERT_TRUE(trash::trash(conn, entry.id, at, at));
        });
    }
};

TEST(DaysLeft, rounds_the_remaining_time_up_to_whole_days) {
    const std::int64_t now = 10'000 * kDay;
    EXPECT_EQ(deleted::days_left(now, now), 30);
    // 29 days and 23 hours gone leave one hour, which counts as a full day. One millisecond short
    // of 30 days still gives 1.
    EXPECT_EQ(deleted::days_left(now - (29 * kDay + 23 * kHour), now), 1);
    EXPECT_EQ(deleted::days_left(now - 30 * kDay + 1, now), 1);
    EXPECT_EQ(deleted::days_left(now - 30 * kDay, now), 0);
    // The distance between these two times does not fit in 64 bits; the answer must still be 0.
    EXPECT_EQ(deleted::days_left(INT64_MIN, INT64_MAX), 0);
}

TEST_F(Trash, lists_rows_until_30_days_and_the_sweep_removes_them_after) {
    trashed(kIdA, 0);
    trashed(kIdB, 29 * kDay + 23 * kHour);
    trashed(kIdC, 30 * kDay);
    const auto listed = ok("deleted_entries");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], kIdA);
    EXPECT_EQ(listed[0]["daysLeft"], 30);
    EXPECT_EQ(listed[1]["id"], kIdB);
    EXPECT_EQ(listed[1]["daysLeft"], 1);
    std::vector<std::string> keys;
    // This order is not alphabetical, so the check also holds the reply to the order in which its
    // fields were written.
    for (auto it = listed[0].begin(); it != listed[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "text", "isLocked", "daysLeft"}));

    // The sweep answers how many rows it removed: kIdC the first time, nothing the second. The two
    // listed rows stay.
    EXPECT_EQ(ok("deleted_sweep"), 1);
    EXPECT_EQ(ok("deleted_sweep"), 0);
    EXPECT_EQ(ok("deleted_entries").size(), 2u);
}

TEST_F(Trash, delete_now_keeps_a_locked_row_and_tells_a_missing_one) {
    trashed(kIdA, 0, /*locked=*/true);
    trashed(kIdB, 0);
    EXPECT_EQ(ok("deleted_delete_now", {{"id", kIdA}}), "locked");
    EXPECT_EQ(ok("deleted_delete_now", {{"id", kIdB}}), "deleted");
    EXPECT_EQ(ok("deleted_delete_now", {{"id", kIdB}}), "missing");
    EXPECT_EQ(ok("deleted_entries").size(), 1u);
    EXPECT_EQ(ok("deleted_reach", {{"id", kIdA}}), "onlyCopy");
}

TEST_F(Trash, recover_brings_an_entry_back_once) {
    trashed(kIdA, kHour);
    EXPECT_EQ(ok("deleted_recover", {{"id", kIdA}}), true);
    EXPECT_EQ(ok("deleted_recover", {{"id", kIdA}}), false);
    EXPECT_EQ(ok("entry_show", {{"id", kIdA}})["id"], kIdA);
    EXPECT_EQ(ok("deleted_entries").size(), 0u);
}

TEST_F(Trash, writes_wait_at_a_closed_door_while_the_list_still_answers) {
    trashed(kIdA, 0);
    // The guard lives to the end of the test, so everything below runs with the door closed.
    auto door = notebook->close_door();
    ASSERT_TRUE(door);
    for (const char* command : {"deleted_recover", "deleted_delete_now"}) {
        EXPECT_EQ(send(command, {{"id", kIdA}}).value["kind"], "busy") << command;
    }
    EXPECT_EQ(send("deleted_sweep").value["kind"], "busy");
    EXPECT_EQ(ok("deleted_entries").size(), 1u);
    EXPECT_EQ(ok("deleted_reach", {{"id", kIdA}}), "onlyCopy");
}

}  // namespace
}  // namespace quorvane::commands::testing
