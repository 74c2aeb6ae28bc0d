/*
 * Runs the engine's adoption of an account: a snapshot, a tail of later ops and the device's own
 * unpushed edits must merge into one notebook. The fixture opens a notebook with an installed
 * engine, makes local notes through it and reads back the outbox, the texts and the carried marks.
 * Two tests check one adoption call by its outcome, and the others compare two runs that must
 * agree: whole against indexed, joined against written singly, interrupted against uninterrupted.
 * A run that is repeated from the start goes through TearDown and SetUp first, so that the engine
 * and the notebook begin anew together.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/engine/forgetting.hpp"
#include "quorvane_sync/snapshot_spool.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
using quorvane_storage::domain::Timestamp;

// Every save and adoption below is given this one time. It lies after the 1'700'000'00x'xxx stamps
// of the account's records and remote ops.
constexpr std::int64_t kAdoptNowMs = 1'783'762'600'000;
const Timestamp kAdoptNow{std::chrono::milliseconds{kAdoptNowMs}};

// Notes 1 to 4 are local; 10 and 11 come from the account.
class Bootstrap : public NotebookFile {
protected:
    // The order matters: the base opens the notebook, the schema goes in, and then the engine
    // installs itself on it. Tests also call this by hand after TearDown to start a second run,
    // and emplace then replaces the earlier engine.
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), std::make_shared<backup::SessionCell>())));
        // Slices of a few hundred records, so that these few hundred notes take several.
        engine_->set_adoption_slice({400, std::size_t{2} << 20});
    }
    // Saves through the engine, so the note gets both its stored row and an op in the outbox. The
    // op returned is the last one waiting, which is this save's because a save queues its op
    // behind those already there.
    Op save(int n, std::string text) {
        quorvane_storage::repository::Entry entry{.id = rid(n).uuid(), .text = std::move(text)};
        entry.createdAt = entry.updatedAt = kAdoptNow - std::chrono::minutes(10);
        ok(engine_->mutate(conn(), kAdoptNow, [&](engine::Mutation& m) { return m.save_entry(entry); }));
        return pending().back();
    }
    // Asks with the largest possible limit, so the list is never cut short and back() is really
    // the newest op.
    std::vector<Op> pending() {
        std::vector<Op> ops;
        for (auto& p : ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max())))
            ops.push_back(std::move(p.op));
        return ops;
    }
    // Takes the op out of the outbox by its stamp and leaves the note itself in place. That is how
    // the tests make a note that was synced before: stored here, with nothing left to push.
    void acknowledge(const Op& op) { ok(store::outbox::ack(conn(), std::vector<Stamp>{op.stamp()})); }
    // Gives nullopt for an absent note and for a failed read alike, but a failed read also fails
    // the test through the expectation.
    std::optional<std::string> text_of(int n) {
        auto entry = quorvane_storage::repository::fetch(conn(), rid(n).uuid());
        EXPECT_TRUE(entry);
        if (!entry || !*entry) return std::nullopt;
        return (*entry)->text;
    }
    // Separates two cases: a note missing from the map has no metadata row, while a note mapped to
    // nullopt has a row that no snapshot is recorded as carrying. Only the six listed note numbers
    // are looked at; other records are skipped.
    std::map<int, std::optional<store::meta::Carried>> carried_by_note() {
        std::map<int, std::optional<store::meta::Carried>> out;
        for (const auto& [record, carried] : ok(store::meta::load_all(conn()))) {
            for (int n : {1, 2, 3, 4, 10, 11})
                if (record.id == rid(n)) out[n] = carried;
        }
        return out;
    }
    // Slot 1 is the text register, the same number the remote ops write to. The stamp names device
    // 2, so the text counts as another device's, and its time is what a later write must cite to
    // replace it without a conflict.
    static RecordMeta account_note(int n, std::string text, Hlc at) {
        RecordMeta note = record_of(DocType::note(), n, 1'700'000'000'000);
        note.slots[1] = RegisterSlot{std::nullopt, stamp_at(at, 2), RegisterValue::text(std::move(text))};
        return note;
    }

    std::optional<engine::Engine> engine_;
};

// Each note stands for one way a record can meet an adoption: 1 was pushed and returns in the
// tail, 2 still waits, 3 was acknowledged but is missing from the account, 10 comes from the
// snapshot alone, and 11 comes from the snapshot and is then changed by the tail.
TEST_F(Bootstrap, replaces_the_state_with_the_snapshot_the_tail_and_the_edits_still_to_push) {
    const Op reached = save(1, "pushed and in the tail");
    save(2, "not pushed yet");
    const Op synced = save(3, "synced before, gone from the account");
    acknowledge(synced);
    // Given values before the adoption so that its effect shows afterwards: the delete head must
    // fall from 7 to 0, while the sealed generation must stay 3 although the snapshot is
    // generation 5.
    ok(store::cursor::raise_pushed_delete_head(conn(), 7));
    ok(store::cursor::set_sealed_generation(conn(), 3));

    // Generation 5 at watermark 40. The cursor passed below, 5:42, names the same generation at a
    // later position, which is where the tail ends.
    snapshot::Snapshot snapshot{State{}, 5, 40};
    for (int n : {10, 11}) {
        auto note = account_note(n, "from the account " + std::to_string(n), at_ms(1'700'000'000'500));
        snapshot.state.records.emplace(RecordKey{note.id, note.doc}, note);
    }
    // The write cites 1'700'000'000'500, the exact stamp of the text the snapshot holds for note
    // 11. It therefore replaces a value its writer had seen, and no conflict copy arises.
    const Op remote{at_ms(1'700'000'001'000), device(2), rid(11), DocType::note(), false,
                    {RegisterWrite{1, at_ms(1'700'000'000'500), RegisterValue::text("changed in the tail")}}};
    const std::vector<std::vector<Op>> tail{{reached}, {remote}};

    const auto adopted = ok(engine_->bootstrap_with_tail(conn(), kAdoptNow, snapshot, tail, "5:42"));
    EXPECT_EQ(adopted, (engine::Bootstrapped{2, 0, 1, 0})) << "the edit found in the tail is not counted as kept";

    const auto waiting = pending();
    ASSERT_EQ(waiting.size(), 1u) << "only the edit the relay lacks waits";
    EXPECT_EQ(waiting[0].record, rid(2));
    EXPECT_EQ(text_of(1), "pushed and in the tail");
    EXPECT_EQ(text_of(2), "not pushed yet") << "replayed on top";
    EXPECT_EQ(text_of(3), std::nullopt) << "the account no longer has it";
    EXPECT_EQ(text_of(10), "from the account 10");
    EXPECT_EQ(text_of(11), "changed in the tail");

    const auto carried = carried_by_note();
    ASSERT_TRUE(carried.contains(10));
    // The time of the mark is expected from the engine's clock as it stands after the adoption,
    // not from the time passed in, since the clock may have moved on while observing ops.
    EXPECT_EQ(carried.at(10), (store::meta::Carried{40, static_cast<std::int64_t>(physical_of(engine_->clock().last()))}))
        << "untouched: carried at the watermark";
    EXPECT_EQ(carried.at(11), std::nullopt) << "touched by the tail";
    EXPECT_EQ(carried.at(1), std::nullopt);
    // The whole metadata row must be gone, not merely its mark; a leftover row would show up here
    // as a nullopt entry.
    EXPECT_FALSE(carried.contains(3));

    const auto row = ok(store::cursor::load(conn()));
    EXPECT_EQ(row->cursor, "5:42");
    EXPECT_EQ(row->generation, 5);
    EXPECT_EQ(row->watermark, 40);
    EXPECT_EQ(ok(store::cursor::pushed_delete_head(conn())), 0u);
    EXPECT_EQ(ok(store::cursor::sealed_generation(conn())), 3u) << "adopting does not make the snapshot this device's";
    EXPECT_GE(row->clock, remote.hlc) << "the clock observed the tail";
}

// The empty snapshot would remove note 1 if it were adopted, so the note, its waiting op and the
// cursor together show that a failure undoes the whole adoption.
TEST_F(Bootstrap, a_failed_write_keeps_everything_as_it_was) {
    save(1, "mine");
    const auto before = pending();
    // A TEMP trigger belongs to this connection and fires only when the cursor column is updated.
    // The adoption thus fails at that one write, and whatever it wrote beforehand has to be rolled
    // back.
    exec("CREATE TEMP TRIGGER refuse_cursor BEFORE UPDATE OF \"cursor\" ON \"sync_state\" "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    snapshot::Snapshot snapshot{State{}, 2, 0};
    const auto failed = engine_->bootstrap_with_tail(conn(), kAdoptNow, snapshot, {}, "2:0");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<SyncError::Sql>()) << failed.error().debug();
    EXPECT_EQ(pending(), before);
    EXPECT_EQ(text_of(1), "mine") << "the note the empty snapshot lacks is still there";
    EXPECT_EQ(ok(store::cursor::load(conn()))->cursor, "");
}

// What a join leaves: the stored rows, the engine's clock and its answer.
// A storage call's answer, or the test stops.
template <class T>
T stored_ok(quorvane_storage::StorageResult<T> result) {
    // Throws because ASSERT macros only compile in functions returning void, and this is called
    // from helpers that return values. GoogleTest reports the exception as a failure of the
    // running test.
    if (!result) throw std::runtime_error(result.error().to_string());
    return std::move(result).value();
}
void stored_ok(quorvane_storage::StorageResult<void> result) {
    if (!result) throw std::runtime_error(result.error().to_string());
}

// Holds plain values copied out of the notebook, so the first run's outcome outlives the TearDown
// that comes before the second run.
struct Joined {
    std::vector<std::string> rows;
    Hlc clock = 0;
    engine::Bootstrapped adopted;
};

// Both runs make the same saves and adopt the same snapshot and tail; only the way the snapshot is
// handed over differs. Rows, clock and counts must then be equal, so slicing may not show in the
// result.
TEST_F(Bootstrap, a_join_from_the_indexed_spool_leaves_what_the_join_from_the_whole_snapshot_leaves) {
    // Enough untouched notes for several slices, a category, a copy and its
    // note, a deleted note a forget in the tail purges, a tail write that
    // makes a new copy; the tail and the outbox touch a few.
    snapshot::Snapshot snapshot{State{}, 5, 40};
    // 900 notes against slices of at most 400 records need at least three slices.
    for (int n = 10; n < 10 + 900; ++n) {
        auto note = account_note(n, "from the account " + std::to_string(n), at_ms(1'700'000'000'500));
        // The delete at ...600 is newer than the text at ...500, so note 12 is already deleted in
        // the snapshot when the tail's forget op reaches it.
        if (n == 12) note.deleted = stamp_at(at_ms(1'700'000'000'600), 2);
        snapshot.state.records.emplace(RecordKey{note.id, note.doc}, note);
    }
    // The copy has id 13 and belongs to note 11. Number 13 is also one of the 900 notes added
    // above, so the copy and its note are both in the snapshot.
    snapshot.state.add_conflict(
        ConflictCopy{rid(13), rid(11), stamp_at(at_ms(1'700'000'000'700), 2), "lost words", DocType::note()});
    snapshot.state.record_mut(DocType::category(), rid(5), 1'000).slots[0] =
        RegisterSlot{std::nullopt, stamp_at(at_ms(1'700'000'000'100), 2), RegisterValue::text("Work")};
    // Written without knowing the snapshot's text: the merge makes a copy.
    const Op concurrent{at_ms(1'700'000'000'900), device(2), rid(16), DocType::note(), false,
                        {RegisterWrite{1, std::nullopt, RegisterValue::text("written elsewhere meanwhile")}}};
    const Op remote{at_ms(1'700'000'001'000), device(2), rid(11), DocType::note(), false,
                    {RegisterWrite{1, at_ms(1'700'000'000'500), RegisterValue::text("changed in the tail")}}};
    const Op forget{at_ms(1'700'000'001'100), device(2), rid(12), DocType::note(), false,
                    {RegisterWrite{kForgetTag, std::nullopt, RegisterValue::integer(1'700'000'001'100)}}};
    const auto encoded = snapshot.encode();

    // Waiting besides: more new notes than a slice writes, each with the one
    // op the join keeps only as its place in the outbox; a new note edited
    // twice; an edit of a synced note the account no longer has.
    constexpr int kLone = 450;
    // The saves must run in the same order in both runs: each one moves the clock and stamps an
    // op, and the clock and the stored rows are compared exactly.
    const auto join = [&](bool indexed) {
        const Op reached = save(1, "pushed and in the tail");
        save(2, "not pushed yet");
        save(14, "edited here, not pushed");
        acknowledge(save(3, "synced before, gone from the account"));
        // 450 notes exceed the 400 records of a slice, so the device's own new notes have to be
        // spread over slices too.
        for (int n = 2'000; n < 2'000 + kLone; ++n) save(n, "new here " + std::to_string(n));
        save(3'000, "new here, first words");
        save(3'000, "new here, second words");
        acknowledge(save(4, "synced before, dropped by the account"));
        save(4, "edited here since");
        const std::vector<std::vector<Op>> tail{{reached}, {remote, concurrent}, {forget}};
        Joined out;
        if (indexed) {
            auto spool = ok(snapshot::Spool::open());
            ok(spool.append(encoded));
            auto placed = snapshot::IndexedSnapshot::index(std::move(spool));
            // An expectation with an early return, because ASSERT_TRUE cannot leave a lambda that
            // returns a value.
            EXPECT_TRUE(placed);
            if (!placed) return out;
            out.adopted = ok(engine_->bootstrap_in_slices(conn(), kAdoptNow, std::move(placed).value(), tail, "5:42"));
        } else {
            out.adopted = ok(engine_->bootstrap_with_tail(conn(), kAdoptNow, snapshot, tail, "5:42"));
        }
        out.rows = stored_rows();
        out.clock = engine_->clock().last();
        return out;
    };
    const Joined whole = join(false);
    TearDown();
    SetUp();
    const Joined indexed = join(true);

    EXPECT_EQ(indexed.adopted, whole.adopted);
    EXPECT_EQ(indexed.clock, whole.clock);
    // Stops on unequal sizes, since the loop after it indexes both lists by the length of one.
    ASSERT_EQ(indexed.rows.size(), whole.rows.size());
    for (std::size_t i = 0; i < whole.rows.size(); ++i) EXPECT_EQ(indexed.rows[i], whole.rows[i]);
    EXPECT_EQ(text_of(11), "changed in the tail");
    EXPECT_EQ(text_of(14), "edited here, not pushed");
    EXPECT_EQ(text_of(3), std::nullopt);
    EXPECT_EQ(text_of(900), "from the account 900");
    EXPECT_EQ(text_of(2'000 + kLone - 1), "new here " + std::to_string(2'000 + kLone - 1));
    EXPECT_EQ(text_of(3'000), "new here, second words");
    // This is the copy made by merging `concurrent` into note 16. The snapshot's own copy of note
    // 11 is not counted here, though it is stored, which is why the conflict table ends up with
    // more than one row.
    EXPECT_EQ(indexed.adopted.copies, 1u);
    // Counts ops, not notes: 450 single new notes, one each for notes 2 and 14, and two for note
    // 3'000 make 454. Note 1's op came back in the tail and note 4's was refused, so neither is
    // included.
    EXPECT_EQ(indexed.adopted.kept, static_cast<std::uint64_t>(kLone + 4));
    EXPECT_EQ(indexed.adopted.refused, 1u);
    EXPECT_EQ(text_of(4), std::nullopt) << "its record refused: the edit leaves with it";
    EXPECT_GT(std::get<std::int64_t>(*value("SELECT count(*) FROM \"sync_conflict\"")), 1) << "the tail made a copy too";
}

// The join's new notes go in a slice at a time with the full-text index
// filled once a slice: searching the joined notebook finds what searching
// the same notes written one by one finds, its index passes its own check,
// and the kept count of notes without metadata is the full count.
TEST_F(Bootstrap, a_joined_notebook_finds_what_the_same_notes_written_one_by_one_find) {
    // Mixes scripts and includes text without spaces between words, so the comparison also covers
    // how the index splits such text.
    static const char* const words[] = {"plums", "figs", "call Ann", "后天下午4点", "café", "東京タワー", "서울역", "draft"};
    snapshot::Snapshot snapshot{State{}, 5, 40};
    for (int n = 10; n < 10 + 700; ++n) {
        std::string text = "from the account " + std::to_string(n);
        // Each note gets one to three words. Note 10 gets 1 + 10 % 3 = 2 of them, at 50 % 8 = 2
        // and 51 % 8 = 3: "call Ann" and "后天下午4点". As 5 and 8 share no factor, eight notes in a
        // row start at eight different words.
        for (int k = 0; k < 1 + n % 3; ++k) text += std::string(" ") + words[(n * 5 + k) % 8];
        const auto note = account_note(n, std::move(text), at_ms(1'700'000'000'500));
        snapshot.state.records.emplace(RecordKey{note.id, note.doc}, note);
    }
    // A note synced before that the snapshot rewrites, and one new here.
    acknowledge(save(10, "written here before, figs"));
    save(2'000, "new here, plums");
    auto spool = ok(snapshot::Spool::open());
    ok(spool.append(snapshot.encode()));
    auto placed = snapshot::IndexedSnapshot::index(std::move(spool));
    ASSERT_TRUE(placed);
    ok(engine_->bootstrap_in_slices(conn(), kAdoptNow, std::move(placed).value(), {}, "5:42"));

    auto opened = quorvane_storage::setup::open((folder() / "one_by_one.db").string(),
                                                quorvane_storage::setup::Role::Writer);
    ASSERT_TRUE(opened) << opened.error().to_string();
    quorvane_storage::Connection one_by_one = std::move(opened).value();
    {
        // Copies in row order so that the second notebook receives its notes in the sequence the
        // first one holds them. The search results are compared as ordered lists, not as sets.
        auto ids = quorvane_storage::Statement::prepare(conn(), "SELECT id FROM entry ORDER BY rowid");
        ASSERT_TRUE(ids);
        while (stored_ok(ids->step())) {
            const auto id = quorvane_storage::domain::Uuid::parse(stored_ok(ids->row().text(0)));
            ASSERT_TRUE(id);
            const auto entry = stored_ok(quorvane_storage::repository::fetch(conn(), *id));
            ASSERT_TRUE(entry);
            stored_ok(quorvane_storage::repository::upsert(one_by_one, *entry));
        }
    }
    // The limit of 1'000 is above the 701 notes stored, so no result list is cut, not even that
    // for "account", which is in 700 of them.
    const auto found = [](quorvane_storage::Connection& c, const std::string& match) {
        std::vector<std::string> out;
        for (const auto& entry : stored_ok(quorvane_storage::repository::search(c, match, 1'000))) out.push_back(entry.id.text());
        return out;
    };
    EXPECT_EQ(std::get<std::int64_t>(*value("SELECT count(*) FROM entry")), 701);
    // Quotes make a phrase and a trailing star a prefix in FTS5 queries: "dra*" has to find
    // "draft", and the quoted pairs have to be found inside longer unspaced text.
    for (const char* match : {"plums", "figs", "account", "\"后天\"", "café", "\"東京\"", "서울역", "dra*", "here"}) {
        EXPECT_EQ(found(conn(), match), found(one_by_one, match)) << match;
    }
    EXPECT_EQ(found(conn(), "here").size(), 1u) << "the note written here before reads as the account has it";
    // With a nonzero rank, FTS5 also checks the index against an external content table; a
    // mismatch makes the statement itself fail.
    exec("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)");
    EXPECT_EQ(value("SELECT \"rows\" FROM sync_unseeded WHERE \"docType\" = 1"),
              value("SELECT count(*) FROM entry AS r WHERE NOT EXISTS (SELECT 1 FROM sync_record_meta AS m "
                    "WHERE m.\"docType\" = 1 AND m.\"recordID\" = r.id)"));
}

// An adoption whose slice fails part way leaves the slices before it
// written; adopted again, the notebook holds the rows and answers the
// searches one uninterrupted adoption leaves.
TEST_F(Bootstrap, an_adoption_stopped_between_slices_and_run_again_leaves_what_one_run_leaves) {
    snapshot::Snapshot snapshot{State{}, 5, 40};
    for (int n = 10; n < 10 + 900; ++n) {
        const auto note = account_note(n, "from the account " + std::to_string(n) + (n % 3 ? " plums" : " figs"),
                                       at_ms(1'700'000'000'500));
        snapshot.state.records.emplace(RecordKey{note.id, note.doc}, note);
    }
    const auto encoded = snapshot.encode();
    const auto adopt = [&](std::optional<std::uint64_t> fail_at) {
        auto spool = ok(snapshot::Spool::open());
        ok(spool.append(encoded));
        auto placed = snapshot::IndexedSnapshot::index(std::move(spool));
        if (!placed) throw std::runtime_error("the snapshot did not index");
        // Armed only after the spool is written and indexed, so their file work does not use up
        // the count that leads to the failure. It is disarmed straight after the adoption, before
        // anything reads the notebook.
        if (fail_at) quorvane_support::faults::arm(quorvane_support::faults::Plan{std::nullopt, fail_at, EIO, {}});
        auto adopted = engine_->bootstrap_in_slices(conn(), kAdoptNow, std::move(placed).value(), {}, "5:42");
        quorvane_support::faults::disarm();
        return adopted.has_value();
    };
    // Gathers all that must match: every note's row in id order, the ids each search finds in the
    // order found, and an index that passes its own check.
    const auto left = [&] {
        std::vector<std::string> out;
        const auto rows = value("SELECT group_concat(r, char(10)) FROM (SELECT id || text || createdAt || updatedAt AS r "
                                "FROM entry ORDER BY id)");
        out.push_back(rows ? std::get<std::string>(*rows) : "");
        for (const char* match : {"plums", "figs", "account", "local"}) {
            std::string found;
            for (const auto& entry : stored_ok(quorvane_storage::repository::search(conn(), match, 1'000)))
                found += entry.id.text() + ",";
            out.push_back(found);
        }
        exec("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)");
        return out;
    };
    save(2'000, "local, plums");
    ASSERT_TRUE(adopt(std::nullopt));
    const auto once = left();
    TearDown();
    SetUp();
    save(2'000, "local, plums");
    // Past the conflicts' write and the first slice, the second slice's commit fails.
    ASSERT_FALSE(adopt(5));
    const auto written = integer("SELECT count(*) FROM entry");
    // One local note and 900 account notes make 901. More than 1 shows that a slice was committed
    // before the failure, and fewer than 901 that the adoption really stopped part way.
    EXPECT_GT(written, 1);
    EXPECT_LT(written, 901);
    // Runs on the half-written notebook without a reset, so it meets notes that the first attempt
    // already stored.
    ASSERT_TRUE(adopt(std::nullopt));
    EXPECT_EQ(left(), once);
}

}  // namespace
}  // namespace quorvane_sync::testing
