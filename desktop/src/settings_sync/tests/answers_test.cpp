// The person's answers to settings sync and the undo of taking the other
// devices' values, on a device whose join asked a question.
#include <quorvane_sync/store.hpp>

#include "settings_sync/tests/settings_devices.hpp"

namespace quorvane::settings_sync::devices_testing {
namespace {

// Brings device a to the point where it has been asked and has not answered; b plays the other
// device on the same relay. An ASSERT that fails inside a helper ends the helper and not the test,
// unless the call is wrapped in ASSERT_NO_FATAL_FAILURE.
class Answers : public SettingsDevices {
protected:
    // The account holds theme "dark" and font "geist" from b; a set "light"
    // and "garamond" itself and is asked about both.
    void ask_a() {
        // b joins and uploads first, so that a meets an account that already holds other values.
        join_all({&b});
        b.write("appearance", text("dark"));
        b.write("noteFont", text("geist"));
        b.cycle(relay, key());
        tick();
        a.write_unsent("appearance", text("light"), clock.now());
        a.write_unsent("noteFont", text("garamond"), clock.now());
        a.cycle(relay, key());
        ASSERT_TRUE(a.shown().question);
        ASSERT_EQ(a.shown().question->size(), 2u);
    }
    // Both keywords chosen here, the account holding other ones.
    void ask_keywords(const char* here_reminder, const char* here_todo, const char* there_reminder,
                      const char* there_todo) {
        join_all({&b});
        // Both keywords go in with one call, so that no state in between holds just one of them.
        ASSERT_FALSE(b.store
                         ->write_together({{&setting("reminderShortcut"), text(there_reminder)},
                                           {&setting("todoShortcut"), text(there_todo)}},
                                          {}, true, false, clock.now())
                         .empty());
        // write_together goes straight to the store, so b's bridge has to be told of both writes
        // by hand before the cycle.
        for (const char* wire : {"reminderShortcut", "todoShortcut"}) b.bridge.on_user_write(b.context(), setting(wire));
        b.cycle(relay, key());
        tick();
        (void)a.store->write_together({{&setting("reminderShortcut"), text(here_reminder)},
                                       {&setting("todoShortcut"), text(here_todo)}},
                                      {}, true, false, clock.now());
        // a claims the keywords in its store but does not tell its bridge: nothing is sent ahead
        // of the cycle that has to ask about them.
        for (const char* wire : {"reminderShortcut", "todoShortcut"}) a.store->claim(wire, clock.now());
        a.cycle(relay, key());
        ASSERT_TRUE(a.shown().question);
    }
    // Read anew at each call, since a test may move the session on.
    std::uint64_t session() const { return a.bridge.session.load(); }
    Value stored(const char* wire) { return a.store->stored(setting(wire)); }
};

TEST_F(Answers, an_answer_under_an_older_session_changes_nothing) {
    ask_a();
    // Stands for a change of the signed-in session. The question of ask_a belongs to the number
    // before it, which is what old holds.
    a.bridge.session.fetch_add(1);
    const std::uint64_t old = session() - 1;
    a.cycle(relay, key());  // the bridge looks again and asks anew under the new session
    const Shown before = a.shown();
    // Catches a write to the store that would leave the shown status as it was.
    const auto revision = a.store->snapshot().revision;
    a.bridge.use_other_devices(a.context(), old);
    a.bridge.keep_this_device(a.context(), old);
    a.bridge.acknowledge(a.context(), false, old);
    a.bridge.set_include(a.context(), false, old);
    a.bridge.undo(a.context(), old);
    EXPECT_EQ(a.shown(), before);
    EXPECT_EQ(a.store->snapshot().revision, revision);
    // Two of the stale answers carried false and would have switched settings sync off.
    EXPECT_TRUE(a.store->include());
}

TEST_F(Answers, taking_the_other_devices_values_needs_a_question_and_settings_sync_on) {
    // c has cycled without being asked. Its own session is current, so it is the absent question
    // that stops the answer, not the session check.
    Device c("00000000-0000-4000-8000-0000000000C3", clock);
    c.cycle(relay, key());
    const auto revision = c.store->snapshot().revision;
    c.bridge.use_other_devices(c.context(), c.bridge.session.load());
    EXPECT_EQ(c.store->snapshot().revision, revision);

    ASSERT_NO_FATAL_FAILURE(ask_a());
    // Switched off in the store directly, which leaves the question standing. The answer must then
    // change neither the question nor the value.
    a.store->locked([](SettingsStore::Inner& inner) { inner.include = false; });
    a.bridge.use_other_devices(a.context(), session());
    EXPECT_TRUE(a.shown().question);
    EXPECT_EQ(stored("appearance"), text("light"));
}

TEST_F(Answers, taking_the_other_devices_values_numbers_each_offer_and_skips_lines_changed_since) {
    ask_a();
    a.bridge.use_other_devices(a.context(), session());
    EXPECT_EQ(stored("appearance"), text("dark"));
    EXPECT_EQ(stored("noteFont"), text("geist"));
    Shown shown = a.shown();
    EXPECT_FALSE(shown.question);
    // The number tells one offer from the next: 1 here, 2 after the second taking, and 0 when no
    // offer stands.
    EXPECT_EQ(shown.undo_id, 1u);
    ASSERT_TRUE(shown.undo);
    // The offer holds a's own values from before the taking, which is what undo puts back.
    EXPECT_EQ(*shown.undo, (SettingValues{{&setting("appearance"), text("light")}, {&setting("noteFont"), text("garamond")}}));
    EXPECT_TRUE(a.store->joined());

    // Asked again, and the register moves on after the question appeared.
    a.store->locked([](SettingsStore::Inner& inner) { inner.joined = false; });
    // With joined cleared, the next cycle treats a as joining again, and a value that differs from
    // the account's "dark" brings a new question.
    a.write_unsent("appearance", text("system"), clock.now());
    a.cycle(relay, key());
    ASSERT_TRUE(a.shown().question);
    tick();
    b.write("appearance", text("light"));
    b.cycle(relay, key());
    // The pass carries b's "light" into a's registers after the question was asked about "dark".
    // The answer takes what the register holds at that moment, hence "light" below.
    a.pass(relay, key());
    a.bridge.use_other_devices(a.context(), session());
    EXPECT_EQ(stored("appearance"), text("light"));
    EXPECT_EQ(a.shown().undo_id, 2u);

    // A line the person changed after the question appeared keeps the
    // person's value; nothing applied withdraws the offer.
    a.store->locked([](SettingsStore::Inner& inner) { inner.joined = false; });
    a.write_unsent("appearance", text("system"), clock.now());
    a.cycle(relay, key());
    ASSERT_TRUE(a.shown().question);
    // The question was asked while a held "system". Now that a holds "dark", the line no longer
    // matches and is skipped; as it was the only line, nothing is applied.
    a.write_unsent("appearance", text("dark"), clock.now());
    a.bridge.use_other_devices(a.context(), session());
    EXPECT_EQ(stored("appearance"), text("dark"));
    shown = a.shown();
    EXPECT_FALSE(shown.question);
    EXPECT_FALSE(shown.undo);
    EXPECT_EQ(shown.undo_id, 0u);
}

TEST_F(Answers, keeping_this_device_claims_and_uploads_every_line) {
    ask_a();
    a.bridge.keep_this_device(a.context(), session());
    // The registers held "dark" and "geist" until now. Keeping this device writes over both, ends
    // the question, counts as joined and wakes the sync client.
    EXPECT_EQ(a.in_register("appearance"), text("light"));
    EXPECT_EQ(a.in_register("noteFont"), text("garamond"));
    EXPECT_FALSE(a.shown().question);
    EXPECT_TRUE(a.store->joined());
    EXPECT_GT(a.nudges, 0);
}

TEST_F(Answers, a_keyword_taken_from_the_account_that_is_a_category_shortcut_collides) {
    ask_keywords("k", "todo", "w", "todo");
    a.category("5D3A3C2E-9C7B-4D7E-8F1A-2B3C4D5E6F70", "w");
    a.bridge.use_other_devices(a.context(), session());
    // Taking "w" would give the reminder and the category the same shortcut, so "k" stays. The
    // false in the collision says that it does not come from an undo.
    EXPECT_EQ(stored("reminderShortcut"), text("k"));
    EXPECT_EQ(a.shown().collisions, (std::vector{Collision{"w", &setting("reminderShortcut"), false}}));
    const auto pending = a.store->pending_uploads();
    // The kept "k" must not be waiting for upload, or it would write over the account's "w".
    EXPECT_EQ(std::count(pending.begin(), pending.end(), &setting("reminderShortcut")), 0);
}

TEST_F(Answers, a_dismissal_removes_only_lines_undo_left_and_a_user_write_clears_its_setting) {
    ask_a();
    a.bridge.use_other_devices(a.context(), session());
    {
        // The shown status is guarded by its mutex, and the block releases it before the bridge is
        // called again.
        std::lock_guard lock(a.bridge.shown.mutex);
        a.bridge.shown.value.collisions = {Collision{"x", &setting("reminderShortcut"), true},
                                           Collision{"y", &setting("todoShortcut"), false},
                                           Collision{"z", &setting("todoShortcut"), true}};
        a.bridge.shown.value.replaced = {&setting("noteFont"), &setting("reminderShortcut")};
    }
    a.bridge.dismiss_collision(setting("reminderShortcut"));
    a.bridge.dismiss_collision(setting("todoShortcut"));
    // Dismissing removed "x" and "z", both marked true as left by undo. "y" concerns the same
    // setting as "z" but is marked false and stays.
    EXPECT_EQ(a.shown().collisions, (std::vector{Collision{"y", &setting("todoShortcut"), false}}));
    EXPECT_EQ(a.shown().undo_id, 1u);

    a.write("reminderShortcut", text("q"));
    const Shown shown = a.shown();
    EXPECT_FALSE(shown.undo);
    EXPECT_EQ(shown.undo_id, 0u);
    EXPECT_EQ(shown.replaced, std::vector{&setting("noteFont")});
    a.write("todoShortcut", text("p"));
    EXPECT_TRUE(a.shown().collisions.empty());
}

TEST_F(Answers, answering_the_notice_sets_the_flags_and_keeping_on_joins_afresh) {
    struct Case {
        bool keep_on;
        // Keeping on clears joined, so the next cycle joins from the start; turning off leaves it
        // as it was.
        bool joined_after;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep_on);
        a.store->locked([](SettingsStore::Inner& inner) {
            // Both flags are set again for each case, since the previous answer changed them.
            inner.acknowledged = false;
            inner.joined = true;
        });
        a.bridge.acknowledge(a.context(), c.keep_on, session());
        EXPECT_EQ(a.store->include(), c.keep_on);
        EXPECT_TRUE(a.store->acknowledged());
        EXPECT_EQ(a.store->joined(), c.joined_after);
    }
}

TEST_F(Answers, undo_puts_back_what_did_not_move_since) {
    ask_a();
    a.bridge.use_other_devices(a.context(), session());
    tick();
    b.write("appearance", text("system"));  // another device moves theme on
    b.cycle(relay, key());
    // The pass changes a's registers but not its store: theme is now "system" in the register and
    // still "dark" in the store. Undo sees that the register moved on and leaves theme alone,
    // while the font goes back and is uploaded.
    a.pass(relay, key());
    a.bridge.undo(a.context(), session());
    EXPECT_EQ(stored("appearance"), text("dark"));
    EXPECT_EQ(stored("noteFont"), text("garamond"));
    EXPECT_EQ(a.in_register("noteFont"), text("garamond"));
    EXPECT_FALSE(a.shown().undo);
}

TEST_F(Answers, undo_brings_swapped_keywords_back_together) {
    ask_keywords("r", "todo", "todo", "r");
    a.bridge.use_other_devices(a.context(), session());
    ASSERT_EQ(stored("reminderShortcut"), text("todo"));
    ASSERT_EQ(a.shown().undo->size(), 2u);
    a.bridge.undo(a.context(), session());
    EXPECT_EQ(stored("reminderShortcut"), text("r"));
    EXPECT_EQ(stored("todoShortcut"), text("todo"));
    EXPECT_EQ(a.in_register("reminderShortcut"), text("r"));
    EXPECT_TRUE(a.shown().collisions.empty());
}

TEST_F(Answers, undo_uploads_the_other_settings_before_the_keywords) {
    join_all({&b});
    b.write("appearance", text("dark"));
    b.cycle(relay, key());
    tick();
    ask_keywords("r", "todo", "todo", "r");
    // Adds theme to the two keywords already in question, which makes three lines after the next
    // cycle.
    a.write_unsent("appearance", text("light"), clock.now());
    a.cycle(relay, key());
    ASSERT_EQ(a.shown().question->size(), 3u);
    a.bridge.use_other_devices(a.context(), session());
    a.pass(relay, key());  // nothing of before waits in the outbox
    a.bridge.undo(a.context(), session());
    std::vector<std::uint8_t> tags;
    a.notebook->with_conn([&](Connection& conn) {
        auto waiting = quorvane_sync::store::outbox::pending(conn, UINT64_MAX);
        ASSERT_TRUE(waiting);
        for (const auto& one : *waiting)
            for (const auto& w : one.op.writes) tags.push_back(w.tag);
    });
    // Gives the register tag for a wire name, so that the expected order can be written by name.
    const auto tag = [](const char* wire) { return quorvane_sync::check_setting(wire, RegisterValue::text(""))->tag; };
    // Three writes and no more, in this order: theme first, then the keywords.
    EXPECT_EQ(tags, (std::vector<std::uint8_t>{tag("appearance"), tag("reminderShortcut"), tag("todoShortcut")}));
}

TEST_F(Answers, undo_keeps_a_keyword_that_would_clash_and_checks_the_other_against_it) {
    ask_keywords("k", "n", "n", "k");
    a.bridge.use_other_devices(a.context(), session());
    ASSERT_EQ(stored("reminderShortcut"), text("n"));
    // The category takes "k" after the answer, so the clash comes up in the undo and not in the
    // taking.
    a.category("5D3A3C2E-9C7B-4D7E-8F1A-2B3C4D5E6F70", "k");
    {
        std::lock_guard lock(a.bridge.shown.mutex);
        a.bridge.shown.value.collisions = {Collision{"old", &setting("reminderShortcut"), false}};
    }
    a.bridge.undo(a.context(), session());
    EXPECT_EQ(stored("reminderShortcut"), text("n"));
    EXPECT_EQ(stored("todoShortcut"), text("k"));
    EXPECT_EQ(a.shown().collisions, (std::vector{Collision{"k", &setting("reminderShortcut"), true},
                                                 Collision{"n", &setting("todoShortcut"), true}}));
    // The offer is used up although neither keyword could be put back.
    EXPECT_FALSE(a.shown().undo);
}

}  // namespace
}  // namespace quorvane::settings_sync::devices_testing
