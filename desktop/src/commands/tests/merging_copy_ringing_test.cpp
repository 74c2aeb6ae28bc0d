// A merging save's conflict copy of a reminder, read by a real scheduling
// pass over the same notebook: the copy keeps the date to be seen and stays
// silent, the note it copies rings once.
#include <chrono>

#include <quorvane_storage/repository.hpp>

#include "commands/tests/notebook_fixture.hpp"
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "dto/instant.hpp"
#include "notifications/tests/pass_fixture.hpp"

namespace quorvane::commands::testing {
namespace {

using json = nlohmann::json;

class MergingCopyRinging : public NotebookTest {
protected:
    notifications::NotificationScheduler scheduler;
    notifications::PassMemory memory;
    notifications::testing::RecordingDoor door;
    // Two days ahead of the host clock, which the save stamps its rows with.
    const dto::Instant due = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now()) +
                             std::chrono::hours(48);
    const std::string due_text = dto::format_utc_millis(due);

    void SetUp() override {
        NotebookTest::SetUp();
        scheduler = notifications::NotificationScheduler::beside(folder);
        notifications_set_config(scheduler, true, 9, 0, std::vector<std::int64_t>{0});
    }

    json reminder() {
        json r = entry_json(kIdA, "Call the plumber", dto::format_utc_millis(due - std::chrono::hours(72)));
        r["kind"] = "reminder";
        r["dueDate"] = due_text;
        r["hasTime"] = true;
        r["alarmEnabled"] = true;
        r["alarmDate"] = due_text;
        return r;
    }

    // This window's editor and the stored row both changed the text: the
    // stored version becomes a copy carrying the reminder's date and time.
    void save_over_a_moved_text() {
        json base = reminder();
        base["text"] = "Call the";
        json modified = reminder();
        modified["text"] = "Call the plumber about the sink";
        const auto saved = ok("entry_save_merging", {{"modified", modified}, {"base", base}});
        ASSERT_FALSE(saved["copy"].is_null()) << saved.dump();
        const auto copy = ok("entry_show", {{"id", saved["copy"]["id"]}});
        EXPECT_EQ(copy["dueDate"], due_text) << "the copy keeps the date a person sees";
        EXPECT_EQ(copy["hasTime"], true);
    }

    // The ids the passes an hour before and just after the due instant rang.
    std::vector<std::string> rung() {
        const auto reader = notifications::notebook_reader(notebook);
        for (const auto at : {due - std::chrono::hours(1), due + std::chrono::seconds(1)}) {
            notifications::PassDoors doors{reader, &door, nullptr, [] {}, [] { return std::int64_t{0}; }};
            (void)notifications::one_pass(*scheduler.shared(), memory, scheduler.shared()->inner.state_files,
                                          notifications::Instant(at), date::locate_zone("UTC"), doors);
        }
        std::vector<std::string> ids;
        for (const auto& alert : door.posted) ids.push_back(alert.id);
        return ids;
    }
};

TEST_F(MergingCopyRinging, without_sync_the_copy_never_rings_and_the_reminder_rings_once) {
    ok("entry_upsert", {{"entry", reminder()}});
    save_over_a_moved_text();
    EXPECT_EQ(rung(), std::vector<std::string>{kIdA});
}

// With sync on, a row the engine does not hold yet is merged by the save
// itself, not by the engine: its copy is in no sync row.
TEST_F(MergingCopyRinging, with_sync_a_copy_of_a_note_the_engine_does_not_hold_never_rings) {
    install_engine();
    auto entry = dto::to_core(*dto::read_entry(reminder()));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) { return quorvane_storage::repository::upsert(c, *entry); }));
    save_over_a_moved_text();
    EXPECT_EQ(rung(), std::vector<std::string>{kIdA});
}

}  // namespace
}  // namespace quorvane::commands::testing
