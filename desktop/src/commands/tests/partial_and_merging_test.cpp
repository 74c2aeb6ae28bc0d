/*
 * Checks the two ways a client changes a stored entry: a patch of named fields, and a merging save
 * that compares the editor's starting version, its result and the row as stored now. Most tests
 * send commands to a real notebook and then read the row back, so the reply and the stored state
 * are both checked. Helpers for the copy's id and for trimming trailing empty lines are tested
 * directly. The last fixture repeats the conflict with the sync engine installed, where the copy's
 * id and the outgoing write come from the engine.
 */
#include <quorvane_sync/sync.hpp>

#include "commands/save_merging/save_merging.hpp"
#include "commands/tests/notebook_fixture.hpp"
#include "state/identity_installer.hpp"

namespace quorvane::commands::testing {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class PartialUpdate : public NotebookTest {
protected:
    void SetUp() override {
        NotebookTest::SetUp();
        json todo = entry_json(kIdA, "water plants", "2025-03-01T08:00:00.000Z");
        todo["kind"] = "todo";
        todo["dueDate"] = "2025-03-02T09:00:00.000Z";
        ok("entry_upsert", {{"entry", todo}});
    }
};

// The null arrives as a successful reply, since ok() fails the test on an error. Reading the id
// again shows that the patch did not create a row.
TEST_F(PartialUpdate, an_unknown_id_answers_null_and_writes_nothing) {
    EXPECT_TRUE(ok("entry_update_if_exists", {{"id", kIdB}, {"patch", {{"text", "x"}}}}).is_null());
    EXPECT_TRUE(ok("entry_show", {{"id", kIdB}}).is_null());
}

TEST_F(PartialUpdate, a_patch_changes_only_what_it_names_over_the_row_as_stored_now) {
    // Whole dumps are compared from here on, so a change in any field, even one the test does not
    // name, would fail it.
    const auto before = ok("entry_show", {{"id", kIdA}});
    // "id" is never patched, whatever it names.
    EXPECT_EQ(ok("entry_update_if_exists", {{"id", kIdA}, {"patch", {{"id", kIdB}}}}).dump(), before.dump());
    EXPECT_TRUE(ok("entry_show", {{"id", kIdB}}).is_null());

    // Another writer marks it done; a pin from a stale page keeps that.
    ok("entry_update_if_exists", {{"id", kIdA}, {"patch", {{"done", true}}}});
    // This patch does not mention "done", so the value written just before must come from the
    // stored row. The unrecognised key is ignored and does not refuse the patch.
    const auto pinned = ok("entry_update_if_exists", {{"id", kIdA}, {"patch", {{"isPinned", true}, {"unknown", 1}}}});
    EXPECT_EQ(pinned["done"], true);
    EXPECT_EQ(pinned["isPinned"], true);
    EXPECT_EQ(pinned["updatedAt"], before["updatedAt"]);
    EXPECT_EQ(ok("entry_show", {{"id", kIdA}}).dump(), pinned.dump());

    // An explicit null clears the field, whereas leaving the key out keeps it. The reader
    // therefore has to tell a null from an absent key.
    const auto cleared = ok("entry_update_if_exists", {{"id", kIdA}, {"patch", {{"dueDate", nullptr}}}});
    EXPECT_TRUE(cleared["dueDate"].is_null());
    EXPECT_TRUE(ok("entry_show", {{"id", kIdA}})["dueDate"].is_null());
}

TEST_F(PartialUpdate, a_patch_that_does_not_read_changes_nothing) {
    const auto before = ok("entry_show", {{"id", kIdA}});
    // Two kinds of failure are covered: a value of the wrong JSON type is reported as "storage",
    // while a string that has the right type but is no date is an "invalidArgument" naming the
    // field. A null clears dueDate but is refused for "done".
    struct Case {
        json patch;
        const char* kind;
        const char* message_start;
    } cases[] = {
        {{{"done", nullptr}}, "storage", "storage: a note's change didn't read: invalid type: null"},
        {{{"text", 7}}, "storage", "storage: a note's change didn't read: "},
        {{{"dueDate", "tomorrow"}}, "invalidArgument", "invalid entry.dueDate: \"tomorrow\" is not RFC 3339"},
    };
    for (const auto& c : cases) {
        auto sent = send("entry_update_if_exists", {{"id", kIdA}, {"patch", c.patch}});
        EXPECT_FALSE(sent.ok) << c.patch.dump();
        EXPECT_EQ(sent.value["kind"], c.kind);
        // Only the start of the message is fixed, because the rest may carry the JSON library's
        // own wording.
        EXPECT_EQ(sent.value["message"].get<std::string>().rfind(c.message_start, 0), 0u) << sent.value.dump();
    }
    // One comparison after the loop covers all the cases, as a write by any of them would remain
    // in the row.
    EXPECT_EQ(ok("entry_show", {{"id", kIdA}}).dump(), before.dump());
    // The braces build the JSON array [1,2], so here the patch itself has the wrong shape and not
    // one of its fields.
    EXPECT_FALSE(send("entry_update_if_exists", {{"id", kIdA}, {"patch", {1, 2}}}).ok);
}

// The function receives nothing but the stored entry, so saving again over the same version gives
// the same id and cannot pile up copies. The time is 2025-03-01T08:30:00Z, which makes this the
// same version that MergingSave stores, and that test expects the same id from the command.
TEST(ConflictCopy, id_depends_only_on_the_stored_version) {
    auto stored = quorvane_storage::repository::Entry::make(
        *quorvane_storage::domain::Uuid::parse(kIdA), "Buy milk",
        quorvane_storage::domain::Timestamp(std::chrono::milliseconds(1740817800000)));
    EXPECT_EQ(save_merging::conflict_copy_id(stored).text(), "B49C5BAE-519D-584B-9DC6-0D2E6C6088F9");
}

// A line counts as empty when no plain text is left in it, so a bare list dash and an empty
// underline tag go as well as blanks. The line break after the last kept line goes too, while
// empty lines before or between text stay.
TEST(TrimmingTrailingEmptyBlocks, drops_only_trailing_lines_without_plain_text) {
    EXPECT_EQ(save_merging::trimming_trailing_empty_blocks("Plan\n\n  \n- \n<u></u>\n"), "Plan");
    EXPECT_EQ(save_merging::trimming_trailing_empty_blocks("\n\nPlan\n\nmore"), "\n\nPlan\n\nmore");
    EXPECT_EQ(save_merging::trimming_trailing_empty_blocks("\n \n"), "");
}

TEST(TrimmingTrailingEmptyBlocks, keeps_everything_up_to_the_last_line_with_plain_text) {
    struct Case {
        const char* text;
        const char* kept;
    };
    // In "a\n\tb\n\t" the last line holds only a tab and is dropped, but the tab before b stays
    // because its line has text. Kept lines are not trimmed themselves.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"Plan", "Plan"},
        {"Plan\n", "Plan"},
        {"Plan\r\n\r\n", "Plan\r"},  // only the line break splits lines
        {"a\n\tb\n\t", "a\n\tb"},
        {"\n\nPlan", "\n\nPlan"},
    };
    for (const auto& c : cases) {
        // PrintToString shows tabs and line breaks in escaped form, so a failing case can be told
        // from its neighbours.
        EXPECT_EQ(save_merging::trimming_trailing_empty_blocks(c.text), c.kept) << ::testing::PrintToString(c.text);
    }
}

class MergingSave : public NotebookTest {
protected:
    // Builds a fresh value on each call, so a test can alter one as the base and another as the
    // modified version without touching what was stored.
    json stored_note() { return entry_json(kIdA, "Buy milk", "2025-03-01T08:30:00.000Z"); }
    void SetUp() override {
        NotebookTest::SetUp();
        ok("entry_upsert", {{"entry", stored_note()}});
    }
};

// Three different texts meet: the editor started from "Buy", the row holds "Buy milk" and the
// editor saves "Buy bread". The editor's text wins the note, and the stored text survives only in
// the copy.
TEST_F(MergingSave, both_sides_changing_the_text_keep_the_stored_text_in_one_conflict_copy) {
    json base = stored_note();
    base["text"] = "Buy";
    json modified = stored_note();
    modified["text"] = "Buy bread";
    const auto saved = ok("entry_save_merging", {{"modified", modified}, {"base", base}});
    // The reply is parsed as ordered JSON, so this checks the order of the keys as well as their
    // names.
    std::vector<std::string> keys;
    for (auto it = saved.begin(); it != saved.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"note", "copy", "displacedAt"}));
    EXPECT_EQ(saved["note"]["text"], "Buy bread");
    EXPECT_EQ(saved["copy"]["id"], "B49C5BAE-519D-584B-9DC6-0D2E6C6088F9");
    EXPECT_EQ(saved["copy"]["text"], "Buy milk");
    // This is the time the displaced row carried, not the time of the save.
    EXPECT_EQ(saved["displacedAt"], "2025-03-01T08:30:00.000Z");
    EXPECT_EQ(ok("entry_show", {{"id", "B49C5BAE-519D-584B-9DC6-0D2E6C6088F9"}})["text"], "Buy milk");

    // The same save again finds its own text stored: no second copy.
    const auto again = ok("entry_save_merging", {{"modified", modified}, {"base", base}});
    // The base still says "Buy", so both sides still differ from it, but they now agree on "Buy
    // bread" and nothing is displaced.
    EXPECT_TRUE(again["copy"].is_null());
    EXPECT_TRUE(again["displacedAt"].is_null());
    // Counts rows in the table itself, so a second copy would show even if no reply mentioned it.
    // The two are the note and its copy.
    const auto count = notebook->with_conn([](quorvane_storage::Connection& conn) {
        auto stmt = quorvane_storage::Statement::prepare(conn, "SELECT COUNT(*) FROM \"entry\"");
        (void)stmt->step();
        return *stmt->row().integer(0);
    });
    EXPECT_EQ(count, 2);
}

TEST_F(MergingSave, the_conflict_copy_keeps_every_field_of_the_displaced_version_but_the_lock) {
    // Sets every compared field to a value the plain note did not have, so one that the copy
    // failed to carry over would show as a difference.
    ok("entry_update_if_exists", {{"id", kIdA}, {"patch", {{"kind", "todo"}, {"categoryId", kIdC},
                                                           {"dueDate", "2025-04-01T10:00:00.000Z"}, {"hasTime", true},
                                                           {"done", true}, {"completedAt", "2025-03-01T09:00:00.000Z"},
                                                           {"alarmEnabled", true}, {"alarmDate", "2025-04-01T09:30:00.000Z"},
                                                           {"isPinned", true}, {"isLocked", true}}}});
    const auto stored = ok("entry_show", {{"id", kIdA}});
    // Base and modified both start from the stored row and differ from it only in text, which
    // keeps the other fields out of the conflict.
    json base = stored;
    base["text"] = "Buy";
    json modified = stored;
    modified["text"] = "Buy bread";
    const auto saved = ok("entry_save_merging", {{"modified", modified}, {"base", base}});
    ASSERT_FALSE(saved["copy"].is_null());
    const auto copy = ok("entry_show", {{"id", saved["copy"]["id"]}});
    EXPECT_EQ(copy["text"], "Buy milk");
    for (const char* field : {"kind", "categoryId", "dueDate", "hasTime", "done", "completedAt", "alarmEnabled",
                              "alarmDate", "isPinned"}) {
        EXPECT_EQ(copy[field], stored[field]) << field;
    }
    EXPECT_EQ(copy["isLocked"], false) << "the copy is offered for deletion";
}

// Base and modified are both the old plain note and differ only in the due date and time, so just
// those are written. Their outdated kind, done and pin values match each other, count as
// unchanged, and must not undo what the row gained meanwhile.
TEST_F(MergingSave, only_the_groups_the_editor_changed_are_taken_from_it) {
    // Meanwhile the stored row became done and pinned elsewhere.
    ok("entry_update_if_exists", {{"id", kIdA}, {"patch", {{"kind", "todo"}, {"done", true}, {"isPinned", true}}}});
    json base = stored_note();
    json modified = stored_note();
    modified["dueDate"] = "2025-04-01T10:00:00Z";
    modified["hasTime"] = true;
    const auto saved = ok("entry_save_merging", {{"modified", modified}, {"base", base}});
    // The date was sent without milliseconds and comes back with them, because the reply uses the
    // notebook's own form.
    EXPECT_EQ(saved["note"]["dueDate"], "2025-04-01T10:00:00.000Z");
    EXPECT_EQ(saved["note"]["kind"], "todo");
    EXPECT_EQ(saved["note"]["done"], true);
    EXPECT_EQ(saved["note"]["isPinned"], true);
    EXPECT_EQ(saved["note"]["text"], "Buy milk");
    // The editor left the text alone, so there is no text conflict and nothing to copy.
    EXPECT_TRUE(saved["copy"].is_null());
    EXPECT_EQ(saved["note"]["embedding"], json::array());
}

TEST_F(MergingSave, refuses_a_base_of_another_entry_and_answers_null_for_a_deleted_entry) {
    json base = stored_note();
    // The base must be an earlier version of the same entry; comparing against another entry's
    // fields would give meaningless differences.
    base["id"] = kIdB;
    auto refused = send("entry_save_merging", {{"modified", stored_note()}, {"base", base}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["message"].get<std::string>().rfind("invalid base.id: ", 0), 0u);

    ok("entry_delete", {{"id", kIdA}});
    json modified = stored_note();
    modified["text"] = "changed";
    // A deleted entry answers null as a success, and the read that follows shows that the save did
    // not bring the entry back, even with changed text.
    EXPECT_TRUE(ok("entry_save_merging", {{"modified", modified}, {"base", stored_note()}}).is_null());
    EXPECT_TRUE(ok("entry_show", {{"id", kIdA}}).is_null());
}

// With sync installed, the stored text a save displaces is kept by the
// engine's own merge: the copy id every device derives from the displaced
// write, its conflict mark, and a text write that every device reads as
// concurrent with the displaced one.
class MergingSaveSynced : public MergingSave {
protected:
    // Calls the notebook's SetUp and skips MergingSave's, which would store the note before the
    // engine exists. The engine must be installed first so that the note gets the sync row that
    // arrives() loads.
    void SetUp() override {
        NotebookTest::SetUp();
        state::IdentityInstaller installer("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
        ASSERT_TRUE(notebook->with_engine_slot(
            [&](sync::EngineSlot& slot, state::Connection& w) { return notebook->install_on_slot(slot, w, installer); }));
        ok("entry_upsert", {{"entry", stored_note()}});
    }
    // Another device's text, written on the stored one, arrives.
    quorvane_sync::Stamp arrives(const std::string& text) {
        const auto id = *quorvane_sync::RecordId::parse(kIdA);
        // Loading the row's sync state and applying the new write happen inside one engine slot
        // call, on the same connection. The checks here are EXPECT because ASSERT cannot leave a
        // lambda that returns a value.
        return notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
            auto meta = quorvane_sync::store::meta::load(conn, quorvane_sync::DocType::note(), id);
            EXPECT_TRUE(meta && *meta);
            // Slot 1 holds the text, the same number used as the tag of the write below. Its stamp
            // tells which write the row's current text came from.
            const auto on = (**meta).slots[1]->stamp.hlc;
            // The write names the current text's stamp as its base and carries a later one, so the
            // engine takes it as a plain successor and replaces the text without a conflict. The
            // shift leaves the low 16 bits of the stamp unchanged. kIdC serves as the other
            // device's id.
            const quorvane_sync::Op op{on + (std::uint64_t{60'000} << 16), *quorvane_sync::DeviceId::parse(kIdC), id,
                                       quorvane_sync::DocType::note(), false,
                                       {quorvane_sync::RegisterWrite{1, on, quorvane_sync::RegisterValue::text(text)}}};
            auto applied = slot->apply_reaching(
                conn,
                std::chrono::time_point_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now()),
                std::span<const quorvane_sync::Op>(&op, 1), std::nullopt, std::nullopt);
            EXPECT_TRUE(applied);
            // The caller needs this stamp to work out the id that the copy of this text must have.
            return op.stamp();
        });
    }
};

// The row holds "Buy oat milk" by the time of the save, but the editor's base is still "Buy milk".
// The typed "Buy bread" would silently replace a text the editor never had, so that text must end
// up in a copy.
TEST_F(MergingSaveSynced, a_text_typed_over_one_never_shown_keeps_it_as_the_engines_copy) {
    const auto theirs = arrives("Buy oat milk");
    json modified = stored_note();
    modified["text"] = "Buy bread";
    const auto saved = ok("entry_save_merging", {{"modified", modified}, {"base", stored_note()}});
    EXPECT_EQ(saved["note"]["text"], "Buy bread");
    ASSERT_FALSE(saved["copy"].is_null());
    // With the engine the id is derived from the note's id and the stamp of the displaced write,
    // so a device that knows that write can compute the same id without asking.
    const auto copy_id = quorvane_sync::derive_copy_id(*quorvane_sync::RecordId::parse(kIdA), theirs);
    EXPECT_EQ(saved["copy"]["id"], copy_id.text());
    EXPECT_EQ(saved["copy"]["text"], "Buy oat milk");
    EXPECT_FALSE(saved["displacedAt"].is_null());
    EXPECT_EQ(ok("entry_show", {{"id", copy_id.text()}})["text"], "Buy oat milk");

    const auto marks = notebook->with_conn([](state::Connection& c) { return quorvane_sync::engine::conflicts(c); });
    ASSERT_TRUE(marks);
    // Exactly one mark may exist, and it must point at the copy the save returned.
    ASSERT_EQ(marks->size(), 1u);
    EXPECT_EQ((*marks)[0].copy.text(), copy_id.text());
    // The note's text write rests on the version the displaced text replaced:
    // another device's merge keeps the same copy.
    const auto waiting = notebook->with_conn([](state::Connection& c) { return quorvane_sync::store::outbox::pending(c, 10); });
    ASSERT_TRUE(waiting);
    // The base check sits inside nested filters and would pass unnoticed if no write matched; this
    // flag makes a missing text write fail the test.
    bool text_sent = false;
    for (const auto& pending : *waiting) {
        // The outbox may also hold writes for other records, such as the copy, and those are
        // skipped.
        if (pending.op.record.text() != kIdA) continue;
        for (const auto& write : pending.op.writes) {
            if (write.tag != 1 || write.value != quorvane_sync::RegisterValue::text("Buy bread")) continue;
            text_sent = true;
            // A base equal to the arrived stamp would claim that "Buy bread" was typed over "Buy
            // oat milk" knowingly, and another device would then drop that text without keeping a
            // copy.
            EXPECT_NE(write.base, std::optional<quorvane_sync::Hlc>(theirs.hlc));
        }
    }
    EXPECT_TRUE(text_sent);

    // The same save again finds its own text: no second copy.
    const auto again = ok("entry_save_merging", {{"modified", modified}, {"base", stored_note()}});
    // The row already holds "Buy bread", so the repeated save displaces nothing, although its base
    // is still the old text.
    EXPECT_TRUE(again["copy"].is_null());
    const auto count = notebook->with_conn([](quorvane_storage::Connection& conn) {
        auto stmt = quorvane_storage::Statement::prepare(conn, "SELECT COUNT(*) FROM \"entry\"");
        (void)stmt->step();
        return *stmt->row().integer(0);
    });
    EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace quorvane::commands::testing
