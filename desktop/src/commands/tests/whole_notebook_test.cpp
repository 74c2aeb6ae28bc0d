/*
 * Tests the commands that act on the notebook as a whole: info, wipe, export, import and the retry
 * after a failed opening, along with the capture parser's configuration. NotebookLevelTest works
 * on an open notebook and swaps in scripted file dialogs and a recording app control, so a test
 * queues the path a dialog will give before it sends the command. OpenRetry starts from a notebook
 * that could not be opened. Most checks compare exact JSON or messages, which makes field order
 * and wording part of what is tested.
 */
#include <fstream>
#include <future>
#include <thread>

#include <quorvane_storage/repository.hpp>

#include "commands/tests/notebook_fixture.hpp"
#include "test_support/temp_folder.hpp"
#include "commands/app_control.hpp"
#include "commands/register.hpp"
#include "dialogs/file_dialogs.hpp"
#include "notebook_open/notebook_open.hpp"
#include "notifications/scheduler.hpp"
#include "parse/command.hpp"
#include "portable/commands.hpp"

namespace quorvane::commands::testing {
namespace {

using error::BridgeError;

// Adds the portable and parse commands to the base fixture, and states those commands look up by
// type. The test keeps its own pointers to the dialogs and the app control, so it can script
// answers and read back requests after handing them over.
class NotebookLevelTest : public NotebookTest {
protected:
    std::shared_ptr<dialogs::ScriptedDialogs> dialogs = std::make_shared<dialogs::ScriptedDialogs>();
    std::shared_ptr<RecordingAppControl> app = std::make_shared<RecordingAppControl>();

    void SetUp() override {
        NotebookTest::SetUp();
        ASSERT_TRUE(portable::register_commands(dispatcher));
        ASSERT_TRUE(parse::register_commands(dispatcher));
        // The explicit template argument files the scripted object under its interface type, which
        // is the type the commands ask for.
        states.manage<dialogs::FileDialogs>(dialogs);
        states.manage<AppControl>(app);
    }

    void add_entries(std::initializer_list<const char*> ids) {
        for (const char* id : ids) ok("entry_upsert", {{"entry", entry_json(id, std::string("note ") + id)}});
    }
    // Reads whole entries straight from the repository, so a comparison does not depend on what a
    // command chooses to show.
    std::vector<quorvane_storage::repository::Entry> rows() {
        return *notebook->with_reader(
            [](quorvane_storage::Connection& c) { return quorvane_storage::repository::all(c); });
    }
};

TEST_F(NotebookLevelTest, info_on_an_empty_notebook) {
    auto info = ok("notebook_info");
    EXPECT_EQ(info["path"], (folder / "quorvane.db").string());
    EXPECT_EQ(info["sqliteVersion"], "3.40.1");
    EXPECT_EQ(info["entryCount"], 0);
    // Position 1 is the one right after the opening brace.
    EXPECT_EQ(info.dump().find("\"path\""), 1u);  // key order: path first
    add_entries({kIdA, kIdB});
    EXPECT_EQ(ok("notebook_info")["entryCount"], 2);
}

TEST_F(NotebookLevelTest, info_reports_a_count_that_cannot_be_read_as_a_storage_failure) {
    // Renaming the table makes the count fail while the connection itself stays open, so the error
    // comes from the query and not from a closed notebook.
    ASSERT_TRUE(notebook->with_conn([](quorvane_storage::Connection& c) {
        return c.execute("ALTER TABLE \"entry\" RENAME TO \"entry_elsewhere\"").has_value();
    }));
    auto info = send("notebook_info");
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.value.dump(), R"x({"kind":"storage","message":"storage: no such table: entry (code 1)"})x");
}

TEST_F(NotebookLevelTest, retry_and_failure_while_the_notebook_is_open_do_nothing) {
    EXPECT_TRUE(ok("notebook_open_retry").is_null());
    EXPECT_TRUE(ok("notebook_open_failure").is_null());
    EXPECT_TRUE(app->requests().empty());
}

TEST_F(NotebookLevelTest, data_wipe_empties_and_a_second_emptying_is_refused) {
    add_entries({kIdA});
    {
        auto door = notebook->close_door();  // another emptying holds the door
        ASSERT_TRUE(door);
        auto refused = send("data_wipe");
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value["message"], "busy: the notebook is being emptied");
    }
    // The guard went out of scope with the block above, so the door is open again and the same
    // command now succeeds.
    EXPECT_TRUE(ok("data_wipe").is_null());
    EXPECT_EQ(ok("notebook_info")["entryCount"], 0);
}

TEST_F(NotebookLevelTest, export_then_replace_into_an_empty_notebook_gives_the_same_rows) {
    ok("category_upsert", {{"category", {{"id", kIdC}, {"name", "Work"}, {"shortcut", "w"}, {"colorHex", "#123456"}}}});
    add_entries({kIdA, kIdB});
    const auto file = folder / "out.quorvane.json";
    // Each dialog needs its own answer, queued before the command that opens it; the two imports
    // below queue the same path again.
    dialogs->answer(file);
    auto exported = ok("notebook_export");
    EXPECT_EQ(exported["notes"], 2);
    EXPECT_EQ(exported["categories"], 1);
    ASSERT_EQ(dialogs->asked().size(), 1u);
    EXPECT_EQ(dialogs->asked()[0].title, "Export notes");
    // rfind with position 0 is a starts-with test; whatever follows in the suggested name may vary
    // from run to run.
    EXPECT_EQ(dialogs->asked()[0].suggested_name.rfind("Quorvane 20", 0), 0u);
    const auto before = rows();

    EXPECT_TRUE(ok("data_wipe").is_null());
    dialogs->answer(file);
    auto summary = ok("notebook_import", {{"mode", "replace"}});
    // Nothing is removed because the wipe has already emptied the notebook. Comparing the dumped
    // text checks the field order along with the counts.
    EXPECT_EQ(summary.dump(),
              R"({"entries":2,"categories":1,"removed":0,"skippedEntries":0,"skippedCategories":0,"failedEntries":0,"failedCategories":0})");
    EXPECT_EQ(rows(), before);

    dialogs->answer(file);
    auto again = ok("notebook_import", {{"mode", "merge"}});
    // The ids in the file are all stored by now, so a merge writes nothing and skips both entries
    // and the category.
    EXPECT_EQ(again["entries"], 0);
    EXPECT_EQ(again["skippedEntries"], 2);
    EXPECT_EQ(again["skippedCategories"], 1);
}

TEST_F(NotebookLevelTest, the_reminders_learn_of_imports_and_forget_after_an_emptying_or_a_replacement) {
    auto reminders = std::make_shared<notifications::NotificationScheduler>();
    states.manage(reminders);
    auto& inner = reminders->shared()->inner;
    // Plants the two marks that a wipe or a replacement must clear, under the mutex that guards
    // the scheduler's shared state.
    auto handled = [&] {
        std::lock_guard lock(reminders->shared()->mutex);
        inner.fired.emplace(kIdA, 1);
        inner.seen = notifications::Instant(std::chrono::seconds(1));
    };
    // True only when both marks are gone; clearing just one of them still counts as not forgotten.
    auto forgotten = [&] {
        std::lock_guard lock(reminders->shared()->mutex);
        return inner.fired.empty() && !inner.seen;
    };
    add_entries({kIdA});
    const auto file = folder / "one.quorvane.json";
    dialogs->answer(file);
    ok("notebook_export");

    handled();
    dialogs->answer(file);
    ok("notebook_import", {{"mode", "merge"}});
    EXPECT_FALSE(forgotten()) << "a merge replaces nothing";
    EXPECT_TRUE(inner.imports.contains("0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20"));

    dialogs->answer(file);
    ok("notebook_import", {{"mode", "replace"}});
    EXPECT_TRUE(forgotten());

    // The replacement has just cleared the marks. Without planting them again, the check after the
    // wipe would pass even if the wipe cleared nothing.
    handled();
    EXPECT_TRUE(ok("data_wipe").is_null());
    EXPECT_TRUE(forgotten());
}

TEST_F(NotebookLevelTest, replace_over_three_entries_and_two_categories_removes_five) {
    ok("category_upsert", {{"category", {{"id", kIdC}, {"name", "a"}, {"shortcut", "a"}, {"colorHex", "#000000"}}}});
    ok("category_upsert", {{"category",
                            {{"id", "3C4D5E6F-7A8B-4C3D-8E4F-5A6B7C8D9EA0"}, {"name", "b"}, {"shortcut", "b"},
                             {"colorHex", "#000000"}}}});
    add_entries({kIdA, kIdB, "4D5E6F7A-8B9C-4D4E-9F5A-6B7C8D9EA0B1"});
    const auto file = folder / "empty.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // import reads it. It holds no rows, so a replacement removes everything stored: 3 entries + 2
    // categories = 5.
    std::ofstream(file) << R"({"format":"quorvane.notebook","version":0,"exportedAt":"x","app":"a","categories":[],"entries":[]})";
    dialogs->answer(file);
    EXPECT_EQ(ok("notebook_import", {{"mode", "replace"}})["removed"], 5);
    // The replaced entries can still be found in the trash; the two categories do not appear in
    // that list.
    EXPECT_EQ(ok("deleted_entries").size(), 3u);
}

TEST_F(NotebookLevelTest, export_skips_a_damaged_row_and_keeps_the_others) {
    add_entries({kIdA});
    // Raw SQL gets past the id parsing that entries normally go through, which is how a row with
    // an unreadable id can be stored at all.
    ASSERT_TRUE(notebook->with_conn([](quorvane_storage::Connection& c) {
        return c.execute_batch(
            "INSERT INTO \"entry\"(\"id\", \"kind\", \"text\", \"done\", \"createdAt\", \"updatedAt\", "
            "\"embeddingModelVersion\", \"embeddingDim\") VALUES ('not an id', 0, 'x', 0, 0, 0, '', 0)");
    }));
    const auto file = folder / "out.json";
    dialogs->answer(file);
    auto exported = ok("notebook_export");
    EXPECT_EQ(exported["notes"], 1);
    auto doc = nlohmann::json::parse(quorvane::testing::read_file(file));
    ASSERT_EQ(doc["entries"].size(), 1u);
    EXPECT_EQ(doc["entries"][0]["id"], kIdA);
}

TEST_F(NotebookLevelTest, an_import_file_above_one_gib_is_refused_unread) {
    const auto file = folder / "huge.json";
    // resize_file needs an existing file, so an empty one is created first. The size is then
    // 1,073,741,825 bytes, one above the limit.
    std::ofstream(file).close();
    std::filesystem::resize_file(file, (1ull << 30) + 1);  // sparse: nothing is written
    dialogs->answer(file);
    auto refused = send("notebook_import", {{"mode", "merge"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["kind"], "path");
}

TEST_F(NotebookLevelTest, imports_that_are_refused_change_nothing) {
    add_entries({kIdA});
    const auto file = folder / "bad.json";
    // The document is well formed apart from its format name, so the refusal rests on that name
    // alone.
    std::ofstream(file) << R"({"format":"x","version":1,"exportedAt":"x","app":"a","categories":[],"entries":[]})";
    dialogs->answer(file);
    auto refused = send("notebook_import", {{"mode", "replace"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["message"], "invalid file: this is not a Quorvane export (format \"x\")");

    // No path stands for a dialog the user closed. That answers null and is not an error.
    dialogs->answer(std::nullopt);
    EXPECT_TRUE(ok("notebook_import", {{"mode", "merge"}}).is_null());  // cancelled

    {
        auto door = notebook->close_door();
        dialogs->answer(file);
        EXPECT_EQ(send("notebook_import", {{"mode", "merge"}}).value["kind"], "busy");
    }
    EXPECT_FALSE(send("notebook_import", {{"mode", "Merge"}}).ok);
    // The entry outlived a refused replacement too, so a bad file must not cost any stored rows.
    EXPECT_EQ(ok("notebook_info")["entryCount"], 1);
}

TEST_F(NotebookLevelTest, parse_capture_refuses_an_unknown_zone_and_counts_utf16_units) {
    auto mars = send("parse_capture", {{"raw", "x"}, {"configOverrides", {{"timezone", "Mars/X"}}}});
    ASSERT_FALSE(mars.ok);
    EXPECT_EQ(mars.value["message"], "invalid timezone: \"Mars/X\" is not an IANA zone");
    // Both the moment and the zone are fixed, so "tomorrow" does not depend on when or where the
    // test runs.
    auto read = ok("parse_capture", {{"raw", "\xF0\x9F\x98\x80 r tomorrow"},
                                     {"configOverrides", {{"now", "2026-03-05T10:00:00Z"}, {"timezone", "UTC"}}}});
    ASSERT_FALSE(read["tokens"].empty()) << read.dump();
    // "tomorrow" starts at byte 7, after a four-byte character: UTF-16 unit 5.
    const auto& last = read["tokens"].back();
    EXPECT_EQ(last["role"], "datetime") << read.dump();
    // The emoji takes two UTF-16 units, then come a space, "r" and a space: 2 + 3 = 5. "tomorrow"
    // has 8 letters and the end is exclusive, so it is 13.
    EXPECT_EQ(last["range"]["start"], 5) << read.dump();
    EXPECT_EQ(last["range"]["end"], 13) << read.dump();
}

TEST(ParseConfig, no_options_and_empty_options_give_the_same_configuration) {
    auto none = parse::parse_config(std::nullopt);
    auto empty = parse::parse_config(dto::ParseOptionsDto{});
    ASSERT_TRUE(none);
    ASSERT_TRUE(empty);
    EXPECT_EQ(none->reminder_hour, 9u);
    EXPECT_EQ(none->reminder_minute, 7u);
    EXPECT_TRUE(none->honor_quote_shields);
    EXPECT_FALSE(none->bake_default_time);
    EXPECT_EQ(none->numeric_order, quorvane_parser::types::NumericOrder::Dmy);
    EXPECT_EQ(empty->now.zone, none->now.zone);

    dto::ParseOptionsDto tokyo;
    tokyo.now = "2026-03-05T10:00:00.123456+09:00";
    tokyo.timezone = "Europe/Paris";
    auto paris = parse::parse_config(tokyo);
    ASSERT_TRUE(paris);
    // The offset in the text fixes the instant and the timezone option decides how it is shown:
    // 10:00 at +09:00 is 01:00 UTC, which is 02:00 in Paris in early March. The microseconds
    // survive.
    EXPECT_EQ(date::format("%F %T", paris->now.local()), "2026-03-05 02:00:00.123456");
    tokyo.now = "yesterday";
    // An error carries the name of the option that was refused, with its path when it is nested,
    // as in the dayparts below.
    EXPECT_EQ(parse::parse_config(tokyo).error().what(), "now");

    dto::ParseOptionsDto late;
    // The third value is the evening hour, and 24 is already out of range.
    late.dayparts = dto::DaypartsDto{9, 12, 24, 9, 7};
    EXPECT_EQ(parse::parse_config(late).error().what(), "dayparts.eveningHour");
    // With the evening back in range the fourth value gets through and replaces the default
    // reminder hour of 9.
    late.dayparts = dto::DaypartsDto{9, 12, 18, 8, 7};
    EXPECT_EQ(parse::parse_config(late)->reminder_hour, 8u);
}

// A notebook that did not open at start-up: a folder stands in the notebook
// file's place, so it cannot be opened until the folder goes.
class OpenRetry : public dispatch::testing::DispatchTest {
protected:
    quorvane::testing::TempFolder temp;
    // Initialised from temp, so it has to stay declared after it.
    std::filesystem::path folder = temp.path();
    std::shared_ptr<RecordingAppControl> app = std::make_shared<RecordingAppControl>();
    std::shared_ptr<notebook_open::NotebookClosed> closed;

    void SetUp() override {
        // Only the notebook commands are registered and no notebook is set up; the commands find
        // the NotebookClosed state instead.
        ASSERT_TRUE(register_notebook_commands(dispatcher));
        states.manage<AppControl>(app);
        std::filesystem::create_directories(folder / "quorvane.db");
        closed = std::make_shared<notebook_open::NotebookClosed>(folder / "quorvane.db", BridgeError::storage("x"));
        states.manage(closed);
    }

    // Gives the raw JSON text, so a string answer keeps its quotes and a null reads as the word
    // null.
    std::string answer(const char* command) { return send(command).reply.json; }
};

TEST_F(OpenRetry, a_notebook_that_opens_now_restarts_and_one_that_still_fails_answers_its_failure) {
    EXPECT_EQ(answer("notebook_open_failure"), "\"cannotOpen\"");
    EXPECT_EQ(answer("notebook_open_retry"), "\"cannotOpen\"");
    // A retry that fails must leave the app running.
    EXPECT_TRUE(app->requests().empty());

    // The folder is empty, so remove() can take it away, and the path is free for a notebook file.
    std::filesystem::remove(folder / "quorvane.db");
    EXPECT_EQ(answer("notebook_open_retry"), "null");
    EXPECT_TRUE(std::filesystem::exists(folder / "show-at-next-start"));
    // The order matters: the cause of the quit is set before the restart is asked for.
    EXPECT_EQ(app->requests(), (std::vector<std::string>{"quit_cause:restart", "restart"}));
    // The retry mark must be dropped once the command ends.
    EXPECT_FALSE(closed->retrying());
}

TEST_F(OpenRetry, the_show_marker_is_a_private_file_that_replaces_a_planted_link_without_following_it) {
    namespace fs = std::filesystem;
    const fs::path marker = folder / "show-at-next-start";
    const fs::path target = folder / "elsewhere";
    // With the folder gone both retries below succeed, which is when the marker gets written.
    fs::remove(folder / "quorvane.db");
    for (const bool planted : {false, true}) {
        // Clears the marker of the round before; create_symlink fails when the name is already
        // taken.
        fs::remove(marker);
        std::ofstream(target, std::ios::trunc) << "kept";
        if (planted) fs::create_symlink(target, marker);

        EXPECT_EQ(answer("notebook_open_retry"), "null") << planted;
        // symlink_status looks at the name itself. A plain status() would follow a link and report
        // its target as a regular file.
        const auto status = fs::symlink_status(marker);
        EXPECT_EQ(status.type(), fs::file_type::regular) << planted;
        EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << planted;
        std::ifstream in(target);
        // Writing through the link would have changed this text, so finding it intact shows the
        // link was replaced.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept") << planted;
    }
}

}  // namespace
}  // namespace quorvane::commands::testing
