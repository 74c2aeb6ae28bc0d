/*
 * Checks the traffic between the settings store and the sync registers, on a notebook on disk with
 * a sync engine beside it. The fixture's hold puts a value in a register and pend puts a user
 * write in the store; a test then runs an upload and looks at the registers, the outbox, the
 * nudges and whether the record is still pending. The store knows a register only after it has
 * been read for it, and the base of a later write comes from that. The tests without the fixture
 * cover seeds, the reading of register values and the catch-up note, and need no notebook.
 */
#include "settings_sync/bridge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include <quorvane_sync/sync.hpp>

#include "diag/log.hpp"
#include "settings_sync/core.hpp"
#include "state/notebook_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::settings_sync::bridge_testing {
namespace {

using nlohmann::json;
using quorvane_storage::Connection;
using quorvane_storage::domain::Timestamp;
using quorvane_sync::RegisterValue;
using quorvane_sync::migrate::SettingSeed;

constexpr std::uint64_t kNowMs = 1'767'225'600'000;
// The same moment as kNowMs, in the type that register writes take.
const Timestamp kAt{std::chrono::milliseconds{kNowMs}};
const char* const kAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// The name must be one that of_wire knows, since its answer is dereferenced: "appearance", not the
// storage name "theme".
const SyncedSetting& setting(std::string_view wire) { return *of_wire(wire); }

// The log is shared by the tests of the whole program, so lines from earlier tests may be in the
// text. A test that expects silence compares the text before and after.
std::string bridge_log() {
    std::ifstream in(diag::installed()->folder() / "diagnostic.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A real notebook with the sync library's engine installed on its writer,
// reached the way a drive reaches it: under the notebook's writer lock.
class RegistersOnNotebook : public ::testing::Test {
protected:
    void SetUp() override {
        static quorvane::testing::TempFolder log_folder;  // outlives every test of the program
        // Installed by the first test that gets here and kept for the rest, which is why its
        // folder is static and not the fixture's own.
        if (!diag::installed()) diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
        // The log outlives a single test, so the counts it keeps are cleared to give each test the
        // same start.
        diag::installed()->forget_counts_for_tests();
        auto opened = state::NotebookState::open(folder.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        notebook = std::move(*opened);
        notebook->with_conn([&](Connection& conn) {
            // The sync tables are created before the engine is installed on the same connection.
            ASSERT_TRUE(quorvane_sync::store::schema::create(conn));
            auto installed = quorvane_sync::engine::Engine::install_with(
                conn, "00000000-0000-4000-8000-000000000901", std::make_shared<quorvane_sync::backup::SessionCell>());
            ASSERT_TRUE(installed);
            engine.emplace(std::move(*installed));
        });
        // An empty cache still gives the store its records. Without this step the store would be
        // like the unseeded one further down, for which settings sync does not run.
        store->adopt_cache(json::object());
    }

    // Answers true because the work ran. The drives that answer false in later tests stand for a
    // notebook without an engine.
    RegisterDrive drive() {
        return [this](const RegisterWork& work) {
            notebook->with_conn([&](Connection& conn) { work(*engine, conn); });
            // Runs after with_conn has returned, which is the gap in which a user write can land
            // between the register write and the end of an upload.
            if (between) between();
            return true;
        };
    }
    BridgeContext context(RegisterDrive d) {
        // The nudge is merely counted, and the signed-in account is kAccount throughout.
        return BridgeContext{*store, *notebook, [this] { ++nudges; }, [] { return std::optional<std::string>(kAccount); },
                             kNowMs, kAccount, std::move(d)};
    }
    BridgeContext context() { return context(drive()); }

    // What another device left in a register.
    void hold(std::string_view name, RegisterValue value) {
        // Goes past the store, which does not learn of the value from this. The write also joins
        // the outbox, so tests that compare queue lengths take their first count after calling
        // hold.
        notebook->with_conn([&](Connection& conn) {
            ASSERT_TRUE(write_register(*engine, conn, name, value, kAt));
        });
    }
    RegisterList in_registers() {
        return notebook->with_conn([&](Connection& conn) { return *quorvane_sync::engine::settings(conn); });
    }
    std::size_t queued() {
        return notebook->with_conn([&](Connection& conn) {
            // The largest possible bound, so that no waiting entry is left out of the count.
            return quorvane_sync::store::outbox::pending(conn, std::numeric_limits<std::uint64_t>::max())->size();
        });
    }
    // Writes to the store alone: the record becomes pending, with its base from the registers last
    // seen, and nothing is uploaded.
    void pend(std::string_view wire, Value value) {
        ASSERT_TRUE(store->put_user(wire, value, std::nullopt, static_cast<std::int64_t>(kNowMs)));
    }

    // The order of the members matters. The store is opened in this folder, so the folder must
    // exist first, and since members are destroyed in reverse, the store, the engine and the
    // notebook go before the folder does.
    quorvane::testing::TempFolder folder;
    std::unique_ptr<state::NotebookState> notebook;
    std::optional<quorvane_sync::engine::Engine> engine;
    std::shared_ptr<SettingsStore> store = SettingsStore::open(folder.path());
    std::function<void()> between;  // runs after the drive's work, outside every lock
    int nudges = 0;
};

TEST_F(RegistersOnNotebook, write_register_refuses_what_the_register_table_refuses) {
    struct Case {
        const char* name;
        RegisterValue value;
        const char* refusal;  // empty: written
    } cases[] = {
        {"theme", RegisterValue::text("dark"), "invalid setting: theme: not a synced setting"},
        {"autoSaveVoiceNotes", RegisterValue::text("no"),
         "invalid setting: autoSaveVoiceNotes: the setting holds Bool, not Text"},
        {"appearance", RegisterValue::boolean(true), "invalid setting: appearance: the setting holds Text, not Bool"},
        {"appearance", RegisterValue::text("dark"), ""},
    };
    for (const auto& c : cases) {
        auto written = notebook->with_conn(
            [&](Connection& conn) { return write_register(*engine, conn, c.name, c.value, kAt); });
        if (*c.refusal) {
            ASSERT_FALSE(written) << c.name;
            EXPECT_EQ(written.error().kind(), "invalidArgument");
            EXPECT_EQ(written.error().display(), c.refusal);
        } else {
            ASSERT_TRUE(written) << c.name << ": " << written.error().display();
            // The inner bool tells whether a register changed: true for this first write of
            // "dark", false when the same value is written again below.
            EXPECT_TRUE(*written);
        }
    }
    // The three refused cases left nothing behind.
    EXPECT_EQ(in_registers(), (RegisterList{{"appearance", RegisterValue::text("dark")}}));
    // The same value again records nothing, and leaves no transaction open.
    auto again = notebook->with_conn([&](Connection& conn) {
        return write_register(*engine, conn, "appearance", RegisterValue::text("dark"), kAt);
    });
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(queued(), 1u);
    // SQLite refuses BEGIN while a transaction is open on the connection, so this passes only if
    // the write that recorded nothing closed its own.
    notebook->with_conn([&](Connection& conn) { EXPECT_TRUE(conn.execute_batch("BEGIN IMMEDIATE; COMMIT")); });
}

TEST_F(RegistersOnNotebook, an_upload_over_a_value_this_build_cannot_read_waits) {
    // The register table accepts any text for appearance, so "sepia" can be held even though this
    // build does not list it as a choice.
    hold("appearance", RegisterValue::text("sepia"));
    pend("appearance", Value::text("dark"));
    const auto queued_before = queued();
    SettingsBridge::upload(context(), setting("appearance"));
    // Writing "dark" would destroy a choice that another device may understand. The register
    // stays, and the user's write stays pending for a later upload.
    EXPECT_EQ(in_registers(), (RegisterList{{"appearance", RegisterValue::text("sepia")}}));
    EXPECT_EQ(queued(), queued_before);
    EXPECT_EQ(nudges, 0);
    EXPECT_TRUE(store->record(setting("appearance"))->pending);
    // The search stops at "run=", so the test does not depend on the value after it.
    EXPECT_NE(bridge_log().find(" WARN settings_sync.unreadable_value_waits run="), std::string::npos);
    EXPECT_NE(bridge_log().find("setting=appearance"), std::string::npos);
}

TEST_F(RegistersOnNotebook, an_upload_over_a_malformed_keyword_writes_over_it_and_nudges) {
    // A keyword with a space in it is malformed, not merely unknown, so unlike "sepia" above it is
    // written over and the pending write ends.
    hold("todoShortcut", RegisterValue::text("to do"));
    pend("todoShortcut", Value::text("later"));
    SettingsBridge::upload(context(), setting("todoShortcut"));
    EXPECT_EQ(in_registers(), (RegisterList{{"todoShortcut", RegisterValue::text("later")}}));
    EXPECT_EQ(nudges, 1);
    EXPECT_FALSE(store->record(setting("todoShortcut"))->pending);
}

TEST_F(RegistersOnNotebook, an_upload_the_register_already_holds_records_nothing_and_ends_the_write) {
    hold("appearance", RegisterValue::text("dark"));
    hold("autoSaveVoiceNotes", RegisterValue::boolean(false));
    pend("appearance", Value::text("dark"));
    const auto queued_before = queued();
    SettingsBridge::upload(context(), setting("appearance"));
    EXPECT_EQ(queued(), queued_before);
    EXPECT_EQ(nudges, 0);
    auto record = store->record(setting("appearance"));
    // The register already agrees with the user's value, so the write is finished without anything
    // to send. The origin stays User: the value was chosen here and not received.
    EXPECT_FALSE(record->pending);
    EXPECT_EQ(record->origin, Origin::User);
    // Both registers are now seen: the next writes take their bases from them.
    pend("appearance", Value::text("light"));
    pend("autoSaveVoiceNotes", Value::boolean(false));
    pend("noteFont", Value::text("geist"));
    // The upload read the whole list, not just its own register, so autoSaveVoiceNotes has a base
    // too. The base is the register's text form, and "absent" stands for a register that was
    // looked for and not found.
    EXPECT_EQ(store->record(setting("appearance"))->base, "t:dark");
    EXPECT_EQ(store->record(setting("autoSaveVoiceNotes"))->base, "b:false");
    EXPECT_EQ(store->record(setting("noteFont"))->base, "absent");
}

TEST_F(RegistersOnNotebook, a_user_write_landing_during_an_upload_stays_pending) {
    pend("appearance", Value::text("dark"));
    // The second write lands when "dark" is already in the register but the upload has not yet
    // settled the record. Ending the pending state now would lose "light", so the upload must
    // notice that the record no longer holds what it sent.
    between = [&] { pend("appearance", Value::text("light")); };
    SettingsBridge::upload(context(), setting("appearance"));
    EXPECT_EQ(in_registers(), (RegisterList{{"appearance", RegisterValue::text("dark")}}));
    // "dark" did reach the register, so there is something to send despite the newer value.
    EXPECT_EQ(nudges, 1);
    auto record = store->record(setting("appearance"));
    EXPECT_TRUE(record->pending);
    EXPECT_EQ(record->value, Value::text("light"));
}

TEST_F(RegistersOnNotebook, a_failed_write_is_rolled_back_logged_and_left_pending) {
    pend("appearance", Value::text("dark"));
    notebook->with_conn([&](Connection& conn) {
        // The trigger makes the insert into the outbox fail, so the write breaks off partway.
        // Registers and queue must both come out empty, which shows that the two belong to one
        // transaction. A temporary trigger exists for this connection alone and leaves the schema
        // as it was.
        ASSERT_TRUE(conn.execute_batch("CREATE TEMP TRIGGER refuse_queue BEFORE INSERT ON sync_outbox "
                                       "BEGIN SELECT RAISE(ABORT, 'the queue is full'); END"));
    });
    SettingsBridge::upload(context(), setting("appearance"));
    EXPECT_TRUE(in_registers().empty());
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(nudges, 0);
    EXPECT_TRUE(store->record(setting("appearance"))->pending);
    const std::string log = bridge_log();
    const auto at = log.find(" WARN settings_sync.not_written run=");
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out the one line, so that setting and kind are found in the same entry and not
    // somewhere else in the shared log.
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(" setting=appearance"), std::string::npos) << line;
    EXPECT_NE(line.find(" kind=sync"), std::string::npos) << line;
    // No transaction was left open, and the next upload goes through.
    notebook->with_conn([&](Connection& conn) { ASSERT_TRUE(conn.execute_batch("DROP TRIGGER refuse_queue")); });
    // The write was left pending, so the same upload can simply be run again once the cause is
    // gone.
    SettingsBridge::upload(context(), setting("appearance"));
    EXPECT_EQ(in_registers(), (RegisterList{{"appearance", RegisterValue::text("dark")}}));
    EXPECT_FALSE(store->record(setting("appearance"))->pending);
}

TEST_F(RegistersOnNotebook, without_an_engine_every_register_step_is_quiet) {
    pend("appearance", Value::text("dark"));
    const std::string log = bridge_log();
    RegisterDrive none = [](const RegisterWork&) { return false; };
    SettingsBridge::upload(context(none), setting("appearance"));
    EXPECT_FALSE(SettingsBridge::registers(*store, none));
    // The fixture keeps its engine in a member of its own and does not hand it to the notebook, so
    // the notebook's own drive finds none.
    EXPECT_FALSE(SettingsBridge::registers(*store, notebook_drive(*notebook)));
    EXPECT_TRUE(store->record(setting("appearance"))->pending);
    EXPECT_TRUE(in_registers().empty());
    // A device without sync is an ordinary case and must not fill the log with warnings.
    EXPECT_EQ(bridge_log(), log);
}

TEST_F(RegistersOnNotebook, registers_answer_the_list_and_the_store_sees_it) {
    hold("noteFont", RegisterValue::text("comic"));
    hold("autoSaveVoiceNotes", RegisterValue::boolean(true));
    auto list = SettingsBridge::registers(*store, drive());
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, in_registers());
    pend("noteFont", Value::text("geist"));
    // "t:comic" can only come from the registers call above, which showed the store the list as
    // well as returning it.
    EXPECT_EQ(store->record(setting("noteFont"))->base, "t:comic");
    const auto read = bridge::readable(*list);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].first, &setting("noteFont"));
    // A font that is not in the list is still readable and is marked as unlisted, whereas an
    // unknown theme such as "sepia" is refused.
    EXPECT_TRUE(read[0].second.unlisted);
}

TEST_F(RegistersOnNotebook, settings_sync_runs_only_when_everything_holds) {
    auto fresh = std::make_shared<SettingsStore>();
    fresh->locked([](SettingsStore::Inner& inner) { inner.acknowledged = true; });
    // Acknowledged like the working case below, but never given a cache, so it has no records.
    BridgeContext unseeded{*fresh, *notebook, {}, {}, kNowMs, kAccount, drive()};
    EXPECT_FALSE(SettingsBridge::syncing(unseeded, kAccount));  // no record yet

    EXPECT_FALSE(SettingsBridge::syncing(context(), kAccount));  // not acknowledged
    store->locked([](SettingsStore::Inner& inner) { inner.acknowledged = true; });
    // The one case where everything holds. Each of the following checks takes away a single
    // condition: the account, the right account, the engine, and last the include flag.
    EXPECT_TRUE(SettingsBridge::syncing(context(), kAccount));
    EXPECT_FALSE(SettingsBridge::syncing(context(), std::nullopt));
    EXPECT_FALSE(SettingsBridge::syncing(context(), "7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
    EXPECT_FALSE(SettingsBridge::syncing(context([](const RegisterWork&) { return false; }), kAccount));
    store->locked([](SettingsStore::Inner& inner) { inner.include = false; });
    EXPECT_FALSE(SettingsBridge::syncing(context(), kAccount));
}

TEST_F(RegistersOnNotebook, the_launch_reads_the_registers_only_when_settings_travel) {
    hold("appearance", RegisterValue::text("dark"));
    SettingsBridge bridge;
    bridge.start(*store, drive());
    pend("appearance", Value::text("light"));
    // No base at all, which is not the same as "absent": the store has not seen the registers,
    // because start does not read them before the notice is acknowledged. The second start does,
    // and the next write gets "t:dark".
    EXPECT_EQ(store->record(setting("appearance"))->base, std::nullopt);
    store->locked([](SettingsStore::Inner& inner) { inner.acknowledged = true; });
    bridge.start(*store, drive());
    pend("appearance", Value::text("system"));
    EXPECT_EQ(store->record(setting("appearance"))->base, "t:dark");
}

TEST(SettingsSeeds, only_values_off_their_default_seed_a_new_account_and_only_when_settings_travel) {
    auto store = std::make_shared<SettingsStore>();
    // The cache uses storage names and the seeds use register names: "theme" becomes "appearance"
    // and "captureAutoSave" becomes "autoSaveVoiceNotes".
    store->adopt_cache(json{{"theme", "dark"}, {"captureAutoSave", false}});
    EXPECT_TRUE(bridge::seed_rows(*store, kAt).empty());  // not acknowledged
    store->locked([](SettingsStore::Inner& inner) { inner.acknowledged = true; });
    EXPECT_EQ(bridge::seed_rows(*store, kAt),
              (std::vector<SettingSeed>{{"appearance", RegisterValue::text("dark"), kAt},
                                        {"autoSaveVoiceNotes", RegisterValue::boolean(false), kAt}}));
    store->locked([](SettingsStore::Inner& inner) { inner.include = false; });
    EXPECT_TRUE(bridge::seed_rows(*store, kAt).empty());
    auto defaults = std::make_shared<SettingsStore>();
    defaults->locked([](SettingsStore::Inner& inner) { inner.acknowledged = true; });
    // The flags allow seeding here, so the result is empty because no value is off its default.
    EXPECT_TRUE(bridge::seed_rows(*defaults, kAt).empty());
}

TEST(SettingsRegisterValues, are_read_by_the_settings_rules_and_written_in_their_text_form) {
    struct Case {
        const char* wire;
        RegisterValue value;
        bool usable;
        const char* reason;
        // "t:" marks a text and "b:" a bool; the integer, which appearance cannot hold, comes out
        // as "?:" with its debug form. The spaces of " R " are kept, since the form describes what
        // the register holds.
        const char* text_form;
    } cases[] = {
        {"appearance", RegisterValue::text("dark"), true, "", "t:dark"},
        {"appearance", RegisterValue::integer(5), false, "appearance holds Int(5)", "?:Int(5)"},
        {"autoSaveVoiceNotes", RegisterValue::boolean(false), true, "", "b:false"},
        {"autoSaveVoiceNotes", RegisterValue::text("true"), false, "autoSaveVoiceNotes is a bool", "t:true"},
        {"reminderShortcut", RegisterValue::text(" R "), true, "", "t: R "},
    };
    for (const auto& c : cases) {
        const auto r = bridge::received(setting(c.wire), c.value);
        EXPECT_EQ(r.usable, c.usable) << c.wire;
        EXPECT_EQ(r.reason, c.reason) << c.wire;
        EXPECT_FALSE(r.malformed) << c.wire;
        EXPECT_EQ(bridge::register_text(c.value), c.text_form);
    }
    const auto read = bridge::readable({{"fontSize", RegisterValue::integer(12)}, {"todoShortcut", RegisterValue::text("a b")}});
    // fontSize is not a synced setting and is dropped. "a b" is unusable but stays in the list
    // marked as malformed, which is how an upload can tell that it may write over it.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].second.malformed);
    // The integer register falls away here as well, and the result is keyed by storage name,
    // "theme".
    EXPECT_EQ(bridge::seen_of({{"fontSize", RegisterValue::integer(12)}, {"appearance", RegisterValue::text("dark")}}),
              (SeenRegisters{{"theme", "t:dark"}}));
    EXPECT_EQ(bridge::fold(Value::boolean(true)), "true");
    // Folding drops both case and accents.
    EXPECT_EQ(bridge::fold(Value::text("Érr")), "err");
}

TEST(SettingsRegisterValues, a_listed_choice_between_quotes_as_earlier_moves_seeded_it_reads_as_the_choice) {
    struct Case {
        const char* wire;
        const char* held;
        // One pair of quotes is taken off, and only when a listed choice is left. "\"light" has no
        // closing quote, and the doubled form still has quotes after one pair is gone, so both are
        // refused.
        std::optional<Value> reads;  // none: refused
    } cases[] = {
        {"appearance", "\"light\"", Value::text("light")},
        {"entrySortOrder", "\"updated\"", Value::text("updated")},
        {"noteFont", "\"geist\"", Value::text("geist")},
        {"noteFont", "\"Iosevka\"", Value::text("\"Iosevka\"")},  // unlisted: kept as it came
        {"appearance", "\"sepia\"", std::nullopt},
        {"appearance", "\"light", std::nullopt},
        {"appearance", "\"\"light\"\"", std::nullopt},
        {"todoShortcut", "\"t\"", Value::text("\"t\"")},  // a keyword may hold quotes
    };
    for (const auto& c : cases) {
        const auto r = bridge::received(setting(c.wire), RegisterValue::text(c.held));
        ASSERT_EQ(r.usable, c.reads.has_value()) << c.wire << " " << c.held << ": " << r.reason;
        if (c.reads) {
            EXPECT_EQ(r.value, *c.reads) << c.wire << " " << c.held;
        }
    }
}

TEST(SettingsCatchUp, a_held_note_is_kept_until_the_run_ends) {
    SettingsBridge bridge;
    auto store = std::make_shared<SettingsStore>();
    store->adopt_cache(json::object());
    ASSERT_TRUE(*store->user_write(setting("appearance"), Value::text("dark"), 1));
    // The first cycle that finds a write waiting makes the note, with the time from the clock it
    // is given.
    bridge.before_cycle(*store, [] { return std::uint64_t{1000}; });
    ASSERT_TRUE(*store->user_write(setting("appearance"), Value::text("light"), 2));
    bridge.before_cycle(*store, [] { return std::uint64_t{2000}; });
    // The second cycle ran at 2000 with a newer write to the same setting, yet the note is still
    // the one from 1000.
    EXPECT_EQ(bridge.catch_up.value, (CatchUp{1, 1000, 0}));
    // Ends the run: the note goes, and so does the pending state of the writes that were waiting.
    bridge.forget(*store);
    EXPECT_FALSE(bridge.catch_up.value);
    EXPECT_TRUE(store->pending_uploads().empty());
}

}  // namespace
}  // namespace quorvane::settings_sync::bridge_testing
