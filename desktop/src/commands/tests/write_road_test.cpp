/*
 * Follows a note on its way to storage and checks how often its row is read and when the ask hooks
 * run. A SQLite trace on the writer connection counts the SELECTs that name the watched id, while
 * RecordingAsk stands in for the real ask state and notes what each hook could see at that moment.
 * A test sets up its rows, calls watch() to start from zero, sends one command and then compares
 * the counts and the recorded calls. The same questions are put to plain saves, saves through the
 * sync engine, deletions and imports.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>

#include "ask/embedding.hpp"
#include "commands/tests/notebook_fixture.hpp"
#include "dialogs/file_dialogs.hpp"
#include "portable/commands.hpp"

namespace quorvane::commands::testing {
namespace {

namespace repository = quorvane_storage::repository;
using nlohmann::json;
using quorvane_storage::Connection;
using quorvane_storage::domain::Uuid;

// Counts the statements run on the writer that read a row of one id (a
// SELECT whose bound values name it).
struct RowReads {
    // An empty id is found in any text, so until watch() sets one, each traced SELECT is counted.
    std::string id;
    int count = 0;
    bool paused = false;  // while a hook looks at the row itself

    // SQLite calls this as each statement starts. `self` is the pointer given at registration, and
    // for this event `sql` is the statement's text before its values are filled in.
    static int on_statement(unsigned type, void* self, void* stmt, void* sql) {
        auto& reads = *static_cast<RowReads*>(self);
        // A trigger's sub-program reports "-- name" here; only the statement
        // itself counts.
        if (reads.paused || type != SQLITE_TRACE_STMT) return 0;
        // Only statements that begin with SELECT in capitals count; a read inside an INSERT or
        // UPDATE does not.
        if (!std::string_view(static_cast<const char*>(sql)).starts_with("SELECT")) return 0;
        // The id is a bound value, so it shows up only in the expanded text. SQLite allocates that
        // text and the caller must free it; it is null when it cannot be built, and the statement
        // then goes uncounted.
        if (char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
            if (std::string_view(expanded).find(reads.id) != std::string_view::npos) ++reads.count;
            sqlite3_free(expanded);
        }
        return 0;
    }
};

// What each hook saw when it was called: the row on the writer, whether the
// write's transaction had ended, and how often the row had been read.
struct Seen {
    std::string hook;
    // Empty when the row was no longer in the notebook at the time of the call.
    std::optional<std::string> stored_text;
    bool committed;
    int reads_before;
};

// Takes the place of the real ask state: its hooks compute no embeddings and only record. It keeps
// a reference to the fixture's counter, so the counter must outlive the calls.
class RecordingAsk : public ask::AskState {
public:
    explicit RecordingAsk(RowReads& reads) : reads_(reads) {}
    std::vector<Seen> seen;

    void embed_written(Connection& writer, const repository::Entry& entry, bool) override {
        note("embed_written", writer, entry.id);
    }
    void embed_materialized(Connection& writer, const Uuid& id) override { note("embed_materialized", writer, id); }
    void forget_removed(Connection& writer, const Uuid& id) override { note("forget_removed", writer, id); }
    void embed_landed(Connection& writer, const std::vector<Uuid>& ids) override {
        // Makes one record for each id and puts the id into the hook's name, so a test can compare
        // exactly which notes were handed over, and in which order. An empty list leaves no
        // record.
        for (const auto& id : ids) note("embed_landed " + id.text(), writer, id);
    }

private:
    void note(std::string hook, Connection& writer, const Uuid& id) {
        // The count is taken before the lookup below, and counting is paused during it, because
        // that lookup runs on the traced connection and would count as a read by the command.
        const int before = reads_.count;
        std::optional<std::string> text;
        reads_.paused = true;
        if (auto row = repository::fetch(writer, id); row && *row) text = (*row)->text;
        reads_.paused = false;
        // Autocommit is on only while no transaction is open, so true means the write had already
        // ended.
        seen.push_back(Seen{std::move(hook), std::move(text), writer.is_autocommit(), before});
    }
    RowReads& reads_;
};

class WriteRoad : public NotebookTest {
protected:
    // Declared before `ask`, which is built with a reference to it.
    RowReads reads;
    std::shared_ptr<RecordingAsk> ask = std::make_shared<RecordingAsk>(reads);

    void SetUp() override {
        NotebookTest::SetUp();
        states.manage<ask::AskState>(ask);
        // The trace belongs to this one connection, so reads made through other connections are
        // not seen. It stores the address of `reads`, not a copy.
        notebook->with_conn([&](Connection& c) {
            return sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &RowReads::on_statement, &reads);
        });
    }
    void TearDown() override {
        // Takes the trace off while the notebook still exists, so nothing run during the base
        // teardown reaches the counter.
        notebook->with_conn([](Connection& c) { return sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); });
        NotebookTest::TearDown();
    }

    // Starts counting the reads of `id` and forgets what the hooks saw.
    void watch(const char* id) {
        // Assigns into the same object instead of making a new one, since the trace and
        // RecordingAsk both hold its address.
        reads = RowReads{id, 0};
        ask->seen.clear();
    }
};

TEST_F(WriteRoad, every_note_save_reads_the_stored_row_once_and_calls_the_hook_after_the_write_landed) {
    // A fourth id gives each case a note of its own, so no case finds what another one stored.
    constexpr const char* kIdD = "3C4D5E6F-7A8B-4C3D-8E4F-5A6B7C8D9E0F";
    struct Case {
        const char* what;
        const char* id;
        bool stored_before;
        const char* command;
        json args;
    } cases[] = {
        {"a new note", kIdA, false, "entry_upsert", {{"entry", entry_json(kIdA, "second")}}},
        {"a stored note saved again", kIdB, true, "entry_upsert", {{"entry", entry_json(kIdB, "second")}}},
        {"a patch", kIdC, true, "entry_update_if_exists", {{"id", kIdC}, {"patch", {{"text", "second"}}}}},
        {"a merged save", kIdD, true, "entry_save_merging",
         {{"modified", entry_json(kIdD, "second")}, {"base", entry_json(kIdD, "first")}}},
    };
    for (const auto& c : cases) {
        if (c.stored_before) ok("entry_upsert", {{"entry", entry_json(c.id, "first")}});
        // Comes after the preparing save, whose own reads and hook call would otherwise be
        // counted.
        watch(c.id);
        ok(c.command, c.args);
        // A new note also costs one read: the lookup that finds nothing.
        EXPECT_EQ(reads.count, 1) << c.what;
        ASSERT_EQ(ask->seen.size(), 1u) << c.what;
        const Seen& seen = ask->seen[0];
        EXPECT_EQ(seen.hook, "embed_written") << c.what;
        EXPECT_EQ(seen.stored_text, "second") << c.what;
        EXPECT_TRUE(seen.committed) << c.what;
        // The single read was already done when the hook ran. With the total also at 1, nothing
        // reads the row again afterwards.
        EXPECT_EQ(seen.reads_before, 1) << c.what;
    }
}

TEST_F(WriteRoad, through_an_engine_the_row_is_read_once_and_the_hook_runs_on_what_it_landed) {
    install_engine();
    ok("entry_upsert", {{"entry", entry_json(kIdA, "first")}});
    // What the engine reads of the row itself to record a save of it.
    auto stored = notebook->with_conn([](Connection& conn) { return repository::fetch(conn, *Uuid::parse(kIdA)); });
    ASSERT_TRUE(stored && *stored);
    repository::Entry between = **stored;
    between.text = "between";
    watch(kIdA);
    // Runs the engine's save alone, inside a transaction as a command would, to learn how many
    // reads it makes by itself. The last function turns a storage error into the engine's failure
    // type, so both kinds of error come back as one.
    ASSERT_TRUE(notebook->with_engine_slot([&](sync::EngineSlot& slot, Connection& conn) {
        return quorvane_storage::write(
                   conn,
                   [&](Connection& inside) {
                       return sync::NotebookEngine(*slot).save_entry(inside, between,
                                                                     between.updatedAt);
                   },
                   [](quorvane_storage::StorageError e) {
                       return sync::SyncFailure{false, e.to_string()};
                   })
            .has_value();
    }));
    // Measured instead of written as a number, so the test survives a change in the engine's own
    // reads: if it makes 2, the command below may make 3.
    const int engine_reads = reads.count;
    watch(kIdA);
    ok("entry_upsert", {{"entry", entry_json(kIdA, "second")}});
    // The road itself reads the row once more, whatever the engine reads.
    EXPECT_EQ(reads.count, engine_reads + 1);
    ASSERT_EQ(ask->seen.size(), 1u);
    // With an engine installed the hook is a different one, which gets only the id and finds the
    // merged text in the stored row.
    EXPECT_EQ(ask->seen[0].hook, "embed_materialized");
    EXPECT_EQ(ask->seen[0].stored_text, "second");
    EXPECT_TRUE(ask->seen[0].committed);
}

TEST_F(WriteRoad, a_changed_text_lands_without_the_stale_vector_and_an_unchanged_one_keeps_it) {
    json with_vector = entry_json(kIdA, "first");
    with_vector["embedding"] = {0.5, -0.25};
    with_vector["embeddingModelVersion"] = "m1";
    ok("entry_upsert", {{"entry", with_vector}});
    // Changes something other than the text, so the vector still fits and must stay.
    with_vector["isPinned"] = true;
    ok("entry_upsert", {{"entry", with_vector}});
    EXPECT_EQ(ok("entry_show", {{"id", kIdA}})["embeddingModelVersion"], "m1");

    // The save still carries the old vector beside the new text. It must be dropped, or the note
    // would be searched by words it no longer has.
    with_vector["text"] = "second";
    ok("entry_upsert", {{"entry", with_vector}});
    const auto shown = ok("entry_show", {{"id", kIdA}});
    EXPECT_EQ(shown["embedding"], json::array());
    EXPECT_EQ(shown["embeddingModelVersion"], "");
}

TEST_F(WriteRoad, a_note_moved_to_the_trash_is_forgotten_after_it_left) {
    ok("entry_upsert", {{"entry", entry_json(kIdA, "first")}});
    watch(kIdA);
    EXPECT_EQ(ok("entry_delete", {{"id", kIdA}}), true);
    ASSERT_EQ(ask->seen.size(), 1u);
    EXPECT_EQ(ask->seen[0].hook, "forget_removed");
    // No stored text means the row had left the notebook before the hook ran.
    EXPECT_EQ(ask->seen[0].stored_text, std::nullopt);
    EXPECT_TRUE(ask->seen[0].committed);

    watch(kIdA);
    EXPECT_EQ(ok("entry_delete", {{"id", kIdA}}), false);
    EXPECT_TRUE(ask->seen.empty()) << "nothing left: nothing to forget";
}

TEST_F(WriteRoad, a_note_deleted_for_good_is_forgotten_and_a_missing_one_tells_nothing) {
    ok("entry_upsert", {{"entry", entry_json(kIdA, "first")}});
    EXPECT_EQ(ok("entry_delete", {{"id", kIdA}}), true);
    // The move to the trash has already called the hook once; watching from here leaves only the
    // call made by the final deletion.
    watch(kIdA);
    EXPECT_EQ(ok("deleted_delete_now", {{"id", kIdA}}), "deleted");
    ASSERT_EQ(ask->seen.size(), 1u);
    EXPECT_EQ(ask->seen[0].hook, "forget_removed");
    EXPECT_EQ(ask->seen[0].stored_text, std::nullopt);
    EXPECT_TRUE(ask->seen[0].committed);

    watch(kIdA);
    EXPECT_EQ(ok("deleted_delete_now", {{"id", kIdA}}), "missing");
    EXPECT_TRUE(ask->seen.empty());
}

TEST_F(WriteRoad, an_import_embeds_exactly_the_notes_it_wrote_once_they_landed) {
    auto dialogs = std::make_shared<dialogs::ScriptedDialogs>();
    states.manage<dialogs::FileDialogs>(dialogs);
    ASSERT_TRUE(portable::register_commands(dispatcher));
    const auto document = folder / "notes.quorvane.json";
    const json doc{{"format", "quorvane.notebook"},
                   {"version", 1},
                   {"exportedAt", "2025-03-02T08:30:00.000Z"},
                   {"app", "quorvane"},
                   {"categories", json::array()},
                   {"entries", {entry_json(kIdA, "imported a"), entry_json(kIdB, "imported b")}}};
    // The entries stand in the order a, b, and the expected hooks below follow it.
    quorvane::testing::write_file(document, doc.dump());

    struct Case {
        const char* mode;
        std::vector<std::string> hooks;  // kIdA is in the notebook before each import
        std::vector<std::optional<std::string>> texts;
    } cases[] = {
        // A merge keeps the stored note and writes only the new one.
        {"merge", {std::string("embed_landed ") + kIdB}, {"imported b"}},
        {"replace",
         {std::string("embed_landed ") + kIdA, std::string("embed_landed ") + kIdB},
         {"imported a", "imported b"}},
    };
    for (const auto& c : cases) {
        // Puts the old text back before each import, so "imported a" in the second round can only
        // have come from the file.
        ok("entry_upsert", {{"entry", entry_json(kIdA, "first")}});
        watch(kIdB);
        dialogs->answer(document);
        ok("notebook_import", {{"mode", c.mode}});
        std::vector<std::string> hooks;
        std::vector<std::optional<std::string>> texts;
        for (const auto& seen : ask->seen) {
            hooks.push_back(seen.hook);
            texts.push_back(seen.stored_text);
            EXPECT_TRUE(seen.committed) << c.mode;
        }
        // Comparing whole lists also rules out extra calls, such as a hook for the note that the
        // merge skipped.
        EXPECT_EQ(hooks, c.hooks) << c.mode;
        EXPECT_EQ(texts, c.texts) << c.mode;
    }
}

}  // namespace
}  // namespace quorvane::commands::testing
