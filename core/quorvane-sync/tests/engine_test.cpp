/*
 * Drives the sync engine against a notebook file and checks what one mutation leaves behind: the
 * note or category row, the sync metadata, the op queued in the outbox and the clock, both saved
 * and in memory. The fixture creates the sync schema, installs an engine as device 1 and wraps the
 * engine's mutate call in short helpers. Rows written straight through the repository or trash
 * functions bypass the engine, which is how the tests make notes that sync has never known. Stamps
 * only move forward within a test, so the order of saves and deletes matters to the expected clock
 * values.
 */
#include "quorvane_sync/conflict.hpp"
#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/engine/engine.hpp"

#include <chrono>
#include <limits>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_sync/merge.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;
using engine::Mutation;
using quorvane_storage::domain::Timestamp;

constexpr std::int64_t kEngineNowMs = 1'783'762'300'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 86'400'000;

Timestamp engine_time(std::int64_t ms) { return Timestamp{std::chrono::milliseconds{ms}}; }
const Timestamp kEngineNow = engine_time(kEngineNowMs);

// The default creation time is one minute before kEngineNow, recent enough that a first save at
// that time sends eight registers and no creation time. Tests that need the ninth write pass an
// older time.
repository::Entry note(int id, std::string text, std::int64_t created_ms = kEngineNowMs - 60'000) {
    repository::Entry entry{.id = rid(id).uuid(), .text = std::move(text)};
    entry.createdAt = engine_time(created_ms);
    entry.updatedAt = entry.createdAt;
    return entry;
}

// Gives nothing when the value holds another kind, so a comparison with a number fails as a plain
// mismatch instead of throwing.
std::optional<std::int64_t> int_of(const RegisterValue& value) {
    const auto* v = std::get_if<std::int64_t>(&value.value);
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}

class EngineOnNotebook : public NotebookFile {
protected:
    // The order is fixed: conn() is used right after the base set-up, and the engine can be
    // installed only once the sync tables exist. One test calls this again by hand, so it must
    // build a fresh session and engine each time.
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        session_ = std::make_shared<backup::SessionCell>();
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), session_)));
    }

    // The whole body is one unit of work: what it wrote is undone if it returns an error. The time
    // passed here is the mutation's "now", which lets a test act yesterday without touching a real
    // clock.
    template <class Body>
    auto run(Body&& body, Timestamp at = kEngineNow) {
        return engine_->mutate(conn(), at, std::forward<Body>(body));
    }
    // ok unwraps the engine's result, so an error fails the test, while an empty stamp is a normal
    // answer meaning there was nothing to send.
    std::optional<Stamp> save(const repository::Entry& entry, Timestamp at = kEngineNow) {
        return ok(run([&](Mutation& m) { return m.save_entry(entry); }, at));
    }
    std::optional<Stamp> remove(int id, Timestamp at = kEngineNow) {
        return ok(run([&](Mutation& m) { return m.delete_entry(rid(id).uuid()); }, at));
    }

    // Asks with the largest bound so that it leaves nothing out. Callers index the list by the
    // order of their saves and deletes, and read back() as the latest op.
    std::vector<Op> outbox() {
        std::vector<Op> ops;
        for (auto& pending : ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max()))) {
            ops.push_back(std::move(pending.op));
        }
        return ops;
    }
    // Needs an installed notebook: with the sync_state row gone the loaded cursor is empty and
    // must not be dereferenced.
    Hlc saved_clock() { return ok(store::cursor::load(conn()))->clock; }
    std::optional<RecordMeta> meta(DocType doc, int id) { return ok(store::meta::load(conn(), doc, rid(id))); }
    std::optional<repository::Entry> live(int id) { return *repository::fetch(conn(), rid(id).uuid()); }
    std::optional<trash::DeletedEntry> trashed(int id) { return *trash::fetch(conn(), rid(id).uuid()); }

    // Held by the fixture as well as handed to the engine, so a resumed engine can be checked to
    // carry the very same session.
    std::shared_ptr<backup::SessionCell> session_;
    // Optional because an engine exists only after installing; emplace also replaces the previous
    // one when SetUp runs again.
    std::optional<engine::Engine> engine_;
};

// ---- lifecycle ----

TEST_F(EngineOnNotebook, installs_once_resumes_with_the_saved_clock_and_refuses_the_wrong_standing) {
    // SetUp has already installed device 1, so a second install is refused even under another
    // device's id.
    EXPECT_TRUE(failure(engine::Engine::install_with(conn(), device(2).text(), session_))
                    .is<SyncError::AlreadyInstalled>());

    ASSERT_TRUE(save(note(1, "first words")));
    // The resumed engine gets its device and clock from the file alone; neither is passed in.
    // Equal clocks here show that the save's stamp was stored, not just kept in memory.
    auto resumed = ok(engine::Engine::resume_with(conn(), session_));
    EXPECT_EQ(resumed.clock().device(), device(1));
    EXPECT_EQ(resumed.clock().last(), engine_->clock().last());
    EXPECT_EQ(resumed.clock().last(), saved_clock());
    EXPECT_EQ(resumed.session(), session_);
    EXPECT_FALSE(resumed.last_clock_skew());
    EXPECT_FALSE(resumed.events_unsupported());
    EXPECT_EQ(resumed.join_keep(), nullptr);

    // Without its row in sync_state the file counts as not installed, though the sync tables are
    // still there.
    exec("DELETE FROM \"sync_state\"");
    EXPECT_TRUE(failure(engine::Engine::resume_with(conn(), session_)).is<SyncError::NotInstalled>());

    // The identity table isn't part of what SetUp creates, so the test makes it to mark device 3
    // as retired.
    exec("CREATE TABLE \"backup_sync_identity\" (\"deviceID\" TEXT PRIMARY KEY NOT NULL, \"retired\" INTEGER NOT "
         "NULL DEFAULT 0, \"relayRowForgotten\" INTEGER NOT NULL DEFAULT 0)");
    exec("INSERT INTO \"backup_sync_identity\" (\"deviceID\",\"retired\") VALUES ('" + device(3).text() + "',1)");
    EXPECT_TRUE(failure(engine::Engine::install_with(conn(), device(3).text(), session_))
                    .is<SyncError::RetiredSyncIdentity>());
    // The refused install must not leave a cursor behind, or the install of device 4 below would
    // meet an installed notebook.
    EXPECT_FALSE(ok(store::cursor::load(conn())));
    ok(engine::Engine::install_with(conn(), device(4).text(), session_));
}

TEST_F(EngineOnNotebook, the_first_opening_lists_retired_identities_and_a_bound_device_as_announced) {
    // Reads the list sorted by id, so the comparisons below don't depend on the order of
    // insertion.
    auto announced = [&] {
        std::vector<std::string> ids;
        auto stmt = *quorvane_storage::Statement::prepare(
            conn(), "SELECT \"deviceID\" FROM \"backup_announced\" ORDER BY \"deviceID\"");
        while (*stmt.step()) ids.push_back(*stmt.row().text(0));
        return ids;
    };
    // Installing lists no device of its own.
    EXPECT_TRUE(announced().empty());

    // Dropping the table makes the next resume count as the first opening, the moment at which the
    // list is filled.
    exec("DROP TABLE \"backup_announced\"");
    exec("CREATE TABLE \"backup_sync_identity\" (\"deviceID\" TEXT PRIMARY KEY NOT NULL, \"retired\" INTEGER NOT "
         "NULL DEFAULT 0, \"relayRowForgotten\" INTEGER NOT NULL DEFAULT 0)");
    // Device 5 is retired and device 6 is not, so only device 5 belongs on the list.
    exec("INSERT INTO \"backup_sync_identity\" VALUES ('" + device(5).text() + "',1,0),('" + device(6).text() + "',0,0)");
    ok(engine::Engine::resume_with(conn(), session_));
    EXPECT_EQ(announced(), (std::vector<std::string>{device(5).text()}));  // no binding: not this device

    // The list is dropped again so that it is rebuilt, this time with an account bound. That adds
    // the engine's own device 1 beside the retired device 5.
    exec("DROP TABLE \"backup_announced\"");
    exec("CREATE TABLE \"backup_account\" (\"id\" INTEGER PRIMARY KEY, \"account\" TEXT, \"boundBy\" TEXT, "
         "\"since\" TEXT, \"lastBackedUpMS\" INTEGER, \"provider\" TEXT, \"maskedEmail\" TEXT);"
         "INSERT INTO \"backup_account\" VALUES (0, '00000000-0000-4000-8000-000000000001', 'enrolled', "
         "'2026-01-01 00:00:00.000', NULL, 'apple', NULL)");
    ok(engine::Engine::resume_with(conn(), session_));
    EXPECT_EQ(announced(), (std::vector<std::string>{device(1).text(), device(5).text()}));

    // Once the list exists, openings leave it alone.
    exec("DELETE FROM \"backup_announced\"");
    // The table is present but empty: its existence, not its contents, keeps a later opening from
    // filling it.
    ok(engine::Engine::resume_with(conn(), session_));
    EXPECT_TRUE(announced().empty());
}

TEST_F(EngineOnNotebook, a_failing_body_leaves_rows_metadata_outbox_and_saved_clock_alone) {
    ASSERT_TRUE(save(note(1, "kept words")));
    const auto clock_before = saved_clock();
    const auto meta_before = meta(DocType::note(), 1);

    // The second of two saves fails when its op is queued: the first's
    // writes go too.
    exec("CREATE TEMP TRIGGER outbox_refuses_second BEFORE INSERT ON \"sync_outbox\" "
         "WHEN (SELECT COUNT(*) FROM \"sync_outbox\") >= 2 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // One row is queued already. The changed words of note 1 go in as the second row; note 2 then
    // finds two rows and is refused. The failure thus comes after a save that succeeded, which is
    // what puts the rollback to the test.
    auto failed = run([&](Mutation& m) -> quorvane_sync::SyncResult<std::optional<Stamp>> {
        // QV_TRY would return early if this save failed, and the test would then show nothing
        // about undoing finished work.
        QV_TRY(m.save_entry(note(1, "changed words")));
        return m.save_entry(note(2, "another note"));
    });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<SyncError::Sql>()) << failed.error().debug();

    // Five places are checked because the first save had touched them all: the row, its metadata,
    // the outbox and the clock go back together, and note 2 leaves no trace.
    EXPECT_EQ(live(1)->text, "kept words");
    EXPECT_FALSE(live(2));
    EXPECT_EQ(meta(DocType::note(), 1), meta_before);
    EXPECT_FALSE(meta(DocType::note(), 2));
    EXPECT_EQ(outbox().size(), 1u);
    EXPECT_EQ(saved_clock(), clock_before);
    // The clock in memory kept its stamps: a retry gets a new one.
    EXPECT_GT(engine_->clock().last(), clock_before);
}

// ---- saving notes ----

TEST_F(EngineOnNotebook, a_note_new_to_sync_carries_its_creation_time_only_when_not_made_just_now) {
    struct Case {
        const char* what;
        std::int64_t created_ms;
        std::int64_t updated_after_ms;
        bool carries_created;
    };
    // The save runs at kEngineNow, so the op's own stamp can stand in for a creation a minute
    // earlier but not for one two hours earlier. An edit 2,000 ms after creation makes the note
    // carry its time as well, while 1,000 ms is still within the allowance.
    const Case cases[] = {
        {"made a minute ago", kEngineNowMs - 60'000, 0, false},
        {"made two hours ago", kEngineNowMs - 2 * kHourMs, 0, true},
        {"made a minute ago, edited two seconds later", kEngineNowMs - 60'000, 2'000, true},
        {"made a minute ago, edited within the second", kEngineNowMs - 60'000, 1'000, false},
    };
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto entry = note(id, "words");
        entry.createdAt = engine_time(c.created_ms);
        entry.updatedAt = engine_time(c.created_ms + c.updated_after_ms);
        // The cases share one notebook, so the outbox grows: each case uses a new id and expects
        // exactly one op more than before.
        const auto before = outbox().size();
        const auto stamp = save(entry);
        ASSERT_TRUE(stamp);
        const auto ops = outbox();
        ASSERT_EQ(ops.size(), before + 1);
        const Op& op = ops.back();
        EXPECT_EQ(op.stamp(), *stamp);
        EXPECT_EQ(op.record, rid(id));
        ASSERT_EQ(op.writes.size(), c.carries_created ? 9u : 8u);
        // A new note sends registers 0 to 7 in tag order, so a write's index equals its tag; later
        // tests rely on this when they read writes[1] or writes[2]. No base is set, since there is
        // no earlier winner to build on.
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(op.writes[i].tag, i);
            EXPECT_FALSE(op.writes[i].base);
        }
        if (c.carries_created) {
            EXPECT_EQ(op.writes[8].tag, kCreatedTag);
            EXPECT_EQ(int_of(op.writes[8].value), c.created_ms);
        }
        ASSERT_TRUE(live(id));
        EXPECT_EQ(live(id)->text, "words");
        ASSERT_TRUE(meta(DocType::note(), id));
        ++id;
    }
}

TEST_F(EngineOnNotebook, an_unchanged_save_sends_nothing_and_a_pin_sends_one_write_on_the_old_winner) {
    // Made two hours ago, so the first save does carry the creation time. That gives the check on
    // the later pin something to prove.
    auto entry = note(1, "words", kEngineNowMs - 2 * kHourMs);
    const auto first = save(entry);
    ASSERT_TRUE(first);
    const auto meta_before = meta(DocType::note(), 1);
    const auto clock_before = saved_clock();

    // Same content one second later: no op, no new metadata, and no stamp used up, not even in the
    // clock in memory.
    EXPECT_FALSE(save(entry, engine_time(kEngineNowMs + 1'000)));
    EXPECT_EQ(outbox().size(), 1u);
    EXPECT_EQ(meta(DocType::note(), 1), meta_before);
    EXPECT_EQ(saved_clock(), clock_before);
    EXPECT_EQ(engine_->clock().last(), clock_before);

    entry.isPinned = true;
    entry.updatedAt = engine_time(kEngineNowMs + 2'000);
    const auto pinned = save(entry, engine_time(kEngineNowMs + 2'000));
    ASSERT_TRUE(pinned);
    const auto ops = outbox();
    ASSERT_EQ(ops.size(), 2u);
    // A note sync knows never sends its creation time again.
    ASSERT_EQ(ops[1].writes.size(), 1u);
    EXPECT_EQ(ops[1].writes[0].tag, 6);
    // The base names the stamp the pin replaces, here that of the first save, so a receiver can
    // tell which value the writer had seen.
    EXPECT_EQ(ops[1].writes[0].base, first->hlc);
    EXPECT_TRUE(live(1)->isPinned);
    EXPECT_EQ(meta(DocType::note(), 1)->slots[6]->stamp, *pinned);
}

TEST_F(EngineOnNotebook, a_note_a_join_kept_resends_every_register_unchanged) {
    const auto entry = note(1, "words");
    ASSERT_TRUE(save(entry));
    // Marking the note as kept is the sole change between the two saves; without it the second
    // would send nothing, as the test above shows.
    ok(store::kept::keep(conn(), *meta(DocType::note(), 1)));
    ASSERT_TRUE(save(entry));
    const auto ops = outbox();
    ASSERT_EQ(ops.size(), 2u);
    // Eight writes and not nine: the registers go out again, the creation time does not. Their
    // base is the first save's stamp.
    EXPECT_EQ(ops[1].writes.size(), 8u);
    EXPECT_EQ(ops[1].writes[1].base, ops[0].hlc);
}

TEST_F(EngineOnNotebook, stamps_follow_the_earlier_of_the_stamping_time_and_now) {
    // stamping_at sets the time for the stamps alone; the mutation still runs at kEngineNow, which
    // caps it.
    auto stamp_with = [&](int id, std::int64_t stamping_ms) {
        return ok(run([&](Mutation& m) {
            return m.stamping_at(engine_time(stamping_ms)).save_entry(note(id, "words"));
        }));
    };
    // The past time must come first. Once the second call has moved the clock to kEngineNowMs, a
    // stamp from a day earlier can't be used again, and the third call gets the clock's last value
    // plus one.
    EXPECT_EQ(stamp_with(1, kEngineNowMs - kDayMs)->hlc, at_ms(kEngineNowMs - kDayMs));
    EXPECT_EQ(stamp_with(2, kEngineNowMs + kDayMs)->hlc, at_ms(kEngineNowMs));
    // Behind the clock: one past its last value.
    EXPECT_EQ(stamp_with(3, kEngineNowMs - kDayMs)->hlc, at_ms(kEngineNowMs) + 1);
}

// ---- deleting ----

TEST_F(EngineOnNotebook, deleting_twice_sends_one_delete_and_an_unknown_note_still_sends_one) {
    ASSERT_TRUE(save(note(1, "words")));
    const auto deleted = remove(1);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(live(1));
    ASSERT_TRUE(trashed(1));
    // The note is already deleted in sync, so the second call gives no stamp and the outbox stays
    // at the save and one delete.
    EXPECT_FALSE(remove(1));
    EXPECT_EQ(outbox().size(), 2u);
    EXPECT_TRUE(outbox()[1].is_delete);

    // Written past the engine, so sync has no metadata for it. The delete is sent regardless and
    // creates metadata whose delete stamp equals the op's.
    ASSERT_TRUE(repository::upsert(conn(), note(2, "never synced")));
    ASSERT_TRUE(remove(2));
    EXPECT_TRUE(trashed(2));
    EXPECT_TRUE(outbox().back().is_delete);
    EXPECT_EQ(meta(DocType::note(), 2)->deleted, outbox().back().stamp());
}

TEST_F(EngineOnNotebook, a_delete_at_a_given_clock_value_is_sent_only_past_the_clock) {
    ASSERT_TRUE(save(note(1, "words")));
    const Hlc last = engine_->clock().last();
    auto remove_at = [&](Hlc hlc) {
        return ok(run([&](Mutation& m) { return m.remove_at(DocType::note(), rid(1), hlc); }));
    };
    // A value equal to the clock's last is not past it: nothing is sent and the clock stays put.
    EXPECT_FALSE(remove_at(last));
    EXPECT_EQ(engine_->clock().last(), last);
    EXPECT_EQ(outbox().size(), 1u);

    const auto sent = remove_at(last + 5);
    ASSERT_TRUE(sent);
    // The delete takes exactly the value given, not the next tick: with the clock at last, last +
    // 5 is used as is, and both the clock in memory and the saved one jump there.
    EXPECT_EQ(*sent, (Stamp{last + 5, device(1)}));
    EXPECT_EQ(engine_->clock().last(), last + 5);
    EXPECT_EQ(saved_clock(), last + 5);
}

TEST_F(EngineOnNotebook, delete_now_tells_the_other_devices_only_about_notes_sync_holds_deleted) {
    auto delete_now = [&](int id) {
        return ok(run([&](Mutation& m) { return m.delete_now(rid(id).uuid()); }));
    };
    // No row in the trash and no live note: the answer is Missing and nothing is queued.
    EXPECT_EQ(delete_now(1), trash::DeleteNow::Missing);
    EXPECT_TRUE(outbox().empty());

    // Trashed outside sync: purged, nothing to tell.
    ASSERT_TRUE(repository::upsert(conn(), note(2, "local only")));
    ASSERT_TRUE(trash::trash(conn(), rid(2).uuid(), kEngineNowMs, kEngineNowMs));
    EXPECT_EQ(delete_now(2), trash::DeleteNow::Deleted);
    EXPECT_TRUE(outbox().empty());

    ASSERT_TRUE(save(note(3, "synced")));
    ASSERT_TRUE(remove(3));
    EXPECT_EQ(delete_now(3), trash::DeleteNow::Deleted);
    EXPECT_FALSE(trashed(3));
    // The three ops are the save, the delete and the forget. The last is an ordinary write, not a
    // second delete: one register under kForgetTag, without a base, whose value is the time of the
    // call in milliseconds.
    const auto ops = outbox();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_FALSE(ops[2].is_delete);
    ASSERT_EQ(ops[2].writes.size(), 1u);
    EXPECT_EQ(ops[2].writes[0].tag, kForgetTag);
    EXPECT_FALSE(ops[2].writes[0].base);
    EXPECT_EQ(int_of(ops[2].writes[0].value), kEngineNowMs);
}

// ---- recovering ----

TEST_F(EngineOnNotebook, recovering_brings_back_a_note_trashed_yesterday_and_drops_an_expired_one) {
    const auto yesterday = engine_time(kEngineNowMs - kDayMs);
    // Both steps run a day back, so the trash row is a day old when the recovery runs at
    // kEngineNow.
    ASSERT_TRUE(save(note(1, "words"), yesterday));
    ASSERT_TRUE(remove(1, yesterday));
    const auto recovered = ok(run([&](Mutation& m) { return m.recover_entry(rid(1).uuid()); }));
    ASSERT_TRUE(recovered);
    const auto ops = outbox();
    ASSERT_EQ(ops.size(), 3u);
    ASSERT_EQ(ops[2].writes.size(), 9u);  // every present register, on its winner
    // The base is the save's stamp, not the delete's: a recovery rewrites the registers on top of
    // the values that were there before the deletion.
    EXPECT_EQ(ops[2].writes[1].base, ops[0].hlc);
    EXPECT_EQ(ops[2].writes[8].tag, kCreatedTag);  // and the creation time
    ASSERT_TRUE(live(1));
    EXPECT_EQ(live(1)->text, "words");
    EXPECT_FALSE(trashed(1));
    EXPECT_TRUE(meta(DocType::note(), 1)->is_live());
    // Live again: nothing more to recover.
    EXPECT_FALSE(ok(run([&](Mutation& m) { return m.recover_entry(rid(1).uuid()); })));

    // The row is put in the trash directly with a deletion 31 days back, which counts as expired.
    // Recovering it gives no stamp, removes the row and queues nothing.
    ASSERT_TRUE(trash::put(conn(), trash::DeletedEntry{note(2, "old"), kEngineNowMs - 31 * kDayMs},
                           kEngineNowMs - 31 * kDayMs));
    EXPECT_FALSE(ok(run([&](Mutation& m) { return m.recover_entry(rid(2).uuid()); })));
    EXPECT_FALSE(trashed(2));
    EXPECT_FALSE(live(2));
    EXPECT_EQ(outbox().size(), 3u);
}

// A device that collected the note's tombstone knows nothing of it: the
// recovery alone must give it the note as the recovering device holds it.
TEST_F(EngineOnNotebook, a_recovered_note_carries_its_creation_time_to_a_device_that_no_longer_holds_it) {
    const auto made = engine_time(kEngineNowMs - 3 * kDayMs);
    ASSERT_TRUE(save(note(1, "words", kEngineNowMs - 3 * kDayMs), made));
    ASSERT_TRUE(remove(1, engine_time(kEngineNowMs - kDayMs)));
    ASSERT_TRUE(ok(run([&](Mutation& m) { return m.recover_entry(rid(1).uuid()); })));
    const Op recovery = outbox().back();
    State elsewhere;
    // Merging into an empty state leaves the recovery op as the sole source, so anything it failed
    // to carry would be absent there.
    merge_into(elsewhere, std::span<const Op>(&recovery, 1));
    const auto here = meta(DocType::note(), 1);
    ASSERT_TRUE(here);
    const auto& there = elsewhere.records.at(RecordKey{rid(1), DocType::note()});
    // The op is stamped at kEngineNow, three days after the note was made. Had it left the
    // creation time out, the other device couldn't know the earlier date.
    EXPECT_EQ(there.created, kEngineNowMs - 3 * kDayMs);
    EXPECT_EQ(there.created, here->created);
    EXPECT_EQ(there.slots, here->slots);
    EXPECT_TRUE(there.is_live());
}

// Recovering a trashed reminder beside a conflict copy. Only a copy of this
// same note, as the sync rows pair them, stands for it: then the note is not
// brought back beside it (one lost text twice), and its trash row goes only
// when the copy keeps all of it. A copy of another note that reads the same
// leaves the recovery be, with the reminder's date whole.
TEST_F(EngineOnNotebook, recovering_beside_a_conflict_copy_keeps_the_note_unless_its_own_copy_holds_it) {
    // The kinds differ in which note the copy is paired with and in how much of the reminder it
    // holds: OfThisNote has its dates and alarm, TextOnly just the words.
    enum class Copy { None, OfAnotherNote, OfThisNote, OfThisNoteTextOnly, OfThisNoteOtherWords };
    struct Case {
        const char* what;
        bool synced;
        Copy copy;
        bool back;
        bool trash_row_stays;
    };
    const Case cases[] = {
        {"deleted in sync, no copy", true, Copy::None, true, false},
        {"never synced, no copy", false, Copy::None, true, false},
        {"deleted in sync, another note's copy reads the same", true, Copy::OfAnotherNote, true, false},
        {"never synced, another note's copy reads the same", false, Copy::OfAnotherNote, true, false},
        {"deleted in sync, its own copy keeps it whole", true, Copy::OfThisNote, false, false},
        {"never synced, its own copy keeps it whole", false, Copy::OfThisNote, false, false},
        {"deleted in sync, its own copy keeps only the text", true, Copy::OfThisNoteTextOnly, false, true},
        {"never synced, its own copy keeps only the text", false, Copy::OfThisNoteTextOnly, false, true},
        {"deleted in sync, its own copy of other words", true, Copy::OfThisNoteOtherWords, true, false},
    };
    const Timestamp due = engine_time(kEngineNowMs + kDayMs);
    auto reminder = note(1, "Buy milk");
    reminder.kind = quorvane_storage::domain::EntryKind::Reminder;
    reminder.dueDate = due;
    reminder.hasTime = true;
    reminder.alarmEnabled = true;
    reminder.alarmDate = due;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework sets up once per test, so the loop does it by hand to give each case an
        // empty notebook and a new engine. The framework's own TearDown then closes the last one.
        TearDown();
        SetUp();
        if (c.synced) {
            ASSERT_TRUE(save(reminder, engine_time(kEngineNowMs - kHourMs)));
            ASSERT_TRUE(remove(1, engine_time(kEngineNowMs - kHourMs)));
        } else {
            ASSERT_TRUE(repository::upsert(conn(), reminder));
            ASSERT_TRUE(trash::trash(conn(), rid(1).uuid(), kEngineNowMs - kHourMs, kEngineNowMs - kHourMs));
        }
        if (c.copy != Copy::None) {
            // The id chosen here goes both into the copy's id and into the conflict mark, so it
            // alone decides whose copy it is. For note 2 the copy still reads "Buy milk", the same
            // words as the reminder.
            const int original = c.copy == Copy::OfAnotherNote ? 2 : 1;
            if (original == 2) {
                ASSERT_TRUE(save(note(2, "Buy oat milk")));
            }
            const Stamp losing = stamp_at(at_ms(kEngineNowMs - 5'000), 2);
            // Only OfThisNote starts from the full reminder. The others start from a plain note
            // without date or alarm, so dropping the trash row for them would lose those.
            auto copy = c.copy == Copy::OfThisNote ? reminder : note(1, "Buy milk");
            if (c.copy == Copy::OfThisNoteOtherWords) copy.text = "Buy bread";
            copy.id = derive_copy_id(rid(original), losing).uuid();
            copy.isLocked = false;
            ASSERT_TRUE(save(copy));
            // The pairing is recorded after the copy is saved; this record, not matching text, is
            // what ties the copy to its original.
            ok(engine::mark_conflict(conn(), ConflictCopy{RecordId(copy.id), rid(original), losing, copy.text}));
        }
        // Counted after the preparation, whose saves and deletes queue a different number of ops
        // from case to case. From here a recovery adds one op if the note comes back and none
        // otherwise.
        const auto sent = outbox().size();
        EXPECT_EQ(ok(run([&](Mutation& m) { return m.recover_entry(rid(1).uuid()); })).has_value(), c.back);
        const auto back = live(1);
        ASSERT_EQ(back.has_value(), c.back);
        if (back) {
            EXPECT_EQ(back->kind, quorvane_storage::domain::EntryKind::Reminder);
            EXPECT_EQ(back->dueDate, due);
            EXPECT_TRUE(back->alarmEnabled);
        }
        // The row goes when the note is back or when its own copy holds everything. It stays when
        // the copy has just the text, because it is then the last place with the date and alarm.
        EXPECT_EQ(trashed(1).has_value(), c.trash_row_stays);
        EXPECT_EQ(outbox().size(), sent + (c.back ? 1 : 0));
    }
}

TEST_F(EngineOnNotebook, recovering_a_note_sync_never_knew_saves_it_anew) {
    ASSERT_TRUE(repository::upsert(conn(), note(1, "local only")));
    ASSERT_TRUE(trash::trash(conn(), rid(1).uuid(), kEngineNowMs - kHourMs, kEngineNowMs - kHourMs));
    ASSERT_TRUE(ok(run([&](Mutation& m) { return m.recover_entry(rid(1).uuid()); })));
    ASSERT_TRUE(live(1));
    // The note was last updated a minute before; being saved anew moves that to the time of the
    // recovery.
    EXPECT_EQ(live(1)->updatedAt, kEngineNow);
    EXPECT_FALSE(trashed(1));
    // The upsert and the trashing bypass the engine, so the recovery's save is the one op.
    EXPECT_EQ(outbox().size(), 1u);
}

TEST_F(EngineOnNotebook, a_recovered_note_of_a_category_with_a_same_name_survivor_comes_back_in_the_survivor) {
    // Two live categories of one name: the smaller id survives the merge.
    for (const auto& category : {quorvane_storage::categories::Category{rid(10).uuid(), "Work", "w", "", ""},
                                 quorvane_storage::categories::Category{rid(11).uuid(), "work ", "x", "", ""}}) {
        // The names "Work" and "work " differ in case and in a trailing space and still count as
        // one name. Category 10 has the smaller id and is the survivor.
        ASSERT_TRUE(ok(run([&](Mutation& m) { return m.save_category(category, 1); })));
    }
    const auto yesterday = engine_time(kEngineNowMs - kDayMs);
    auto synced = note(1, "synced");
    synced.categoryID = rid(11).uuid();
    ASSERT_TRUE(save(synced, yesterday));
    ASSERT_TRUE(remove(1, yesterday));
    ASSERT_TRUE(ok(run([&](Mutation& m) { return m.recover_entry(rid(1).uuid()); })));
    // The recovery resends the registers, and register 2, the category, goes out as 10 though the
    // note was saved with 11. The stored row must agree, or this device would show a category it
    // didn't send.
    const Op resent = outbox().back();
    ASSERT_EQ(resent.writes.size(), 9u);
    EXPECT_EQ(resent.writes[2].tag, 2);
    EXPECT_EQ(resent.writes[2].value, RegisterValue::opt_uuid(rid(10).uuid()));
    EXPECT_EQ(live(1)->categoryID, rid(10).uuid());

    // A note sync never knew is saved anew in the survivor.
    auto local = note(2, "local only");
    local.categoryID = rid(11).uuid();
    ASSERT_TRUE(repository::upsert(conn(), local));
    ASSERT_TRUE(trash::trash(conn(), rid(2).uuid(), kEngineNowMs - kHourMs, kEngineNowMs - kHourMs));
    ASSERT_TRUE(ok(run([&](Mutation& m) { return m.recover_entry(rid(2).uuid()); })));
    EXPECT_EQ(live(2)->categoryID, rid(10).uuid());
    EXPECT_EQ(outbox().back().writes[2].value, RegisterValue::opt_uuid(rid(10).uuid()));

    // The survivor's own notes stay where they are.
    auto kept = note(3, "in the survivor");
    kept.categoryID = rid(10).uuid();
    ASSERT_TRUE(save(kept, yesterday));
    ASSERT_TRUE(remove(3, yesterday));
    // The note names the survivor already, so the recovery has nothing to redirect.
    ASSERT_TRUE(ok(run([&](Mutation& m) { return m.recover_entry(rid(3).uuid()); })));
    EXPECT_EQ(live(3)->categoryID, rid(10).uuid());
}

// ---- settings and categories ----

TEST_F(EngineOnNotebook, a_setting_of_the_wrong_kind_or_name_sends_nothing) {
    auto set = [&](std::string_view name, RegisterValue value) {
        return ok(run([&](Mutation& m) { return m.set_setting(name, value); }));
    };
    EXPECT_FALSE(set("autoSaveVoiceNotes", RegisterValue::text("yes")));
    EXPECT_FALSE(set("noSuchSetting", RegisterValue::boolean(true)));
    EXPECT_TRUE(outbox().empty());
    // A refused setting doesn't use up a stamp: the clock is still at its starting value of 0.
    EXPECT_EQ(engine_->clock().last(), 0u);

    ASSERT_TRUE(set("autoSaveVoiceNotes", RegisterValue::boolean(true)));
    // The value is already held, so repeating it queues nothing, just as an unchanged note does.
    EXPECT_FALSE(set("autoSaveVoiceNotes", RegisterValue::boolean(true)));
    const auto ops = outbox();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].doc, DocType::settings());
    EXPECT_EQ(ops[0].record, RecordId::settings_singleton());
    ASSERT_EQ(ops[0].writes.size(), 1u);
    EXPECT_EQ(ops[0].writes[0].value, RegisterValue::boolean(true));
}

TEST_F(EngineOnNotebook, a_category_holding_its_own_parked_shortcut_never_writes_the_shortcut) {
    quorvane_storage::categories::Category work{rid(10).uuid(), "Work", "w", "#112233", ""};
    auto save_category = [&](const quorvane_storage::categories::Category& category) {
        return ok(run([&](Mutation& m) { return m.save_category(category, 1); }));
    };
    ASSERT_TRUE(save_category(work));
    // A category new to sync sends its five registers; the later saves send just those that
    // differ.
    ASSERT_EQ(outbox()[0].writes.size(), 5u);

    auto parked = work;
    parked.shortcut = engine::park_shortcut(rid(10).text(), "w");
    // The marker carries the category's own id and stands for "w", the value the register already
    // holds, so nothing has changed for sync.
    EXPECT_FALSE(save_category(parked));
    parked.colorHex = "#445566";
    ASSERT_TRUE(save_category(parked));
    auto ops = outbox();
    ASSERT_EQ(ops.size(), 2u);
    ASSERT_EQ(ops[1].writes.size(), 1u);
    // Just the colour in register 2 goes out. Sending the marker in register 1 would spread this
    // device's parked form to the others.
    EXPECT_EQ(ops[1].writes[0].tag, 2);

    // Another owner's marker counts by what it stands for: nothing keeps
    // the shortcut register as it is, a shortcut is sent unparked.
    auto foreign = parked;
    foreign.shortcut = engine::park_shortcut(rid(11).text(), "");
    EXPECT_FALSE(save_category(foreign));
    // Markers can be nested: the outer one of owner 11 wraps one of owner 12, which stands for
    // "w". Unwrapped fully it equals the register, so nothing is sent.
    foreign.shortcut = engine::park_shortcut(rid(11).text(), engine::park_shortcut(rid(12).text(), "w"));
    EXPECT_FALSE(save_category(foreign));
    EXPECT_EQ(outbox().size(), 2u);

    // A plain save that moves the shortcut sends it, unparked.
    auto moved = work;
    // The colour is set to the one already saved, which leaves the shortcut as the single
    // difference.
    moved.colorHex = "#445566";
    moved.shortcut = "x";
    ASSERT_TRUE(save_category(moved));
    ops = outbox();
    ASSERT_EQ(ops.back().writes.size(), 1u);
    EXPECT_EQ(ops.back().writes[0].tag, 1);
    EXPECT_EQ(ops.back().writes[0].value, RegisterValue::text("x"));

    // The first delete sends an op; the second finds the category deleted and gives no stamp, as
    // with notes.
    ASSERT_TRUE(ok(run([&](Mutation& m) { return m.delete_category(rid(10).uuid()); })));
    EXPECT_FALSE(ok(run([&](Mutation& m) { return m.delete_category(rid(10).uuid()); })));
    EXPECT_TRUE(outbox().back().is_delete);
}

}  // namespace
}  // namespace quorvane_sync::testing
