/*
 * Checks how merged sync records become rows of the notebook: live entries, trash, conflict rows,
 * categories and the search index. The first tests write single records through materialise,
 * materialise_kept, persist_records and show_merged, then read the rows back. Another asks which
 * records a pending op can no longer rebuild. The two large tests write the same data twice, one
 * write at a time into one database and gathered into another, and compare text dumps of both. The
 * last one drops a gathered write before it is finished and expects nothing stored.
 */
#include "quorvane_sync/engine/materialise.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sync/kept_rows.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "store/held.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;

// The registers are written 95 seconds before "now". A time taken from a record's stamp can
// therefore be told from one taken from the clock argument.
constexpr std::uint64_t kWriteMs = 1'783'762'205'000;
constexpr std::int64_t kNowMs = 1'783'762'300'000;

Timestamp ms_time(std::uint64_t ms) { return Timestamp{std::chrono::milliseconds{static_cast<std::int64_t>(ms)}}; }

// A note with its text in slot 1, created 60 seconds before the write. Tests fill further slots by
// number: 0 is the kind, 3 the due date, 4 the completion and 6 the pin.
RecordMeta note_record(int id, std::string text, Hlc hlc = at_ms(kWriteMs)) {
    auto record = record_of(DocType::note(), id, static_cast<std::int64_t>(kWriteMs - 60'000));
    record.slots[1] = slot(hlc, RegisterValue::text(std::move(text)));
    return record;
}

// Starts each test with the sync tables in place but no engine installed, as these tests call the
// materialise functions directly.
class Materialise : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
    }
    // The star unwraps the result of the read; the optional that remains is empty when no live row
    // has this id. trashed works the same way on the trash.
    std::optional<repository::Entry> live(int id) { return *repository::fetch(conn(), rid(id).uuid()); }
    std::optional<trash::DeletedEntry> trashed(int id) { return *trash::fetch(conn(), rid(id).uuid()); }
    void local_row(const repository::Entry& entry) { ASSERT_TRUE(repository::upsert(conn(), entry)); }
};

TEST_F(Materialise, a_delete_keeps_the_note_in_the_trash_until_a_strictly_newer_write) {
    // Text and delete carry the same stamp, so this is the tie, and the delete wins it.
    auto record = note_record(1, "kept words", at_ms(kWriteMs) + 1);
    record.deleted = stamp_at(at_ms(kWriteMs) + 1);
    // The row has to exist beforehand, as the trash entry is made from it.
    local_row(engine::entry_of(note_record(1, "kept words"), {}));
    ok(engine::materialise(conn(), record, kNowMs));
    EXPECT_FALSE(live(1));  // a write at the delete's own stamp does not revive
    ASSERT_TRUE(trashed(1));
    // The deletion time comes from the delete's stamp, not from kNowMs. The + 1 on the stamp lies
    // below the millisecond, so plain kWriteMs comes out.
    EXPECT_EQ(trashed(1)->deletedAt, static_cast<std::int64_t>(kWriteMs));

    // One step past the delete is enough to revive the note, and it need not be the text: here the
    // pin register does it. The trash row goes at the same time.
    record.slots[6] = slot(at_ms(kWriteMs) + 2, RegisterValue::boolean(true));
    ok(engine::materialise(conn(), record, kNowMs));
    ASSERT_TRUE(live(1));
    EXPECT_TRUE(live(1)->isPinned);
    EXPECT_FALSE(trashed(1));
}

TEST_F(Materialise, a_deleted_note_found_nowhere_still_loses_its_text_conflict_rows) {
    // Note 1 appears as the original in one text row and as the copy in the other, and both must
    // go. The third row has the reason 'shortcut' and is the one left for the count below.
    exec("INSERT INTO \"sync_conflict\" (\"copyID\",\"originalID\",\"createdHLC\") VALUES ('" + uuid_text(5) + "','" +
         uuid_text(1) + "', x'00'), ('" + uuid_text(1) + "','" + uuid_text(6) + "', x'00');"
         "INSERT INTO \"sync_conflict\" VALUES ('" + uuid_text(1) + "-S','" + uuid_text(1) + "', x'00', 'shortcut', '')");
    auto record = note_record(1, "gone");
    record.deleted = stamp_at(at_ms(kWriteMs) + 5);
    ok(engine::materialise(conn(), record, kNowMs));
    // With neither a live row nor a trash row there is no text to keep, so no trash entry is made.
    EXPECT_FALSE(trashed(1));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_conflict\""), 1);
}

// Embedding, model version and source recording are not registers of the record, so they can only
// come from the row already here. Equal text keeps all three. Changed text drops the embedding and
// its version, which described the old words, but keeps the source recording. A note without a row
// starts with none of them.
TEST_F(Materialise, device_local_columns_follow_the_text) {
    auto existing = engine::entry_of(note_record(1, "same"), {});
    existing.embedding = {0.5f, 0.25f};
    existing.embeddingModelVersion = "m1";
    existing.sourceRecordingID = rid(77).uuid();
    local_row(existing);
    auto other = existing;
    other.id = rid(2).uuid();
    other.text = "before";
    local_row(other);

    ok(engine::materialise(conn(), note_record(1, "same"), kNowMs));
    ok(engine::materialise(conn(), note_record(2, "after"), kNowMs));
    ok(engine::materialise(conn(), note_record(3, "new here"), kNowMs));
    EXPECT_EQ(live(1)->embedding, existing.embedding);
    EXPECT_EQ(live(1)->embeddingModelVersion, "m1");
    EXPECT_TRUE(live(2)->embedding.empty());
    EXPECT_EQ(live(2)->embeddingModelVersion, "");
    EXPECT_EQ(live(2)->sourceRecordingID, rid(77).uuid());
    EXPECT_TRUE(live(3)->embedding.empty());
    EXPECT_FALSE(live(3)->sourceRecordingID);
}

// Builds entries straight from records. In the table, completedAt is set for a done to-do and for
// no other kind, while the done flag passes through unchanged. An unknown kind such as 7, or a
// missing one, reads as a plain note.
TEST_F(Materialise, registers_map_onto_entry_columns) {
    const auto due = ms_time(kWriteMs + 86'400'000);
    struct Case {
        const char* what;
        std::optional<std::int64_t> kind;
        CompletionValue completion;
        EntryKind expected_kind;
        std::optional<Timestamp> completed_at;
    };
    // Five milliseconds before the text write, so a completion time given in the record differs
    // from the fallback.
    const auto done_at = ms_time(kWriteMs - 5);
    const Case cases[] = {
        {"a done to-do without a completion time", 2, {true, std::nullopt}, EntryKind::Todo, ms_time(kWriteMs)},
        {"a done to-do with one", 2, {true, done_at}, EntryKind::Todo, done_at},
        {"a done note", 0, {true, done_at}, EntryKind::Note, std::nullopt},
        {"kind 7", 7, {true, std::nullopt}, EntryKind::Note, std::nullopt},
        {"a reminder", 1, {false, done_at}, EntryKind::Reminder, std::nullopt},
        {"no kind", std::nullopt, {false, std::nullopt}, EntryKind::Note, std::nullopt},
    };
    for (const auto& c : cases) {
        auto record = note_record(1, "t");
        // The other slots are stamped 10 ms before the text, which leaves the text as the newest
        // write. The first case expects kWriteMs as its completion time, so the fallback is the
        // record's latest write, not the stamp of the completion slot at kWriteMs - 10.
        if (c.kind) record.slots[0] = slot(at_ms(kWriteMs - 10), RegisterValue::integer(*c.kind));
        record.slots[3] = slot(at_ms(kWriteMs - 10), RegisterValue::due(DueValue{due, true}));
        record.slots[4] = slot(at_ms(kWriteMs - 10), RegisterValue::completion(c.completion));
        record.slots[5] = slot(at_ms(kWriteMs - 10), RegisterValue::text("not an alarm"));
        const auto entry = engine::entry_of(record, {});
        EXPECT_EQ(entry.kind, c.expected_kind) << c.what;
        EXPECT_EQ(entry.completedAt, c.completed_at) << c.what;
        EXPECT_EQ(entry.done, c.completion.done) << c.what;
        EXPECT_EQ(entry.dueDate, due) << c.what;
        EXPECT_TRUE(entry.hasTime) << c.what;
        EXPECT_FALSE(entry.alarmEnabled) << c.what;  // a slot of another kind is missing
        EXPECT_EQ(entry.updatedAt, ms_time(kWriteMs)) << c.what;
        EXPECT_EQ(entry.createdAt, ms_time(kWriteMs - 60'000)) << c.what;
    }
    // Back to registers and again: the columns round-trip.
    auto record = note_record(1, "round");
    // The registers are computed once, before the first pass of the loop, so filling slots inside
    // it does not change what is being walked. Each tag is used directly as the slot index.
    for (const auto& [tag, value] : engine::entry_registers(engine::entry_of(record, {}))) {
        record.slots[tag] = slot(at_ms(kWriteMs), value);
    }
    EXPECT_EQ(engine::entry_registers(engine::entry_of(record, {})).size(), 8u);
    EXPECT_EQ(engine::entry_of(record, {}).text, "round");
}

// Settings have no table of their own rows to fill; they are read back from the saved record by
// register name. Slot 2 comes out as "noteFont", and slots that were never written are left out of
// the list.
TEST_F(Materialise, the_settings_record_is_saved_but_writes_no_row) {
    auto settings = RecordMeta{RecordId::settings_singleton(), std::vector<std::optional<RegisterSlot>>(7),
                               std::nullopt, 0, DocType::settings()};
    settings.slots[2] = slot(at_ms(kWriteMs), RegisterValue::text("serif"));
    EXPECT_TRUE(ok(engine::settings(conn())).empty());
    // The sum is compared before and after instead of against zero, so rows a new notebook may
    // already hold do not matter.
    const auto before = integer("SELECT (SELECT COUNT(*) FROM \"entry\") + (SELECT COUNT(*) FROM \"category\")");
    engine::WorkingSet set{{RecordKey{settings.id, settings.doc}, settings}};
    ok(engine::persist_records(conn(), set, kWriteMs, nullptr, kNowMs));
    EXPECT_EQ(integer("SELECT (SELECT COUNT(*) FROM \"entry\") + (SELECT COUNT(*) FROM \"category\")"), before);
    const auto read = ok(engine::settings(conn()));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].first, "noteFont");
    EXPECT_EQ(read[0].second, RegisterValue::text("serif"));
}

// Note 1 is on the join's keep list, so its row shows the local text while its metadata stores the
// account's record unchanged. Note 2 was marked as kept before the call; it is written normally
// and loses that mark, so afterwards note 1 is the only kept id. The text versions of both records
// are held.
TEST_F(Materialise, persisting_saves_holds_and_honours_the_join_keep_list) {
    const auto account = note_record(1, "account text");
    const auto plain = note_record(2, "plain");
    store::kept::JoinKeep keep;
    auto local = engine::entry_of(note_record(1, "local text"), {});
    keep.insert(rid(1), local, kWriteMs + 1);
    ok(store::kept::keep(conn(), record_of(DocType::note(), 2)));
    engine::WorkingSet set{{RecordKey{account.id, account.doc}, account}, {RecordKey{plain.id, plain.doc}, plain}};
    ok(engine::persist_records(conn(), set, 9'000, &keep, kNowMs));

    EXPECT_EQ(live(1)->text, "local text");
    EXPECT_EQ(live(2)->text, "plain");
    EXPECT_EQ(ok(store::kept::ids(conn())), std::vector<RecordId>{rid(1)});
    EXPECT_EQ(ok(store::meta::load(conn(), DocType::note(), rid(1))), account);
    EXPECT_EQ(ok(store::held::held(conn())).size(), 2u);
}

// The two embeddings differ in length and value, so the result shows which side it came from. Over
// equal text the row's embedding wins while other columns, such as the pin, come from the kept
// entry.
TEST_F(Materialise, a_kept_local_version_takes_this_device_s_columns_only_over_the_same_text) {
    auto on_device = engine::entry_of(note_record(1, "same"), {});
    on_device.embedding = {1.0f};
    on_device.embeddingModelVersion = "device";
    local_row(on_device);
    auto same = engine::entry_of(note_record(1, "same"), {});
    same.embedding = {2.0f, 3.0f};
    same.embeddingModelVersion = "kept";
    same.isPinned = true;
    ok(engine::materialise_kept(conn(), same));
    EXPECT_EQ(live(1)->embedding, on_device.embedding);
    EXPECT_TRUE(live(1)->isPinned);

    auto changed = same;
    changed.text = "changed";
    ok(engine::materialise_kept(conn(), changed));
    // Over different text neither embedding survives: not the row's, and not the one the kept
    // entry brought along.
    EXPECT_TRUE(live(1)->embedding.empty());
    EXPECT_EQ(live(1)->text, "changed");

    auto elsewhere = same;
    elsewhere.id = rid(2).uuid();
    ok(engine::materialise_kept(conn(), elsewhere));  // no row here: its own columns stay
    EXPECT_EQ(live(2)->embedding, same.embedding);
    EXPECT_EQ(live(2)->embeddingModelVersion, "kept");
}

TEST_F(Materialise, show_merged_writes_only_notes_with_metadata) {
    ok(store::meta::save(conn(), note_record(1, "merged")));
    // The note without metadata comes first, so the test also shows that skipping it does not end
    // the loop or fail the call.
    const RecordId notes[] = {rid(2), rid(1)};
    ok(engine::show_merged(conn(), notes, ms_time(kNowMs)));
    EXPECT_EQ(live(1)->text, "merged");
    EXPECT_FALSE(live(2));
}

// The arguments are the new state, the ops still pending and the records as they stood before. An
// op is refused when its record was known before, is missing or deleted in the new state, and had
// registers the op does not write.
TEST(RefusedRecords, a_pending_op_is_refused_only_where_it_cannot_rebuild_a_record_gone_from_the_new_state) {
    auto old_record = note_record(1, "old");
    // Fills a second register. The old record now has kind and text, so an op with the text alone
    // cannot restore it, while one that writes both can.
    old_record.slots[0] = slot(at_ms(1), RegisterValue::integer(0));
    Op text_only{at_ms(kWriteMs) + 30, device(1), rid(1), DocType::note(), false,
                 {RegisterWrite{1, std::nullopt, RegisterValue::text("mine")}}};
    Op everything = text_only;
    everything.writes.push_back(RegisterWrite{0, std::nullopt, RegisterValue::integer(1)});
    // The same id under another document type is another key. No old record matches it, so there
    // is nothing to refuse.
    Op settings_op = text_only;
    settings_op.doc = DocType::settings();

    State gone;
    State deleted;
    auto dead = old_record;
    // The op is stamped + 30 and this delete + 9. Being newer than the delete does not save an op
    // that would bring back only part of the record.
    dead.deleted = stamp_at(at_ms(kWriteMs) + 9);
    deleted.records.emplace(RecordKey{rid(1), DocType::note()}, dead);
    State alive;
    alive.records.emplace(RecordKey{rid(1), DocType::note()}, old_record);
    const std::vector<RecordMeta> old{old_record};
    using Key = std::pair<DocType, RecordId>;
    const std::set<Key> refused{{DocType::note(), rid(1)}};
    EXPECT_EQ(engine::refused_records(deleted, std::vector<Op>{text_only}, old), refused);
    EXPECT_EQ(engine::refused_records(gone, std::vector<Op>{text_only}, old), refused);
    EXPECT_TRUE(engine::refused_records(alive, std::vector<Op>{text_only}, old).empty());
    EXPECT_TRUE(engine::refused_records(gone, std::vector<Op>{everything}, old).empty());
    EXPECT_TRUE(engine::refused_records(gone, std::vector<Op>{settings_op}, old).empty());
    // Without an old record nothing is known to be lost, so the op passes.
    EXPECT_TRUE(engine::refused_records(gone, std::vector<Op>{text_only}, {}).empty());
}

// How one record of the equivalence fixture stands before the write: what
// the notebook holds for its id, and what the record (or a kept entry) says.
enum class Before { SameText, OtherText, TrashOnly, Nothing };
// NoSlots is a record with no registers at all, and DeletedNoSlots adds a delete to that. Kept is
// not a record but an entry that goes through the kept road.
enum class Says { Live, Deleted, DeletedNoSlots, NoSlots, Kept };

struct Shape {
    Before before;
    Says says;
};

// Notes pick a shape by id modulo the 15 listed here, so 45 notes meet each shape three times. The
// order matters too: other choices in the test go by id modulo 5, which lines up with positions 0,
// 5 and 10, so inserting a shape changes which of them get a new kind.
constexpr Shape kShapes[] = {
    {Before::SameText, Says::Live},        {Before::OtherText, Says::Live},    {Before::TrashOnly, Says::Live},
    {Before::Nothing, Says::Live},         {Before::SameText, Says::Deleted},  {Before::OtherText, Says::Deleted},
    {Before::TrashOnly, Says::Deleted},    {Before::Nothing, Says::Deleted},   {Before::SameText, Says::DeletedNoSlots},
    {Before::TrashOnly, Says::DeletedNoSlots}, {Before::SameText, Says::NoSlots}, {Before::Nothing, Says::NoSlots},
    {Before::SameText, Says::Kept},        {Before::OtherText, Says::Kept},    {Before::Nothing, Says::Kept},
};

// Gives each note words the searches below can find: words_of(3, false) is "first meadow 3
// lantern" and words_of(4, true) is "changed river 4 harbour". The number keeps the texts
// distinct.
std::string words_of(int id, bool later) {
    return (later ? "changed river " : "first meadow ") + std::to_string(id) + (id % 3 == 0 ? " lantern" : " harbour");
}

// Every row the write may touch, as text, in id order (rowids aside: they
// are the notebook's own keys, not what it holds).
std::string notebook_dump(quorvane_storage::Connection& conn) {
    std::string out;
    // quote() turns NULL into the word NULL and blobs into hex. Without it one NULL column would
    // make the whole joined row NULL, and group_concat would skip that row silently.
    for (const char* sql :
         {"SELECT group_concat(quote(id)||quote(kind)||quote(text)||quote(categoryID)||quote(dueDate)||quote(done)||"
          "quote(createdAt)||quote(updatedAt)||quote(embedding)||quote(embeddingModelVersion)||quote(embeddingDim)||"
          "quote(hasTime)||quote(isPinned)||quote(isLocked)||quote(sourceRecordingID)||quote(alarmEnabled)||"
          "quote(alarmDate)||quote(completedAt), char(10)) FROM (SELECT * FROM entry ORDER BY id)",
          "SELECT group_concat(quote(id)||quote(text)||quote(embedding)||quote(sourceRecordingID)||quote(deletedAt)||"
          "quote(updatedAt), char(10)) FROM (SELECT * FROM deleted_entry ORDER BY id)",
          "SELECT group_concat(quote(copyID)||quote(originalID)||quote(reason), char(10)) FROM "
          "(SELECT * FROM sync_conflict ORDER BY copyID)",
          "SELECT group_concat(quote(id)||quote(name)||quote(shortcut)||quote(sortOrder), char(10)) FROM "
          "(SELECT * FROM category ORDER BY id)"}) {
        auto stmt = quorvane_storage::Statement::prepare(conn, sql);
        // A failure becomes the text of the dump. Two equal failures would compare equal, which is
        // why the callers also check that the dump has a plausible length.
        if (!stmt || !stmt->step().value_or(false)) return "error: " + std::string(sql);
        // group_concat over an empty table yields NULL, which becomes an empty section here, not
        // an error.
        out += stmt->row().optional_text(0).value_or(std::nullopt).value_or("") + "\n--\n";
    }
    // The ids are listed in the order the search returns them, so a difference in ranking shows up
    // as well as a missing hit. The limit is far above the largest notebook used here.
    for (const char* query : {"meadow", "river", "lantern", "harbour", "changed river"}) {
        auto found = repository::search(conn, query, 100000);
        out += query;
        out += ':';
        if (!found) return "search failed: " + found.error().to_string();
        for (const auto& entry : *found) out += ' ' + entry.id.text();
        out += '\n';
    }
    return out;
}

// The same records written into two copies of one notebook, one by one
// through materialise and materialise_kept and all at once through
// NotebookWrites, leave the same rows, trash, conflicts, categories and
// search answers, and an index that passes its own check, whether a note
// keeps its place in the indexes or moves: a few dozen notes
// and a few hundred (the small road: one statement of rows, then several)
// and some thousands of new ones (the bulk road).
TEST_F(Materialise, notebook_writes_leave_what_writing_each_record_in_turn_leaves) {
    for (const int notes : {45, 300, 5400}) {
        SCOPED_TRACE(notes);
        std::vector<std::unique_ptr<quorvane_storage::Connection>> copies;
        // The file names start with the note count because all three rounds share one folder. The
        // first copy gets the writes in turn, the second all at once.
        for (const char* name : {"one.db", "many.db"}) {
            auto opened = quorvane_storage::setup::open((folder() / (std::to_string(notes) + name)).string(),
                                                        quorvane_storage::setup::Role::Writer);
            ASSERT_TRUE(opened) << opened.error().to_string();
            copies.push_back(std::make_unique<quorvane_storage::Connection>(std::move(*opened)));
            ok(store::schema::create(*copies.back()));
        }
        std::vector<RecordMeta> records;
        std::vector<std::pair<bool, repository::Entry>> writes;  // (kept, entry) in key order
        for (int id = 1; id <= notes; ++id) {
            // Past the mixed ones, new notes: enough rows change the notebook
            // for the bulk road to set its indexes aside.
            const Shape shape = id <= 900 ? kShapes[static_cast<std::size_t>(id) % std::size(kShapes)]
                                          : Shape{Before::Nothing, Says::Live};
            // What the notebook holds beforehand. The text differs from the incoming one only for
            // OtherText, and the id inside the embedding would expose columns swapped between
            // notes.
            auto stored = engine::entry_of(note_record(id, words_of(id, shape.before == Before::OtherText)), {});
            stored.embedding = {0.5f, static_cast<float>(id)};
            stored.embeddingModelVersion = "m1";
            // The offsets 100000 and 200000 keep recording and conflict ids clear of the note ids,
            // which end at 5400.
            stored.sourceRecordingID = rid(100000 + id).uuid();
            for (auto& copy : copies) {
                if (shape.before == Before::SameText || shape.before == Before::OtherText) {
                    ASSERT_TRUE(repository::upsert(*copy, stored));
                } else if (shape.before == Before::TrashOnly) {
                    ASSERT_TRUE(trash::put(*copy, trash::DeletedEntry{stored, kNowMs - 5'000}, kNowMs));
                }
                // Gives every seventh note a conflict row naming it as the original, so the dumps
                // also compare which of these rows a delete clears away.
                if (id % 7 == 0) {
                    ASSERT_TRUE(copy->execute_batch("INSERT INTO sync_conflict (copyID, originalID, createdHLC) VALUES ('" +
                                                    uuid_text(200000 + id) + "','" + uuid_text(id) + "', x'00')"));
                }
            }
            if (shape.says == Says::Kept) {
                auto kept = engine::entry_of(note_record(id, words_of(id, false)), {});
                // One number against the two stored earlier: the dump shows whether a kept entry's
                // own embedding or the row's was used.
                kept.embedding = {9.0f};
                kept.isPinned = true;
                writes.emplace_back(true, std::move(kept));
                continue;
            }
            auto record = note_record(id, words_of(id, false));
            record.slots[6] = slot(at_ms(kWriteMs), RegisterValue::boolean(id % 2 == 0));
            // Some notes move in the notebook's order: another kind.
            if (id % 5 == 0) record.slots[0] = slot(at_ms(kWriteMs), RegisterValue::integer(2));
            if (shape.says == Says::NoSlots || shape.says == Says::DeletedNoSlots) {
                // Swaps in a bare record and drops the pin and kind set above. The delete stamp
                // has to be set after this step, or it would be lost with the old record.
                record = record_of(DocType::note(), id, static_cast<std::int64_t>(kWriteMs - 60'000));
            }
            if (shape.says == Says::Deleted || shape.says == Says::DeletedNoSlots) {
                // Later than all registers of the record, which are stamped at kWriteMs, so the
                // delete holds.
                record.deleted = stamp_at(at_ms(kWriteMs) + 9);
            }
            records.push_back(std::move(record));
        }
        // Takes the id after the last note, so it clashes with none, and puts a second document
        // type into the same batch.
        auto category = record_of(DocType::category(), notes + 1);
        category.slots[0] = slot(at_ms(kWriteMs), RegisterValue::text("Errands"));
        category.slots[1] = slot(at_ms(kWriteMs), RegisterValue::text("e"));
        records.push_back(category);

        auto one_by_one = quorvane_storage::write(*copies[0], [&](quorvane_storage::Connection& c) -> quorvane_sync::SyncResult<void> {
            std::size_t next_record = 0;
            // Kept entries go first and records after them, in the same order as the gathered run
            // below.
            for (const auto& [kept, entry] : writes) {
                (void)kept;
                QV_TRY_VOID(engine::materialise_kept(c, entry));
            }
            for (; next_record < records.size(); ++next_record)
                QV_TRY_VOID(engine::materialise(c, records[next_record], kNowMs));
            return {};
        });
        ASSERT_TRUE(one_by_one) << one_by_one.error().debug();
        auto at_once = quorvane_storage::write(*copies[1], [&](quorvane_storage::Connection& c) -> quorvane_sync::SyncResult<void> {
            // begin is told how many writes will follow, kept entries and records together. finish
            // must be called at the end, as notes may still be waiting until then.
            auto many = QV_TRY(engine::NotebookWrites::begin(c, kNowMs, records.size() + writes.size()));
            for (const auto& [kept, entry] : writes) QV_TRY_VOID(many.add_kept(entry));
            for (const auto& record : records) QV_TRY_VOID(many.add(record));
            return many.finish();
        });
        ASSERT_TRUE(at_once) << at_once.error().debug();

        const std::string expected = notebook_dump(*copies[0]);
        // At least 40 characters a note, for example more than 1800 for 45 notes, so a short error
        // text cannot pass as two equal dumps.
        EXPECT_GT(expected.size(), static_cast<std::size_t>(notes) * 40);
        EXPECT_EQ(notebook_dump(*copies[1]), expected);
        for (auto& copy : copies) {
            // The search index's own check command. It fails the statement when the index is
            // inconsistent, and rank 1 extends the check to the content table if the index keeps
            // its text outside itself.
            EXPECT_TRUE(copy->execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
        }
    }
}

// The same saves, one mutation each way: each note's row written with its
// save, and the rows gathered and written together (the staged road for a
// few dozen notes, the bulk road for some thousands). A second save of a
// gathered note and a delete among the saves write what waits first. Rows,
// trash, search answers, metadata and queued ops come out the same, and the
// index passes its own check.
TEST_F(Materialise, gathered_note_rows_leave_what_each_save_in_turn_leaves) {
    const Timestamp now = ms_time(static_cast<std::uint64_t>(kNowMs));
    // Either a third of the notes are there before, to be written over, or
    // none is, and the gathered rows are added as new ones; a join's keep
    // list may name some of the new ones.
    for (const auto& [notes, fresh, kept] : {std::tuple{45, false, false}, std::tuple{5400, false, false},
                                             std::tuple{5400, true, false}, std::tuple{5400, true, true}}) {
        SCOPED_TRACE(std::to_string(notes) + (fresh ? " new" : " over a third") + (kept ? ", some kept" : ""));
        std::vector<std::string> dumps;
        // The first pass writes row by row and gives dumps[0]; the second gathers and gives
        // dumps[1].
        for (const bool gather : {false, true}) {
            auto opened = quorvane_storage::setup::open(
                (folder() / (std::to_string(notes) + (fresh ? "new" : "") + (kept ? "kept" : "") +
                             (gather ? "gathered.db" : "each.db")))
                    .string(),
                quorvane_storage::setup::Role::Writer);
            ASSERT_TRUE(opened) << opened.error().to_string();
            auto& c = *opened;
            ok(store::schema::create(c));
            // Both runs use the same device and the same now. The dump includes the queued ops'
            // ids, bodies and times byte for byte, so any difference in these inputs would show as
            // a mismatch.
            auto sync = ok(engine::Engine::install_with(c, device(1).text(), std::make_shared<backup::SessionCell>()));
            const auto entry = [&](int id, bool later) {
                auto e = repository::Entry::make(rid(id).uuid(), words_of(id, later), ms_time(kWriteMs));
                e.isPinned = id % 4 == 0;
                return e;
            };
            ok(sync.mutate(c, now, [&](engine::Mutation& m) -> quorvane_sync::SyncResult<void> {
                // Stores the first third with the earlier words: ids 1 to 15 of 45, or 1 to 1800
                // of 5400. A fresh run stores none.
                for (int id = 1; id <= (fresh ? 0 : notes / 3); ++id) QV_TRY(m.save_entry(entry(id, false)));
                return {};
            }));
            if (kept) {
                // Marked before the mutation, so the saves of notes 7 and 2000 meet marks that
                // already exist. What remains of them enters the dump as the kept count.
                for (const int id : {7, 2000}) ASSERT_TRUE(quorvane_storage::sync_kept_rows::keep(c, rid(id).text()));
            }
            ok(sync.mutate(c, now, [&](engine::Mutation& m) -> quorvane_sync::SyncResult<void> {
                // Has to come before the first save. The second argument announces that all rows
                // are new, which holds only because the fresh runs stored nothing above.
                if (gather) m.gather_note_rows(static_cast<std::size_t>(notes), fresh);
                for (int id = 1; id <= notes; ++id) {
                    // Even ids get the changed words and odd ids the earlier ones, so among the
                    // notes already stored some change their text and others are saved with the
                    // same words.
                    QV_TRY(m.save_entry(entry(id, id % 2 == 0)));
                    // Note 3 was first saved with the earlier words and is saved again with the
                    // changed ones while it may still be waiting. In the runs over a third this
                    // falls at id 9 and the delete of note 6 at id 12, with more saves after them.
                    // In the fresh runs both follow the last note, once the whole batch has been
                    // gathered.
                    if (id == (fresh ? notes : 9)) QV_TRY(m.save_entry(entry(3, true)));
                    if (id == (fresh ? notes : 12)) QV_TRY(m.delete_entry(rid(6).uuid()));
                }
                return {};
            }));
            std::string dump = notebook_dump(c);
            auto meta = quorvane_storage::Statement::prepare(
                c, "SELECT group_concat(quote(docType)||quote(recordID)||quote(createdMS)||quote(deletedStamp)||"
                   "quote(versions), char(10)) FROM (SELECT * FROM sync_record_meta ORDER BY docType, recordID)");
            // An aggregate without GROUP BY returns one row even for an empty table, so a missing
            // row here means an error.
            ASSERT_TRUE(meta && meta->step().value_or(false));
            dump += meta->row().optional_text(0).value_or(std::nullopt).value_or("");
            dump += "\nqueued " + std::to_string(ok(store::outbox::len(c)));
            dump += "\nkept " + std::to_string(ok(store::kept::count(c)));
            // The queued ops in queue order, and the held text versions.
            for (const char* rows : {"SELECT group_concat(seq||hex(opID)||hex(body)||enqueuedAt, char(10)) FROM "
                                     "(SELECT * FROM sync_outbox ORDER BY seq)",
                                     "SELECT group_concat(recordID||hex(hlc)||heldAtMS, char(10)) FROM "
                                     "(SELECT * FROM sync_text_held ORDER BY recordID, hlc)"}) {
                auto listed = quorvane_storage::Statement::prepare(c, rows);
                ASSERT_TRUE(listed && listed->step().value_or(false)) << rows;
                dump += "\n" + listed->row().optional_text(0).value_or(std::nullopt).value_or("");
            }
            // The count per document type of rows that have no sync metadata yet must also come
            // out the same by either road.
            auto unseeded = quorvane_storage::Statement::prepare(
                c, "SELECT group_concat(docType||':'||rows) FROM (SELECT * FROM sync_unseeded ORDER BY docType)");
            ASSERT_TRUE(unseeded && unseeded->step().value_or(false));
            dump += "\nwithout metadata " + unseeded->row().optional_text(0).value_or(std::nullopt).value_or("");
            EXPECT_TRUE(c.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
            dumps.push_back(std::move(dump));
        }
        EXPECT_GT(dumps[0].size(), static_cast<std::size_t>(notes) * 40);
        EXPECT_EQ(dumps[1], dumps[0]);
    }
}

// A write let go with notes still waiting rolls its transaction back, so
// that a COMMIT after it fails rather than storing a notebook without them.
TEST_F(Materialise, notebook_writes_let_go_before_finishing_store_nothing) {
    // Opened by hand, so the test itself can see whether the transaction is still there after the
    // writer is gone.
    exec("BEGIN IMMEDIATE");
    {
        auto many = ok(engine::NotebookWrites::begin(conn(), kNowMs, 1));
        // finish is not called, so the note is still waiting when the scope ends and the writer is
        // destroyed.
        ok(many.add(note_record(1, "waiting")));
    }
    // SQLite refuses a COMMIT when no transaction is open, so this failure shows that the rollback
    // has already happened.
    EXPECT_FALSE(conn().execute_batch("COMMIT"));
    EXPECT_FALSE(live(1));
}

}  // namespace
}  // namespace quorvane_sync::testing
