// Settling after a sync cycle, across devices of one account.
#include "settings_sync/tests/settings_devices.hpp"

namespace quorvane::settings_sync::devices_testing {
namespace {

// Runs devices through sync cycles on a hand-moved clock and checks what settling leaves in three
// places: the store, the registers and the lines shown to the person. A device's first caught-up
// cycle joins it to the account, so tests about ordinary settling join their devices first, while
// the join tests start with writes made before that. Writes that must still be pending when a
// cycle settles go in through write_unsent, often with a time in the past. The note that
// before_cycle takes lives in the bridge's catch_up, and some tests read it there under its mutex.
constexpr std::int64_t kMinute = 60'000;

// In all cases "light" is written an hour before the final cycle. The 5-minute-old "dark" is
// therefore 55 minutes newer than "light" and still loses: what counts is its age at the cycle,
// not which write came later. The hour-old "dark" carries the same time as "light" and wins,
// because this device had already taken "light" when it was written.
TEST_F(SettingsDevices, a_pending_write_is_uploaded_or_loses_to_the_register_by_its_age_and_base) {
    struct Case {
        const char* name;
        std::int64_t age_ms;   // how long before the cycle the write here was made
        bool saw_other_write;  // this device had taken "light" before writing
        const char* register_after;
    } cases[] = {
        {"made 10 s before the cycle", 10'000, false, "dark"},
        {"made 5 minutes before the cycle", 5 * kMinute, false, "light"},
        {"made over the register's own value, an hour before", 60 * kMinute, true, "dark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These locals hide the fixture's clock and relay, so each case starts with an empty
        // account and two new devices; only the key is still the fixture's.
        quorvane::testing::ManualClock clock{1'767'225'600'000};
        quorvane::testing::FakeRelay fake{clock.source()};
        auto relay = fake.account(kAccount);
        Device here("00000000-0000-4000-8000-0000000000A1", clock);
        Device there("00000000-0000-4000-8000-0000000000B2", clock);
        for (Device* d : {&here, &there}) d->cycle(relay, key());
        clock.advance(60 * kMinute);
        there.write("appearance", text("light"));
        there.cycle(relay, key());
        if (c.saw_other_write) here.cycle(relay, key());
        clock.advance(60 * kMinute);
        here.write_unsent("appearance", text("dark"), clock.now() - c.age_ms);
        const int nudged = here.nudges;
        // The log is shared by the whole program, so the search below starts at this offset and
        // cannot find a line left by an earlier case.
        const auto logged = settings_log().size();
        clock.advance(1);
        here.cycle(relay, key());

        EXPECT_EQ(here.in_register("appearance"), text(c.register_after));
        EXPECT_EQ(here.store->stored(setting("appearance")), text(c.register_after));
        const bool lost = std::string(c.register_after) == "light";
        EXPECT_EQ(here.nudges > nudged, !lost);
        EXPECT_EQ(here.shown().replaced, lost ? std::vector{&setting("appearance")} : std::vector<const SyncedSetting*>{});
        EXPECT_EQ(here.store->record(setting("appearance"))->origin, lost ? Origin::Synced : Origin::User);
        EXPECT_EQ(settings_log().find("INFO settings_sync.register_wins", logged) != std::string::npos, lost);
    }
}

// At the last cycle the write on a is just over an hour old and was made without seeing "light",
// which would lose if its age were taken from that cycle. The note kept from the first cycle is
// older than the write, so "dark" stands.
TEST_F(SettingsDevices, a_write_made_during_a_run_that_has_not_caught_up_counts_as_after_the_note) {
    join_all({&a, &b});
    a.cycle(relay, key(), false);  // the note is taken and kept
    tick(60 * kMinute);
    a.write_unsent("appearance", text("dark"), clock.now());
    tick();
    b.write("appearance", text("light"));
    b.cycle(relay, key());
    tick(60 * kMinute);
    a.cycle(relay, key());
    EXPECT_EQ(a.in_register("appearance"), text("dark"));
}

// The clock stands still through the loop, so it is the number of ended cycles that drops the
// note, not its age: it survives five and is gone after the sixth.
TEST_F(SettingsDevices, a_run_that_never_catches_up_drops_its_note_when_the_sixth_cycle_ends) {
    join_all({&a});
    for (int ended = 1; ended <= 6; ++ended) {
        a.bridge.before_cycle(*a.store, [&] { return a.now(); });
        a.bridge.after_cycle(a.context(), false, kAccount);
        std::lock_guard lock(a.bridge.catch_up.mutex);
        EXPECT_EQ(a.bridge.catch_up.value.has_value(), ended < 6) << ended;
    }
    // Moves the clock so that a note started now can be told from the dropped one by its time.
    tick();
    a.bridge.before_cycle(*a.store, [&] { return a.now(); });
    std::lock_guard lock(a.bridge.catch_up.mutex);
    ASSERT_TRUE(a.bridge.catch_up.value);
    EXPECT_EQ(a.bridge.catch_up.value->started_ms, a.now());
}

// On the joined device "light" is applied where nothing is pending, but the ten-minute-old
// "garamond" is neither uploaded nor replaced by "geist"; that decision waits for a caught-up
// cycle. The device that never joined takes nothing and stays unjoined.
TEST_F(SettingsDevices, a_cycle_that_did_not_catch_up_applies_arrivals_on_a_joined_device_only) {
    Device fresh("00000000-0000-4000-8000-0000000000C3", clock);
    join_all({&a, &b});
    b.write("appearance", text("light"));
    b.write("noteFont", text("geist"));
    b.cycle(relay, key());
    tick();
    a.write_unsent("noteFont", text("garamond"), clock.now() - 10 * kMinute);
    a.cycle(relay, key(), false);
    EXPECT_EQ(a.store->stored(setting("appearance")), text("light"));
    EXPECT_EQ(a.store->stored(setting("noteFont")), text("garamond"));
    EXPECT_EQ(a.store->pending_uploads(), std::vector{&setting("noteFont")});

    fresh.cycle(relay, key(), false);
    EXPECT_EQ(fresh.store->stored(setting("appearance")), text("system"));
    EXPECT_FALSE(fresh.store->joined());
}

TEST_F(SettingsDevices, a_cycle_for_another_account_settles_nothing_but_ages_the_note) {
    join_all({&a, &b});
    b.write("appearance", text("light"));
    b.cycle(relay, key());
    // The steps of a cycle are spelled out because Device::cycle passes the devices' own account
    // to after_cycle, and this test needs a different one there.
    a.bridge.before_cycle(*a.store, [&] { return a.now(); });
    a.pass(relay, key());
    a.bridge.after_cycle(a.context(), true, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(a.store->stored(setting("appearance")), text("system"));
    std::lock_guard lock(a.bridge.catch_up.mutex);
    EXPECT_FALSE(a.bridge.catch_up.value);
}

TEST_F(SettingsDevices, swapped_keywords_arrive_together_without_a_collision) {
    join_all({&a, &b});
    ASSERT_EQ(b.store
                  ->write_together({{&setting("reminderShortcut"), text("todo")}, {&setting("todoShortcut"), text("r")}},
                                   {}, true, false, clock.now())
                  .size(),
              2u);
    // write_together goes straight to the store, so each setting is handed to the bridge here, as
    // Device::write would do.
    for (const char* wire : {"reminderShortcut", "todoShortcut"}) b.bridge.on_user_write(b.context(), setting(wire));
    b.cycle(relay, key());
    a.cycle(relay, key());
    EXPECT_EQ(a.store->stored(setting("reminderShortcut")), text("todo"));
    EXPECT_EQ(a.store->stored(setting("todoShortcut")), text("r"));
    EXPECT_TRUE(a.shown().collisions.empty());
}

// "W" matches the category's "w" once case is folded, so a keeps "r" and shows a line with the
// keyword as it arrived. The line goes when a later value, "q", can be taken.
TEST_F(SettingsDevices, a_keyword_that_folds_to_a_category_shortcut_collides_until_the_register_moves_on) {
    join_all({&a, &b});
    a.category("5D3A3C2E-9C7B-4D7E-8F1A-2B3C4D5E6F70", "w");
    b.hold("reminderShortcut", RegisterValue::text("W"));
    b.cycle(relay, key());
    a.cycle(relay, key());
    EXPECT_EQ(a.store->stored(setting("reminderShortcut")), text("r"));
    EXPECT_EQ(a.shown().collisions, (std::vector{Collision{"W", &setting("reminderShortcut"), false}}));

    tick();
    b.write("reminderShortcut", text("q"));
    b.cycle(relay, key());
    a.cycle(relay, key());
    EXPECT_EQ(a.store->stored(setting("reminderShortcut")), text("q"));
    EXPECT_TRUE(a.shown().collisions.empty());
}

TEST_F(SettingsDevices, the_join_offers_takes_asks_or_leaves_alone_by_what_each_side_holds) {
    // An empty account and a theme set here: offered over "absent" and uploaded.
    a.write_unsent("appearance", text("dark"), clock.now());
    a.cycle(relay, key());
    EXPECT_EQ(a.in_register("appearance"), text("dark"));
    EXPECT_TRUE(a.store->joined());
    EXPECT_TRUE(a.store->pending_uploads().empty());
    // The join wrote the register after its cycle's pass had ended, so without this extra pass b
    // would meet an account with no theme.
    a.pass(relay, key());  // the nudged pass carries the upload

    // Theme untouched here: the account's value is taken, nothing asked.
    b.cycle(relay, key());
    EXPECT_EQ(b.store->stored(setting("appearance")), text("dark"));
    EXPECT_TRUE(b.store->joined());
    EXPECT_FALSE(b.shown().question);

    // Theme set here to another value: one line, asked again next time.
    Device c("00000000-0000-4000-8000-0000000000C3", clock);
    c.write_unsent("appearance", text("light"), clock.now());
    // An unanswered question keeps the device unjoined, so the second cycle runs the join again
    // and must show the same single line, not a second one.
    for (int asked = 0; asked < 2; ++asked) {
        c.cycle(relay, key());
        EXPECT_EQ(c.shown().question, (std::vector{Conflict{text("light"), text("dark"), &setting("appearance")}}));
        EXPECT_FALSE(c.store->joined());
    }
    EXPECT_EQ(c.in_register("appearance"), text("dark"));
}

// The unknown sort order is not overwritten, and the value set here stays in the store but stops
// being pending, so nothing is uploaded over it later.
TEST_F(SettingsDevices, a_join_leaves_a_value_it_cannot_read_alone_and_still_joins) {
    a.write_unsent("entrySortOrder", text("updated"), clock.now());
    a.hold("entrySortOrder", RegisterValue::text("by-colour"));
    a.cycle(relay, key());
    EXPECT_NE(settings_log().find("WARN settings_sync.left_alone_both_sides"), std::string::npos);
    EXPECT_EQ(a.store->stored(setting("entrySortOrder")), text("updated"));
    EXPECT_TRUE(a.store->pending_uploads().empty());
    EXPECT_TRUE(a.store->joined());
}

// Unlike an unknown sort order, a keyword with a space in it is replaced by the one set here,
// without a question.
TEST_F(SettingsDevices, a_join_writes_its_own_keyword_over_a_malformed_one) {
    a.write_unsent("todoShortcut", text("td"), clock.now());
    a.hold("todoShortcut", RegisterValue::text("to do"));
    a.cycle(relay, key());
    EXPECT_EQ(a.in_register("todoShortcut"), text("td"));
    EXPECT_TRUE(a.store->joined());
    EXPECT_FALSE(a.shown().question);
}

TEST_F(SettingsDevices, a_session_change_during_a_join_leaves_the_device_unjoined) {
    bool signed_out = false;
    // The exchange makes this fire once, after the first register work the bridge drives. The
    // session then changes partway through the first join, and the second cycle runs undisturbed.
    a.between = [&] {
        if (!std::exchange(signed_out, true)) a.bridge.session.fetch_add(1);
    };
    a.cycle(relay, key());
    EXPECT_FALSE(a.store->joined());
    a.cycle(relay, key());
    EXPECT_TRUE(a.store->joined());
}

TEST_F(SettingsDevices, an_enrolment_forgets_what_was_shown_and_joins_again_with_its_pending_writes) {
    join_all({&a, &b});
    b.write("appearance", text("light"));
    b.cycle(relay, key());
    // Ten minutes old and made without seeing "light", this write loses, which gives the enrolment
    // a replaced line to forget.
    a.write_unsent("appearance", text("dark"), clock.now() - 10 * kMinute);
    a.cycle(relay, key());
    ASSERT_FALSE(a.shown().replaced.empty());
    a.write_unsent("noteFont", text("geist"), clock.now());
    a.bridge.on_enrolled(*a.store);
    EXPECT_TRUE(a.shown().replaced.empty());
    EXPECT_FALSE(a.store->joined());
    // Enrolling drops the base of the write but not the write itself, so the next join can still
    // offer "geist" to the account.
    EXPECT_FALSE(a.store->record(setting("noteFont"))->base);
    a.cycle(relay, key());
    EXPECT_EQ(a.in_register("noteFont"), text("geist"));
    EXPECT_TRUE(a.store->joined());
}

}  // namespace
}  // namespace quorvane::settings_sync::devices_testing
