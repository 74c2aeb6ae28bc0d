/*
 * Exercises the store that keeps seven synced settings, with their sync bookkeeping, in one JSON
 * file. Most tests follow one path: put text in the file or adopt a cache, change the store
 * through its methods, then compare the records in memory, the revision and the saved text. The
 * revision rises by one with each change that is saved, so it doubles as proof that a call did or
 * didn't write. Opening the same folder again plays the part of a restart. Settings go by two
 * names: the wire name used to look them up here, and the storage key used in the file, the cache
 * and the seen registers.
 */
#include "settings_sync/store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "diag/log.hpp"
#include "settings_sync/account_digest.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::settings_sync::store_testing {
namespace {

using nlohmann::json;

constexpr std::int64_t kT = 1'767'225'600'123;
const char* const kAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char* const kOtherAccount = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// Takes the wire name, such as "appearance", not the storage key "theme". The lookup is
// dereferenced at once, so the name must be one that exists.
const SyncedSetting& setting(std::string_view wire) { return *of_wire(wire); }

// The pieces are pasted in as raw JSON, so a string value must bring its own quotes and extra must
// start with a comma. Passing "\"dark\"" alone gives {"value":"dark","origin":"user"}. Building
// text rather than a json object is what allows duplicate keys and other damage.
std::string record_json(const char* value, const char* origin = "\"user\"", const char* extra = "") {
    return std::string("{\"value\":") + value + ",\"origin\":" + origin + extra + "}";
}

// Each test gets its own temporary folder, so no saved file leaks into the next test.
class SettingsFile : public ::testing::Test {
protected:
    quorvane::testing::TempFolder folder;
    std::filesystem::path file() const { return folder.path() / "synced-settings.json"; }
    std::string text() const { return quorvane::testing::read_file(file()); }
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before the next open() reads it.
    void write(const std::string& content) const { std::ofstream(file(), std::ios::binary) << content; }
    std::shared_ptr<SettingsStore> open() const { return SettingsStore::open(folder.path()); }
    // A file holding every setting at its default, with `theme` in place of
    // the theme record when given.
    void write_all_defaults(const std::string& theme_record = record_json("\"system\"", "\"default\"")) const {
        // The record is spliced in unchecked, which lets a test damage theme alone while the other
        // six stay well formed.
        write("{\"settings\":{\"theme\":" + theme_record +
              ",\"timelineSort\":" + record_json("\"created\"", "\"default\"") +
              ",\"noteFont\":" + record_json("\"plusJakarta\"", "\"default\"") +
              ",\"defaultBrowseLens\":" + record_json("\"categories\"", "\"default\"") +
              ",\"captureAutoSave\":" + record_json("true", "\"default\"") +
              ",\"reminderShortcut\":" + record_json("\"r\"", "\"default\"") +
              ",\"todoShortcut\":" + record_json("\"todo\"", "\"default\"") + "}}");
    }
};

TEST_F(SettingsFile, no_file_gives_a_fresh_store_showing_the_defaults) {
    auto store = open();
    EXPECT_EQ(store->snapshot().revision, 0u);
    EXPECT_TRUE(store->include());
    EXPECT_FALSE(store->acknowledged());
    EXPECT_FALSE(store->is_ready());
    // There is no seeded snapshot until the store has been made ready, although snapshot() already
    // answers with defaults.
    EXPECT_FALSE(store->seeded_snapshot());
    const auto shown = store->snapshot();
    ASSERT_EQ(shown.values.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        // Compares addresses: a snapshot points at the shared entries of ALL, in the order of that
        // table.
        EXPECT_EQ(shown.values[i].first, &ALL[i]);
        EXPECT_EQ(shown.values[i].second, ALL[i].default_value());
    }
    EXPECT_FALSE(std::filesystem::exists(file()));  // opening writes nothing
}

// Wrong types, a negative revision, a duplicate key at the top or within settings, and cut-off
// text each discard everything, including a theme record that would have loaded by itself.
TEST_F(SettingsFile, a_damaged_top_level_ignores_the_whole_file) {
    const std::string theme = "\"settings\":{\"theme\":" + record_json("\"dark\"") + "}";
    for (const std::string& damaged : std::vector<std::string>{
             "{\"revision\":\"7\"," + theme + "}",
             "{\"revision\":-1," + theme + "}",
             "{\"include\":null," + theme + "}",
             "{\"last_account\":5," + theme + "}",
             "{\"revision\":1,\"revision\":2," + theme + "}",
             "{\"settings\":{\"theme\":" + record_json("\"dark\"") + ",\"theme\":" + record_json("\"light\"") + "}}",
             std::string("{\"settings\":[]}"),
             std::string("[]"),
             "{\"revision\":3," + theme,  // cut short
         }) {
        write(damaged);
        auto store = open();
        // Zero even for the file that says revision 3 but lacks its closing brace: nothing is
        // salvaged from the part that could be read.
        EXPECT_EQ(store->snapshot().revision, 0u) << damaged;
        EXPECT_FALSE(store->record(setting("appearance"))) << damaged;
    }
}

TEST_F(SettingsFile, a_damaged_record_leaves_only_its_own_setting_unseeded) {
    // Pairs a theme record with the origin it should load with. An origin may be a plain string or
    // an object with one name set to null; other shapes, a repeated field or a wrongly typed
    // pending or since lose the record. A repeated key inside an unknown field does no harm, so
    // "extra" still loads. Text values are matched by case here: "Dark" is not "dark".
    struct Case {
        std::string theme;
        std::optional<Origin> loads;  // none: theme has no record
    } cases[] = {
        {record_json("\"dark\""), Origin::User},
        {record_json("\"Dark\""), std::nullopt},
        {record_json("\"dark\"", "{\"user\":null}"), Origin::User},
        {record_json("\"dark\"", "{\"synced\":null}"), Origin::Synced},
        {record_json("\"dark\"", "\"sync\""), std::nullopt},
        {record_json("\"dark\"", "{\"user\":1}"), std::nullopt},
        {record_json("\"dark\"", "{\"user\":null,\"synced\":null}"), std::nullopt},
        {record_json("\"dark\"", "\"user\"", ",\"pending\":\"yes\""), std::nullopt},
        {record_json("\"dark\"", "\"user\"", ",\"since\":1.5"), std::nullopt},
        {record_json("\"dark\"", "\"user\"", ",\"origin\":\"user\""), std::nullopt},  // twice
        {record_json("\"dark\"", "\"user\"", ",\"extra\":{\"a\":1,\"a\":2}"), Origin::User},
        {"{\"origin\":\"user\"}", std::nullopt},
        {"\"dark\"", std::nullopt},
    };
    for (const auto& c : cases) {
        write_all_defaults(c.theme);
        auto store = open();
        auto theme = store->record(setting("appearance"));
        // Must be an ASSERT: the lines below dereference the record when the case expects one.
        ASSERT_EQ(theme.has_value(), c.loads.has_value()) << c.theme;
        if (c.loads) {
            EXPECT_EQ(theme->origin, *c.loads) << c.theme;
            EXPECT_EQ(theme->value, Value::text("dark"));
        }
        for (const auto& s : ALL) {
            // Index 0 is theme, the one setting the case may have damaged.
            if (s.index != 0) {
                EXPECT_TRUE(store->record(s)) << c.theme << " lost " << s.storage_key;
            }
        }
    }
}

TEST_F(SettingsFile, a_record_not_pending_drops_its_base_and_since_and_the_next_save_writes_null) {
    write("{\"revision\":4,\"settings\":{\"todoShortcut\":{\"value\":\" TODO \",\"origin\":\"user\","
          "\"pending\":false,\"base\":\"t:x\",\"since\":5},\"noteFont\":{\"value\":\"comic\",\"origin\":\"synced\","
          "\"pending\":true,\"base\":\"absent\",\"since\":-7}}}");
    auto store = open();
    EXPECT_EQ(store->record(setting("todoShortcut")),
              (Record{Value::text("todo"), Origin::User, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(store->record(setting("noteFont")),
              (Record{Value::text("comic"), Origin::Synced, true, "absent", -7}));
    // Loading tidies the record in memory alone; some change has to trigger a save before the file
    // shows it. Joining does so and moves the revision from 4 to 5.
    store->set_joined();
    const auto saved = json::parse(text());
    EXPECT_EQ(saved["revision"], 5);
    EXPECT_EQ(saved["settings"]["todoShortcut"],
              json::parse(R"({"base":null,"origin":"user","pending":false,"since":null,"value":"todo"})"));
}

// Pins the exact text, including indentation and the alphabetical order of settings and their
// fields, so a change of layout shows up here.
TEST_F(SettingsFile, every_save_writes_the_whole_state_in_its_fixed_layout) {
    auto store = open();
    store->adopt_cache(json{{"theme", "dark"}, {"todoShortcut", "TODO"}, {"noteFont", "comic"}});
    // An empty set still counts as having seen the registers, which is why the write below records
    // the base "absent" instead of null. It saves nothing: revision 3 comes from the cache, the
    // user write and the account.
    store->see_registers(SeenRegisters{});
    ASSERT_TRUE(*store->user_write(setting("autoSaveVoiceNotes"), Value::boolean(false), kT));
    store->signed_in_as(kAccount);
    // The file holds a digest of the account, not the id itself.
    const std::string digest = store::account_digest(kAccount);
    EXPECT_EQ(text(),
              "{\n"
              "  \"revision\": 3,\n"
              "  \"include\": true,\n"
              "  \"acknowledged\": false,\n"
              "  \"joined\": false,\n"
              "  \"last_account\": \"" + digest + "\",\n"
              "  \"settings\": {\n"
              "    \"captureAutoSave\": {\n"
              "      \"base\": \"absent\",\n"
              "      \"origin\": \"user\",\n"
              "      \"pending\": true,\n"
              "      \"since\": 1767225600123,\n"
              "      \"value\": false\n"
              "    },\n"
              "    \"defaultBrowseLens\": {\n"
              "      \"base\": null,\n"
              "      \"origin\": \"default\",\n"
              "      \"pending\": false,\n"
              "      \"since\": null,\n"
              "      \"value\": \"categories\"\n"
              "    },\n"
              "    \"noteFont\": {\n"
              "      \"base\": null,\n"
              "      \"origin\": \"default\",\n"
              "      \"pending\": false,\n"
              "      \"since\": null,\n"
              "      \"value\": \"plusJakarta\"\n"
              "    },\n"
              "    \"reminderShortcut\": {\n"
              "      \"base\": null,\n"
              "      \"origin\": \"default\",\n"
              "      \"pending\": false,\n"
              "      \"since\": null,\n"
              "      \"value\": \"r\"\n"
              "    },\n"
              "    \"theme\": {\n"
              "      \"base\": null,\n"
              "      \"origin\": \"user\",\n"
              "      \"pending\": false,\n"
              "      \"since\": null,\n"
              "      \"value\": \"dark\"\n"
              "    },\n"
              "    \"timelineSort\": {\n"
              "      \"base\": null,\n"
              "      \"origin\": \"default\",\n"
              "      \"pending\": false,\n"
              "      \"since\": null,\n"
              "      \"value\": \"created\"\n"
              "    },\n"
              "    \"todoShortcut\": {\n"
              "      \"base\": null,\n"
              "      \"origin\": \"default\",\n"
              "      \"pending\": false,\n"
              "      \"since\": null,\n"
              "      \"value\": \"todo\"\n"
              "    }\n"
              "  }\n"
              "}");
    // What was saved comes back as it was.
    auto reopened = open();
    EXPECT_EQ(reopened->snapshot().revision, 3u);
    EXPECT_EQ(reopened->last_account(), digest);
    // Compares whole records, so pending, base and since must survive the round trip as well as
    // the value.
    for (const auto& s : ALL) EXPECT_EQ(reopened->record(s), store->record(s)) << s.storage_key;
}

// The base notes what the register held when the user wrote: null if registers were never seen,
// "absent" if they were seen without this setting, otherwise the text seen. The prefix marks the
// kind, as in "b:true" for a boolean and "t:dark" for text.
TEST_F(SettingsFile, a_user_write_takes_its_base_from_the_registers_last_seen) {
    struct Case {
        const char* name;
        std::optional<SeenRegisters> seen;
        std::optional<std::string> base;
    } cases[] = {
        {"never seen", std::nullopt, std::nullopt},
        {"seen without it", SeenRegisters{{"theme", "t:dark"}}, "absent"},
        {"seen with it", SeenRegisters{{"captureAutoSave", "b:true"}}, "b:true"},
    };
    for (const auto& c : cases) {
        // A folder per case, so each starts with no record and the write of false is a real change
        // from the default.
        std::filesystem::create_directories(folder.path() / c.name);
        auto store = SettingsStore::open(folder.path() / c.name);
        store->see_registers(c.seen);
        ASSERT_TRUE(*store->user_write(setting("autoSaveVoiceNotes"), Value::boolean(false), kT)) << c.name;
        EXPECT_EQ(store->record(setting("autoSaveVoiceNotes")),
                  (Record{Value::boolean(false), Origin::User, true, c.base, kT}))
            << c.name;
        EXPECT_EQ(store->pending_uploads(), std::vector<const SyncedSetting*>{&setting("autoSaveVoiceNotes")});
    }
}

TEST_F(SettingsFile, writing_what_is_stored_or_against_a_stale_expectation_saves_nothing) {
    auto store = open();
    store->adopt_cache(json::object());
    const auto revision = store->snapshot().revision;
    const std::string saved = text();
    // "system" is already the stored value, so this is no change.
    EXPECT_FALSE(store->put_user("appearance", Value::text("system"), std::nullopt, kT));
    // The third argument is the value the caller believes is stored. It says light while the store
    // has system, so the write is dropped.
    EXPECT_FALSE(store->put_user("appearance", Value::text("dark"), Value::text("light"), kT));
    // One failed expectation stops the whole batch: noteFont is plusJakarta, not geist, so the
    // theme isn't written either, though nothing is wrong with its own value.
    EXPECT_TRUE(store->write_together({{&setting("appearance"), Value::text("dark")}},
                                      {{&setting("noteFont"), Value::text("geist")}}, true, false, kT)
                    .empty());
    // An invalid value comes back as an error, unlike an unchanged one, which succeeds with false.
    // Callers need to tell the two apart.
    auto refused = store->user_write(setting("appearance"), Value::text("Dark"), kT);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Text(\"Dark\") is not a theme value");
    EXPECT_EQ(store->snapshot().revision, revision);
    // Comparing the text as well as the revision catches a save that forgot to count itself.
    EXPECT_EQ(text(), saved);
    EXPECT_EQ(store->stored(setting("appearance")), Value::text("system"));
}

TEST_F(SettingsFile, written_together_as_synced_leaves_a_pending_setting_alone_when_asked) {
    auto store = open();
    store->adopt_cache(json::object());
    // Leaves noteFont pending, which is what the two batches below differ over.
    ASSERT_TRUE(store->put_user("noteFont", Value::text("geist"), std::nullopt, kT));
    const std::vector<std::pair<const SyncedSetting*, Value>> writes = {
        {&setting("appearance"), Value::text("dark")}, {&setting("noteFont"), Value::text("garamond")}};
    // With the flag set, the pending noteFont holds back the entire batch; the empty result means
    // that appearance wasn't written either.
    EXPECT_TRUE(store->write_together(writes, {}, false, true, kT).empty());
    // Without the flag both go through, and the result lists the settings in the order they were
    // given.
    EXPECT_EQ(store->write_together(writes, {}, false, false, kT),
              (std::vector<const SyncedSetting*>{&setting("appearance"), &setting("noteFont")}));
    // A synced write replaces the user's value and clears pending, base and since, so there is
    // nothing left to upload.
    EXPECT_EQ(store->record(setting("noteFont")),
              (Record{Value::text("garamond"), Origin::Synced, false, std::nullopt, std::nullopt}));
    EXPECT_TRUE(store->pending_uploads().empty());
}

TEST_F(SettingsFile, a_new_account_turns_settings_travel_back_on_and_asks_again) {
    write(R"({"revision":2,"include":false,"acknowledged":true})");
    auto store = open();
    // Nobody signed in is not a change of account. Of these three calls just the second saves,
    // taking the revision from 2 to 3.
    store->signed_in_as(std::nullopt);
    store->signed_in_as(kAccount);  // the first account: the switches stay
    store->signed_in_as(std::string(kAccount));
    EXPECT_EQ(store->snapshot().revision, 3u);
    EXPECT_FALSE(store->include());
    EXPECT_TRUE(store->acknowledged());
    // A different digest from the stored one resets both switches: include goes back to true and
    // acknowledged to false, in a single save.
    store->signed_in_as(kOtherAccount);
    EXPECT_EQ(store->snapshot().revision, 4u);
    EXPECT_TRUE(store->include());
    EXPECT_FALSE(store->acknowledged());
    // Read through a fresh store, so this checks the file and not the memory of the first one.
    EXPECT_EQ(open()->last_account(), store::account_digest(kOtherAccount));
}

TEST_F(SettingsFile, forgetting_sync_keeps_values_and_origins_and_ends_every_pending_write) {
    auto store = open();
    store->adopt_cache(json{{"theme", "light"}});
    store->see_registers(SeenRegisters{});
    ASSERT_TRUE(*store->user_write(setting("todoShortcut"), Value::text("Later"), kT));
    store->set_joined();
    // Ends the pending write without undoing it: the value "later" and its user origin stay, while
    // joined, pending, base and since are reset.
    store->forget_sync_state();
    EXPECT_EQ(store->record(setting("todoShortcut")),
              (Record{Value::text("later"), Origin::User, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(store->record(setting("appearance"))->origin, Origin::User);
    const auto saved = json::parse(text());
    EXPECT_EQ(saved["joined"], false);
    EXPECT_EQ(saved["settings"]["todoShortcut"]["pending"], false);
    // No registers are seen any more: a new write has no base.
    ASSERT_TRUE(*store->user_write(setting("todoShortcut"), Value::text("soon"), kT));
    // Had the empty register set from before been kept, this base would be "absent".
    EXPECT_EQ(store->record(setting("todoShortcut"))->base, std::nullopt);
}

TEST_F(SettingsFile, the_cache_fills_only_settings_without_a_record) {
    // One record on file, so theme is the case where the cache must give way.
    write("{\"settings\":{\"theme\":" + record_json("\"light\"", "\"synced\"") + "}}");
    auto store = open();
    auto first = store->adopt_cache(json{{"theme", "dark"},
                                         {"todoShortcut", "TODO"},
                                         {"noteFont", "comic"},
                                         {"reminderShortcut", "two words"},
                                         {"captureAutoSave", "false"},
                                         {"timelineSort", "updated"}});
    EXPECT_EQ(first.revision, 1u);
    EXPECT_TRUE(store->is_ready());
    struct Expect {
        const char* wire;
        Value value;
        Origin origin;
    } expected[] = {
        {"appearance", Value::text("light"), Origin::Synced},
        {"entrySortOrder", Value::text("updated"), Origin::User},
        {"noteFont", Value::text("plusJakarta"), Origin::Default},
        {"autoSaveVoiceNotes", Value::boolean(true), Origin::Default},
        {"reminderShortcut", Value::text("r"), Origin::Default},
        {"todoShortcut", Value::text("todo"), Origin::Default},
    };
    for (const auto& e : expected) {
        auto r = store->record(setting(e.wire));
        ASSERT_TRUE(r) << e.wire;
        EXPECT_EQ(r->value, e.value) << e.wire;
        EXPECT_EQ(r->origin, e.origin) << e.wire;
    }
    const std::string saved = text();
    // After the first call all seven settings have a record, so a second cache finds no gap to
    // fill and neither the revision nor the file moves.
    auto again = store->adopt_cache(json{{"theme", "system"}});
    EXPECT_EQ(again.revision, 1u);
    EXPECT_EQ(text(), saved);
}

// Needs an installed log, since the folder is taken from it. The file is read afresh on each call.
std::string diagnostic_log() {
    std::ifstream in(diag::installed()->folder() / "diagnostic.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(SettingsFile, a_failed_save_is_logged_and_the_state_moves_on) {
    // The log is installed for the whole process, so its folder has to outlive this fixture's own
    // temporary one.
    static quorvane::testing::TempFolder log_folder;  // outlives every test of the program
    // Skipped when a log is already in place; diagnostic_log follows whichever one is installed.
    if (!diag::installed()) diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
    diag::installed()->forget_counts_for_tests();
    // The data folder's place is taken by a plain file: nothing can be written there.
    std::ofstream(folder.path() / "taken") << "x";
    // A path below a plain file can't be created, so both saves that follow fail on any platform,
    // without touching permissions.
    auto store = SettingsStore::open(folder.path() / "taken");
    store->adopt_cache(json::object());
    store->set_joined();
    // Both changes count although neither reached the disk: a failed save doesn't roll back the
    // state in memory.
    EXPECT_EQ(store->snapshot().revision, 2u);
    EXPECT_TRUE(store->joined());
    const std::string log = diagnostic_log();
    const auto at = log.find(" WARN settings.could_not_save run=");
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out the single log line from the match up to its newline, so an " error=" belonging to
    // some other entry can't satisfy the check.
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(" error="), std::string::npos) << log;
}

}  // namespace
}  // namespace quorvane::settings_sync::store_testing
