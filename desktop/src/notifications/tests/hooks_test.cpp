// What the note writes and the whole-notebook flows ask of the reminders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "dto/convert.hpp"
#include "notifications/alert_center/alert_center.hpp"
#include "notifications/ringing.hpp"
#include "notifications/tests/pass_fixture.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::notifications {
namespace {

using namespace std::chrono_literals;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Uuid;
using testing::utc;

// Shared by every entry that entry_of builds; a test that needs several distinct entries
// overwrites the id afterwards.
constexpr const char* kId = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

// Builds the entry in memory only, with nothing written to a notebook. An empty `due` leaves
// dueDate as Entry::make set it, which is how the undated cases below are made.
Entry entry_of(EntryKind kind, std::optional<Instant> due, bool has_time, bool done = false) {
    auto entry = Entry::make(*Uuid::parse(kId), "call mom", to_timestamp(utc("2026-01-01 00:00")));
    entry.kind = kind;
    if (due) entry.dueDate = to_timestamp(*due);
    entry.hasTime = has_time;
    entry.done = done;
    return entry;
}

// Berlin is two hours ahead of UTC in June, so a date-only due date of 2026-06-09 22:00 UTC is
// midnight of 10 June there. With 17:00 configured it rings at 15:00 UTC, an hour after `now`;
// with 15:30 it rang at 13:30 UTC, half an hour before.
TEST(RingsAhead, answers_from_the_ring_instant_alone) {
    const auto* zone = date::locate_zone("Europe/Berlin");
    const auto now = utc("2026-06-10 14:00");  // 16:00 in Berlin
    // The fields are enabled, hour, minute and the alert offsets in minutes before the ring.
    const RememberedConfig at_five{true, 17, 0, {0}};
    struct Case {
        const char* what;
        Entry entry;
        RememberedConfig config;
        bool rings;
    };
    // An instant equal to `now` does not count as ahead. The row with reminders off also carries
    // an offset of 60: that alert would fall at 14:00 UTC, exactly `now`, so the expected true
    // shows that neither the switch nor the offsets enter the answer, only the ring itself. The
    // last three rows would lie ahead by date but are ruled out by being done, by their kind, or
    // by having no date at all.
    const Case cases[] = {
        {"a timed reminder due in the past",
         entry_of(EntryKind::Reminder, utc("2026-06-10 13:59"), true), at_five, false},
        {"a timed to-do due ahead", entry_of(EntryKind::Todo, utc("2026-06-10 14:01"), true),
         at_five, true},
        {"a timed reminder due now", entry_of(EntryKind::Reminder, now, true), at_five, false},
        {"a date-only reminder due today, 17:00 configured",
         entry_of(EntryKind::Reminder, utc("2026-06-09 22:00"), false), at_five, true},
        {"the same with reminders off",
         entry_of(EntryKind::Reminder, utc("2026-06-09 22:00"), false),
         RememberedConfig{false, 17, 0, {60}}, true},
        {"the same with 15:30 configured",
         entry_of(EntryKind::Reminder, utc("2026-06-09 22:00"), false),
         RememberedConfig{true, 15, 30, {0}}, false},
        {"a done reminder due ahead",
         entry_of(EntryKind::Reminder, utc("2026-06-11 09:00"), true, true), at_five, false},
        {"a note with a due date", entry_of(EntryKind::Note, utc("2026-06-11 09:00"), true),
         at_five, false},
        {"a reminder without a due date", entry_of(EntryKind::Reminder, std::nullopt, true),
         at_five, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rings_ahead(c.entry, c.config, zone, now), c.rings) << c.what;
}

// Unlike rings_ahead, will_ring_entry is given no clock, zone or configuration, so the entries are
// chosen relative to the real current time or very far from it.
TEST(WillRingEntry, reads_the_registered_configuration) {
    dispatch::StateRegistry states;
    const auto today = date::floor<date::days>(std::chrono::system_clock::now());
    const auto due_today = entry_of(EntryKind::Reminder, Instant(today + 12h), false);
    // Beyond the nanosecond range the scheduler plans in, still ahead.
    auto far_ahead = entry_of(EntryKind::Reminder, std::nullopt, true);
    // The timestamp is set directly because entry_of takes an Instant, and a signed 64-bit count
    // of nanoseconds since 1970 ends in the year 2262.
    far_ahead.dueDate =
        quorvane_storage::domain::Timestamp(date::sys_days(date::year(2999) / 1 / 1));
    // These two answers are asked for before a scheduler is registered, so a timed entry must be
    // judged without one.
    EXPECT_TRUE(will_ring_entry(states, far_ahead));
    EXPECT_FALSE(
        will_ring_entry(states, entry_of(EntryKind::Reminder, utc("2000-01-01 09:00"), true)));
    // Midnight of today has always passed: with it configured, today's
    // date-only reminders ring behind us.
    auto scheduler = std::make_shared<NotificationScheduler>();
    // Hour and minute 0 put the ring of a date-only entry at midnight. The scheduler is registered
    // after it is configured, and from then on the lookup finds this configuration.
    notifications_set_config(*scheduler, true, 0, 0, std::nullopt);
    states.manage(scheduler);
    EXPECT_FALSE(will_ring_entry(states, due_today));
}

// starts_ringing compares the stored entry with the one about to replace it and looks at no clock.
// It is true when the new one is dated, not done and of a kind that rings while the stored one was
// absent or lacked one of these. Moving the date of an entry that was already live therefore
// starts nothing.
TEST(StartsRinging, only_a_write_that_makes_a_live_candidate) {
    const auto live = entry_of(EntryKind::Reminder, utc("2026-06-11 09:00"), true);
    auto edited = live;
    edited.text = "call mom and dad";
    auto moved = live;
    moved.dueDate = to_timestamp(utc("2026-06-12 09:00"));
    const auto done = entry_of(EntryKind::Reminder, utc("2026-06-11 09:00"), true, true);
    // Each of these two misses something a candidate needs: the note has neither the kind nor a
    // date, the to-do has only the kind.
    const auto note = entry_of(EntryKind::Note, std::nullopt, false);
    const auto undated = entry_of(EntryKind::Todo, std::nullopt, false);
    struct Case {
        const char* what;
        std::optional<Entry> stored;
        Entry next;
        bool starts;
    };
    const Case cases[] = {
        {"the text of a live reminder edited", live, edited, false},
        {"the due date of a live reminder moved", live, moved, false},
        {"a done reminder marked not done", done, live, true},
        {"a live reminder marked done", live, done, false},
        {"a new note", std::nullopt, note, false},
        {"a new reminder", std::nullopt, live, true},
        {"a new reminder already done", std::nullopt, done, false},
        {"a note turned into a dated reminder", note, live, true},
        {"a due date given to an undated to-do", undated, live, true},
    };
    for (const auto& c : cases) EXPECT_EQ(starts_ringing(c.stored, c.next), c.starts) << c.what;
}

// A service that only counts the permission reads: no server can be made to
// refuse or leave the permission undecided on this desktop, so what
// `ring_started` does is seen in whether it asks at all.
class CountingService : public shell::Notifications {
public:
    // Atomic because the read happens on a task outside the test's thread while the test polls the
    // count.
    std::atomic<int> asked{0};
    shell::NoticeAnswer notify(const shell::Notice&) override { return {}; }
    void close(std::span<const std::uint32_t>) override {}
    std::optional<std::vector<std::string>> capabilities() override { return std::nullopt; }
    // Answering true stands for a granted permission, which is why the test expects no event.
    bool server_answers() override {
        ++asked;
        return true;
    }
    void on_action(shell::NoticeActionHandler) override {}
    void on_owner_change(std::function<void()>) override {}
};

// The service is declared before the registry, so it is destroyed after it; the alert center in
// the registry refers to this very object, which cannot be copied because of its atomic member.
TEST(RingStarted, reads_the_permission_only_while_reminders_are_on) {
    CountingService service;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    states.manage(std::make_shared<alert_center::AlertCenter>(service));
    auto scheduler = std::make_shared<NotificationScheduler>();
    states.manage(scheduler);

    notifications_set_config(*scheduler, false, 17, 0, std::nullopt);
    ring_started(states, events);
    notifications_set_config(*scheduler, true, 17, 0, std::nullopt);
    ring_started(states, events);
    (void)quorvane::testing::eventually([&] { return service.asked.load() != 0; });
    // A task wrongly started by the first call would have read by now as well.
    std::this_thread::sleep_for(50ms);
    // One total covers both calls: 0 would mean that the call with reminders on did not ask, 2
    // that the call with reminders off asked as well.
    EXPECT_EQ(service.asked.load(), 1);
    EXPECT_TRUE(events.events().empty()) << "a granted permission is not announced";
}

class Forgetting : public testing::PassTest {};

TEST_F(Forgetting, removes_the_four_state_files_keeps_the_configuration_and_wakes_at_once) {
    // Each entry feeds different state. Entry 1 is timed and rings in the second pass, which fills
    // the fired keys; entry 2 is date-only and gives the date-only file its rows; entry 3 is still
    // ahead after both passes.
    configure({0, 10}, 9, 30);
    put(testing::id_of(1), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    put(testing::id_of(2), utc("2026-06-11 16:00"), false, utc("2026-06-09 10:00"));
    put(testing::id_of(3), utc("2026-06-11 10:00"), true, utc("2026-06-09 10:00"));
    pass(utc("2026-06-09 12:00"));
    pass(utc("2026-06-10 10:00:01"));
    // Set by hand so that the reset checked below has something other than the starting values to
    // clear.
    inner().hold_start = utc("2026-06-10 10:00");
    inner().imports.insert(testing::id_of(3));
    inner().late_count = 4;
    ASSERT_FALSE(door.posted.empty());
    const std::filesystem::path folder = temp.path();
    for (const char* file : {"reminders-fired.json", "reminders-seen.json", "reminders-armed.json",
                             "reminders-date-only.json", "reminders-config.json"})
        ASSERT_TRUE(std::filesystem::exists(folder / file)) << file;

    // Compared as a difference, since the set-up may already have added wakes of its own.
    const auto wakes = scheduler.wakes();
    scheduler.forget_handled();
    EXPECT_EQ(scheduler.wakes(), wakes + 1);
    for (const char* file : {"reminders-fired.json", "reminders-seen.json", "reminders-armed.json",
                             "reminders-date-only.json"})
        EXPECT_FALSE(std::filesystem::exists(folder / file)) << file;
    EXPECT_TRUE(std::filesystem::exists(folder / "reminders-config.json"));
    // The memory must be cleared along with the files; state left here would be written out again
    // by a later pass.
    const Inner& now = inner();
    EXPECT_TRUE(now.fired.empty());
    EXPECT_TRUE(now.armed.empty());
    EXPECT_TRUE(now.date_only_rows.empty());
    EXPECT_TRUE(now.imports.empty());
    EXPECT_FALSE(now.seen || now.seen_written || now.hold_start);
    EXPECT_EQ(now.late_count, 0u);
    // The configuration is a choice of the user and not a record of handled alerts, so it survives
    // both on disk and in memory.
    EXPECT_EQ(now.configuration, (RememberedConfig{true, 9, 30, {0, 10}}));
    EXPECT_TRUE(now.config_received);
}

TEST_F(Forgetting, imported_entries_never_ring_their_late_alerts_and_nothing_is_woken) {
    configure({0});
    // At the return on 4 June 10:00, entries 1 and 2 are 49 hours overdue and count as late, while
    // entry 3 is one minute overdue and counts as recent. All were last written before their
    // alerts, so the rule about entries saved after their alert does not silence them.
    inner().seen = utc("2026-06-01 10:00");
    const Instant due = utc("2026-06-02 09:00");
    put(testing::id_of(1), due, true, utc("2026-05-30 10:00"));
    put(testing::id_of(2), due, true, utc("2026-05-30 10:00"));
    put(testing::id_of(3), utc("2026-06-04 09:59"), true, utc("2026-05-30 10:00"));
    std::vector<dto::EntryDto> imported;
    for (int n : {1, 3}) {
        // Entry 3 is imported here with another due date than the notebook holds. That does not
        // matter to the check, because imports are remembered by id.
        auto entry = entry_of(EntryKind::Reminder, due, true);
        entry.id = *Uuid::parse(testing::id_of(n));
        imported.push_back(dto::from_core(entry));
    }
    // An id that does not parse is left out, and the entries beside it are still taken.
    auto unconvertible = imported.front();
    unconvertible.id = "not an id";
    imported.push_back(unconvertible);
    const auto wakes = scheduler.wakes();
    scheduler.importing(imported);
    EXPECT_EQ(scheduler.wakes(), wakes);
    EXPECT_EQ(inner().imports, (std::set<std::string>{testing::id_of(1), testing::id_of(3)}));

    // Away for three days: the hold, then the late alerts.
    for (const char* at : {"2026-06-04 10:00", "2026-06-04 10:02:01", "2026-06-04 10:05"})
        pass(utc(at));
    // Entry 3 rings in the first pass, entry 2 once the hold is over, and the third pass adds
    // nothing. Entry 1 is as late as entry 2 and differs only in being imported.
    std::vector<std::string> rang;
    for (const auto& alert : door.posted) rang.push_back(alert.id);
    // The recent alert of an imported entry follows the usual rules.
    EXPECT_EQ(rang, (std::vector<std::string>{testing::id_of(3), testing::id_of(2)}));
}

}  // namespace
}  // namespace quorvane::notifications
