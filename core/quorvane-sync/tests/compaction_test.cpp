/*
 * Checks when a notebook may compact its log into a new snapshot, what that snapshot holds, and
 * how an accepted one is recorded. The decision tests feed plain inputs to a rule chain. The rest
 * work on a notebook whose clock is fixed, storing metadata records and giving them carried marks
 * of chosen age and watermark. A build only reads; its result is then handed back, either whole or
 * slice by slice, and only this step marks records and moves the generation. Marks matter beyond
 * their own build, because a later compaction uses them to drop old tombstones.
 */
#include "quorvane_sync/engine/compaction.hpp"

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "store/held.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
using compaction::CompactDecision;
using compaction::CompactionInputs;
using compaction::CompactionMarks;
using quorvane_storage::domain::Timestamp;
using Decision = CompactDecision::Kind;

constexpr std::int64_t kCompactDayMs = 86'400'000;
// The engine clock's physical time in the collection tests.
constexpr std::int64_t kCompactClockMs = 1'783'762'800'000;

Timestamp may_fourth(int hour, int minute, int second = 0) {
    using namespace std::chrono;
    return Timestamp{sys_days{year{2026} / 5 / 4} + hours(hour) + minutes(minute) + seconds(second)};
}

// Every input favourable to compacting, no attempt recorded.
CompactionInputs favourable() {
    // Sits exactly on the limits: 1'000 ops meet a threshold of 1'000, and 500 records are half
    // the ops. One op fewer or one record more is enough to turn the decision, as two of the cases
    // show.
    CompactionInputs in;
    in.marks.seed = 81;
    in.op_count = 1'000;
    in.compact_at = 1'000;
    in.relay_generation = 3;
    in.local_generation = 3;
    in.records = 500;
    in.now = may_fourth(12, 0);
    return in;
}

// Where a case sets two inputs, it fixes which rule wins. Being right after a seed lifts the op
// threshold, the ratio of ops to records and the cooldown, but neither a waiting op nor a
// generation mismatch.
TEST(CompactionDecision, the_first_rule_that_applies_decides) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas in the table capture nothing and
        // convert to it.
        void (*change)(CompactionInputs&);
        Decision expected;
    };
    const Case cases[] = {
        {"all favourable", [](CompactionInputs&) {}, Decision::Compact},
        {"one op waiting", [](CompactionInputs& in) { in.outbox = 1; }, Decision::OutboxNotDrained},
        {"one op waiting right after a seed",
         [](CompactionInputs& in) {
             in.outbox = 1;
             in.right_after_seed = true;
         },
         Decision::OutboxNotDrained},
        {"a pushed delete not read back", [](CompactionInputs& in) { in.delete_above_cursor = true; },
         Decision::DeleteNotPulledBack},
        {"within the month after a merge back", [](CompactionInputs& in) { in.restore_held = true; },
         Decision::RestoreHeld},
        {"a generation mismatch right after a seed",
         [](CompactionInputs& in) {
             in.right_after_seed = true;
             // The relay stays at generation 3, so a local 2 is behind it.
             in.local_generation = 2;
         },
         Decision::GenerationMismatch},
        {"right after a seed with an empty log",
         [](CompactionInputs& in) {
             in.right_after_seed = true;
             // With 0 ops, both the threshold of 1'000 and the ratio to 500 records would refuse,
             // so Compact here shows that both are lifted.
             in.op_count = 0;
         },
         Decision::Compact},
        {"999 ops of 1000", [](CompactionInputs& in) { in.op_count = 999; }, Decision::BelowThreshold},
        {"501 records for 1000 ops", [](CompactionInputs& in) { in.records = 501; }, Decision::TooFewOps},
        {"right after a seed, in a cooldown",
         [](CompactionInputs& in) {
             in.right_after_seed = true;
             // An attempt at this very moment would start a full cooldown in any other situation.
             in.marks.attempt_a = in.now;
         },
         Decision::Compact},
    };
    for (const auto& c : cases) {
        // Starts from a fresh copy for each case, so no change carries over into the next.
        auto in = favourable();
        c.change(in);
        EXPECT_EQ(compaction::decide(in).kind, c.expected) << c.what;
    }
}

TEST(CompactionDecision, a_jitter_is_fixed_by_the_seed_and_the_cooldown_ends_on_the_minute) {
    EXPECT_EQ(compaction::jitter_minutes(1), 5u);
    EXPECT_EQ(compaction::jitter_minutes(3), 33u);
    EXPECT_EQ(compaction::jitter_minutes(0), 55u);
    EXPECT_EQ(compaction::jitter_minutes(81), 17u);
    // The cooldown is six hours plus the seed's jitter: 10:00 + 6:00 + 0:17 = 16:17.
    EXPECT_EQ(compaction::cooldown_ready_at(may_fourth(10, 0), 81), may_fourth(16, 17));
    EXPECT_EQ(compaction::cooldown_ready_at(Timestamp::max() - std::chrono::hours(1), 81), Timestamp::max())
        << "a sum past the range saturates";

    auto in = favourable();
    // The later of the two attempts counts. From 9:00 the wait would end at 15:17, and the check
    // one second before 16:17 would already say Compact.
    in.marks.attempt_a = may_fourth(10, 0);
    in.marks.attempt_b = may_fourth(9, 0);
    in.now = may_fourth(16, 16, 59);
    EXPECT_EQ(compaction::decide(in), (CompactDecision{Decision::CoolingDown, may_fourth(16, 17)}));
    // The end itself is outside the cooldown: at 16:17:00 exactly, compacting is allowed again.
    in.now = may_fourth(16, 17, 0);
    EXPECT_EQ(compaction::decide(in).kind, Decision::Compact);

    in.marks.attempt_a.reset();
    EXPECT_EQ(in.marks.last_attempt_at(), may_fourth(9, 0)) << "either attempt alone counts";
    in.marks.attempt_b.reset();
    EXPECT_EQ(in.marks.last_attempt_at(), std::nullopt);
}

// A notebook with an identity whose clock reads kCompactClockMs.
class Compacting : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        (void)ok(engine::Engine::install_with(conn(), device(1).text(), cell_));
        // Installing creates the identity, the stored clock is then overwritten, and only the
        // engine resumed afterwards reads the new value. Ages given in days are counted back from
        // this clock, so saving it after the resume would leave them measured from the wrong time.
        ok(store::cursor::save_clock(conn(), at_ms(kCompactClockMs)));
        engine_.emplace(ok(engine::Engine::resume_with(conn(), cell_)));
    }

    // A record with a text slot; deleted after it when `deleted`.
    RecordMeta stored(DocType doc, int n, bool deleted) {
        // Writes metadata only: no entry row and no op in the outbox. The text is 90 days old and
        // the delete 80, so the delete is the newer of the two and the record counts as deleted. A
        // category gets no text slot.
        RecordMeta record = record_of(doc, n);
        if (doc.is_note()) record.slots[1] = slot(at_ms(kCompactClockMs - 90 * kCompactDayMs), RegisterValue::text("text"));
        if (deleted) record.deleted = stamp_at(at_ms(kCompactClockMs - 80 * kCompactDayMs));
        ok(store::meta::save(conn(), record));
        return record;
    }
    void carry(DocType doc, int n, std::int64_t watermark, std::optional<std::int64_t> days_ago) {
        const RecordKey key{rid(n), doc};
        // With an age, both the watermark and the time of the mark are set through the store.
        if (days_ago) {
            ok(store::meta::mark_carried(conn(), std::span(&key, 1), watermark, kCompactClockMs - *days_ago * kCompactDayMs));
        } else {
            // Sets the watermark alone and leaves the time empty. The row is found by id only, so
            // a note and a category sharing a number would both be changed.
            exec("UPDATE \"sync_record_meta\" SET \"carriedAtWatermark\" = " + std::to_string(watermark) +
                 " WHERE \"recordID\" = '" + uuid_text(n) + "'");
        }
    }
    // Keeps the given order, so comparing with it also checks the order in which a build lists its
    // records.
    std::vector<RecordKey> keys(std::initializer_list<std::pair<DocType, int>> list) {
        std::vector<RecordKey> out;
        for (const auto& [doc, n] : list) out.push_back(RecordKey{rid(n), doc});
        return out;
    }
    std::int64_t rows_of(const char* table, int n) {
        return integer(std::string("SELECT COUNT(*) FROM \"") + table + "\" WHERE \"recordID\" = '" + uuid_text(n) +
                       "'");
    }

    std::shared_ptr<backup::SessionCell> cell_ = std::make_shared<backup::SessionCell>();
    std::optional<engine::Engine> engine_;
};

// A record is collected only if it is deleted, has a carried time old enough and a watermark no
// higher than the floor. Each record here but the collected two misses one of these. The ages 31
// and 29 days lie on either side of the limit.
TEST_F(Compacting, old_carried_tombstones_at_or_below_the_floor_leave_the_snapshot) {
    const DocType note = DocType::note();
    const DocType category = DocType::category();
    stored(note, 1, true);
    carry(note, 1, 40, 31);  // collected at floor 40
    stored(note, 2, true);
    carry(note, 2, 40, 29);  // too recent
    stored(note, 3, false);
    carry(note, 3, 10, 100);  // live
    stored(note, 4, true);    // never carried
    stored(note, 5, true);
    carry(note, 5, 5, std::nullopt);  // carried without a time
    stored(category, 6, true);
    carry(category, 6, 30, 40);  // collected at floor 40
    auto revived = stored(note, 7, true);
    // Written 70 days ago, after the delete of 80 days ago, so the record is live again even
    // though its delete stamp is still set.
    revived.slots[6] = slot(at_ms(kCompactClockMs - 70 * kCompactDayMs), RegisterValue::boolean(true));
    ok(store::meta::save(conn(), revived));
    carry(note, 7, 10, 60);  // a write newer than its delete keeps it live

    const auto at40 = ok(engine_->compact(conn(), 77, 40));
    EXPECT_EQ(at40.collected, keys({{note, 1}, {category, 6}}));
    EXPECT_EQ(at40.kept, keys({{note, 2}, {note, 3}, {note, 4}, {note, 5}, {note, 7}}));
    // This is the highest watermark among the collected records, not the floor. Floor 39 shows the
    // difference: only category 6 goes, and the value is its 30.
    EXPECT_EQ(at40.collected_watermark, 40u);
    EXPECT_EQ(at40.snapshot.watermark, 77u);
    // Seven records were stored and two collected.
    ASSERT_EQ(at40.snapshot.state.records.size(), 5u);
    EXPECT_EQ(at40.snapshot.state.records.at(RecordKey{rid(7), note}), revived) << "kept exactly as stored";

    const auto at39 = ok(engine_->compact(conn(), 77, 39));
    EXPECT_EQ(at39.collected, keys({{category, 6}}));
    EXPECT_EQ(at39.collected_watermark, 30u);
    EXPECT_EQ(ok(engine_->compact(conn(), 77, 0)).collected, keys({}));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_record_meta\""), 7) << "building writes nothing";
}

// The spooled build writes its snapshot out as it reads, and the whole build encodes a state held
// in memory. Equal bytes and equal lists mean that either result can be used for recording the
// compaction.
TEST_F(Compacting, a_spooled_build_writes_the_bytes_of_the_whole_one) {
    const DocType note = DocType::note();
    const DocType category = DocType::category();
    ok(store::cursor::set_snapshot(conn(), 7, 3));
    stored(note, 1, true);
    carry(note, 1, 40, 31);  // collected at floor 40
    stored(note, 2, false);
    carry(note, 2, 10, 100);
    stored(note, 3, false);  // never carried
    // Shares its id with note 3, so the two are told apart by document type alone.
    stored(category, 3, false);
    stored(category, 6, true);
    carry(category, 6, 30, 40);  // collected at floor 40
    const Stamp losing = stamp_at(at_ms(kCompactClockMs - kCompactDayMs), 2);
    ok(engine::mark_conflict(conn(), ConflictCopy{derive_copy_id(rid(2), losing), rid(2), losing, "lost", note}));

    // Floor 40 collects two tombstones and floor 0 collects none, which covers builds with and
    // without records left out.
    for (const std::uint64_t floor : {std::uint64_t{40}, std::uint64_t{0}}) {
        // Both builds are static calls given the same clock time; with different times, the age
        // limit could fall differently for each.
        const auto whole = ok(engine::Engine::compact_read(conn(), 77, floor, kCompactClockMs));
        auto spool = ok(snapshot::Spool::open());
        const auto spooled = ok(engine::Engine::compact_spooled(conn(), 77, floor, kCompactClockMs, spool));
        std::vector<std::uint8_t> bytes;
        ok(spool.read(0, spool.size(), bytes));
        EXPECT_EQ(bytes, whole.snapshot.encode()) << floor;
        EXPECT_TRUE(spooled.snapshot.state.records.empty()) << "the state is not held";
        EXPECT_EQ(spooled.snapshot.generation, 8u);
        EXPECT_EQ(spooled.snapshot.watermark, 77u);
        EXPECT_EQ(spooled.collected, whole.collected) << floor;
        EXPECT_EQ(spooled.collected_records, whole.collected_records) << floor;
        EXPECT_EQ(spooled.kept, whole.kept) << floor;
        EXPECT_EQ(spooled.unmarked, whole.unmarked) << floor;
        EXPECT_EQ(spooled.unmarked_built, whole.unmarked_built) << floor;
        EXPECT_EQ(spooled.collected_watermark, whole.collected_watermark) << floor;
    }
}

TEST_F(Compacting, a_spooled_build_slices_its_record_by_where_the_rows_lie_and_marks_each_record_once) {
    const DocType note = DocType::note();
    // Stored out of key order: the rows lie in the order they were written.
    const std::vector<int> written = {5, 2, 9, 1, 7};
    // The order of these saves is the order of the rows, and it is what the slices are expected to
    // follow.
    for (const int n : written) stored(note, n, false);
    stored(note, 3, false);
    carry(note, 3, 10, 100);  // carried already: not in the record
    ok(store::cursor::set_snapshot(conn(), 7, 3));

    auto spool = ok(snapshot::Spool::open());
    const auto built = ok(engine::Engine::compact_spooled(conn(), 50, 0, kCompactClockMs, spool));
    ASSERT_EQ(built.unmarked.size(), written.size());
    ASSERT_EQ(built.record_order.size(), written.size());
    std::vector<RecordKey> in_record_order;
    // The record order holds positions in the unmarked list, not keys. Looked up one after
    // another, they give the notes as they were written: 5, 2, 9, 1, 7.
    for (const auto i : built.record_order) in_record_order.push_back(built.unmarked.at(i));
    EXPECT_EQ(in_record_order, keys({{note, 5}, {note, 2}, {note, 9}, {note, 1}, {note, 7}}));

    const auto marked = [&](int n) {
        return integer("SELECT COUNT(*) FROM \"sync_record_meta\" WHERE \"carriedAtMS\" IS NOT NULL AND \"recordID\" = '" +
                       uuid_text(n) + "'") == 1;
    };
    std::optional<quorvane_storage::write_marks::WriteMark> seen;  // none: each record is compared
    // The two numbers are a start and an end that is not included: 0 to 2 covers notes 5 and 2.
    // The last call asks for 4 to 6 although there are only five records, and takes the one that
    // is left. Each call returns a write mark that the next one is given.
    seen = ok(engine_->record_compaction_slice(conn(), built, 0, 2, false, seen));
    EXPECT_TRUE(marked(5) && marked(2)) << "the first slice marks the first rows written";
    EXPECT_FALSE(marked(9) || marked(1) || marked(7));
    seen = ok(engine_->record_compaction_slice(conn(), built, 2, 4, false, seen));
    EXPECT_TRUE(marked(9) && marked(1));
    EXPECT_FALSE(marked(7));
    EXPECT_EQ(ok(store::cursor::load(conn()))->generation, 7) << "the generation waits for the last slice";
    (void)ok(engine_->record_compaction_slice(conn(), built, 4, 6, true, seen));
    for (const int n : written) EXPECT_TRUE(marked(n)) << n;
    EXPECT_EQ(integer("SELECT \"carriedAtWatermark\" FROM \"sync_record_meta\" WHERE \"recordID\" = '" +
                      uuid_text(3) + "'"),
              10)
        << "a record carried before keeps its mark";
    EXPECT_EQ(ok(store::cursor::load(conn()))->generation, 8);
}

TEST_F(Compacting, a_record_written_before_the_first_slice_is_compared_in_a_later_one) {
    const DocType note = DocType::note();
    for (const int n : {1, 2, 3, 4}) stored(note, n, false);
    ok(store::cursor::set_snapshot(conn(), 7, 3));
    auto spool = ok(snapshot::Spool::open());
    auto built = ok(engine::Engine::compact_spooled(conn(), 50, 0, kCompactClockMs, spool));
    const auto mark = quorvane_storage::write_marks::now(conn());
    ASSERT_TRUE(mark);
    // The mark is read after the build and before the save below, so it describes the notebook as
    // the build saw it.
    built.writes_when_built = *mark;
    ASSERT_EQ(built.record_order.size(), 4u);
    // The last position in the record order belongs to the second slice, 2 to 4, so the first
    // slice never touches this record.
    const RecordKey later = built.unmarked.at(built.record_order.back());
    // A save after the build, to a record only the second slice holds.
    RecordMeta changed = ok(store::meta::load(conn(), later.doc, later.id)).value();
    changed.slots[1] = slot(at_ms(kCompactClockMs - kCompactDayMs), RegisterValue::text("changed"));
    ok(store::meta::save(conn(), changed));

    // The save falls before this slice but changes none of its rows. The mark returned must not
    // hide that save from the second slice, which would then mark the changed record as carried
    // with a text the snapshot does not have.
    auto seen = ok(engine_->record_compaction_slice(conn(), built, 0, 2, false, built.writes_when_built));
    (void)ok(engine_->record_compaction_slice(conn(), built, 2, 4, true, seen));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_record_meta\" WHERE \"carriedAtMS\" IS NULL AND \"recordID\" = '" +
                      later.id.text() + "'"),
              1)
        << "changed since the build: not carried by this snapshot";
    // The three untouched records are marked as usual; one changed record does not hold back the
    // others.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_record_meta\" WHERE \"carriedAtMS\" IS NOT NULL"), 3);
}

TEST_F(Compacting, a_record_reads_each_row_where_the_build_read_it_and_by_its_key_once_it_moved) {
    const DocType note = DocType::note();
    // With equal contents, only the id can reveal that a different record now lies at a remembered
    // place.
    for (const int n : {1, 2, 3, 4}) stored(note, n, false);  // alike but for their ids
    ok(store::cursor::set_snapshot(conn(), 7, 3));
    auto spool = ok(snapshot::Spool::open());
    const auto built = ok(engine::Engine::compact_spooled(conn(), 50, 0, kCompactClockMs, spool));
    ASSERT_EQ(built.unmarked_places.size(), 4u);
    // The last row's place goes to a record the snapshot does not hold, and
    // the first row is written again as it was, at a new place.
    ok(store::meta::remove(conn(), note, rid(4)));
    // SQLite normally gives a new row the highest rowid plus one. With rows at 1 to 4 and the last
    // removed, note 9 takes place 4, and note 1, removed and saved after it, lands at 5. Rewriting
    // note 1 first would give it place 4 instead.
    stored(note, 9, false);
    const auto first = ok(store::meta::load(conn(), note, rid(1))).value();
    ok(store::meta::remove(conn(), note, rid(1)));
    // Saved exactly as loaded, so only its place differs from what the build read.
    ok(store::meta::save(conn(), first));

    (void)ok(engine_->record_compaction_slice(conn(), built, 0, 4, true, std::nullopt));
    const auto marked = [&](int n) {
        return integer("SELECT COUNT(*) FROM \"sync_record_meta\" WHERE \"carriedAtMS\" IS NOT NULL AND \"recordID\" = '" +
                       uuid_text(n) + "'") == 1;
    };
    EXPECT_TRUE(marked(1)) << "moved, and stored as built";
    EXPECT_TRUE(marked(2) && marked(3));
    EXPECT_FALSE(marked(9)) << "another record at a built row's place";
}

// A build takes the stored generation, 7, as the one it expects to replace and numbers its own
// snapshot 8.
TEST_F(Compacting, the_snapshot_is_one_generation_on_and_carries_the_text_conflict_copies) {
    ok(store::cursor::set_snapshot(conn(), 7, 3));
    stored(DocType::note(), 1, false);
    const Stamp losing = stamp_at(at_ms(kCompactClockMs - kCompactDayMs), 2);
    const ConflictCopy copy{derive_copy_id(rid(1), losing), rid(1), losing, "lost text", DocType::note()};
    ok(engine::mark_conflict(conn(), copy));

    const auto built = ok(engine_->compact(conn(), 12, 12));
    EXPECT_EQ(built.expected_generation, 7u);
    EXPECT_EQ(built.snapshot.generation, 8u);
    ASSERT_EQ(built.snapshot.state.conflicts.size(), 1u);
    EXPECT_EQ(built.snapshot.state.conflicts.begin()->second, copy);

    // Neither value has a usable successor: one more than the maximum would overflow, and -1 is no
    // valid generation. Both are reported as corrupt state, and no snapshot is built.
    for (const std::int64_t stuck : {std::numeric_limits<std::int64_t>::max(), std::int64_t{-1}}) {
        ok(store::cursor::set_snapshot(conn(), stuck, 3));
        EXPECT_EQ(corrupt_text(failure(engine_->compact(conn(), 12, 12))), "the snapshot generation is saturated");
    }
}

TEST_F(Compacting, accepting_forgets_the_collected_and_marks_the_kept_in_one_write) {
    const DocType note = DocType::note();
    const auto gone = stored(note, 1, true);
    carry(note, 1, 40, 31);
    // Gives note 1 a row in two further tables, so that forgetting it must clear all three and not
    // just its metadata.
    ok(store::held::hold(conn(), std::span(&gone, 1), 5));
    ok(store::kept::keep(conn(), gone));
    stored(note, 2, false);
    carry(note, 2, 10, 100);
    stored(note, 3, false);  // never carried
    stored(note, 4, false);
    carry(note, 4, 5, std::nullopt);
    ok(store::cursor::set_snapshot(conn(), 7, 3));
    ASSERT_EQ(rows_of("sync_text_held", 1), 1);

    const auto built = ok(engine_->compact(conn(), 50, 40));
    ASSERT_EQ(built.collected.size(), 1u);
    // Until this call the notebook is as it was before the build. It removes the collected record,
    // marks the kept ones and moves the generation and the watermark.
    ok(engine_->compaction_accepted(conn(), built));

    EXPECT_EQ(rows_of("sync_record_meta", 1), 0);
    EXPECT_EQ(rows_of("sync_text_held", 1), 0);
    EXPECT_EQ(rows_of("sync_join_kept", 1), 0);
    // Joins watermark and time into one text, such as 50@ followed by the clock's milliseconds, so
    // a failure shows both halves of the mark.
    const auto marks = [&](int n) {
        return std::to_string(integer("SELECT \"carriedAtWatermark\" FROM \"sync_record_meta\" WHERE \"recordID\" = '" +
                                      uuid_text(n) + "'")) +
               "@" +
               std::to_string(integer("SELECT \"carriedAtMS\" FROM \"sync_record_meta\" WHERE \"recordID\" = '" +
                                      uuid_text(n) + "'"));
    };
    EXPECT_EQ(marks(2), "10@" + std::to_string(kCompactClockMs - 100 * kCompactDayMs)) << "an earlier mark stays";
    EXPECT_EQ(marks(3), "50@" + std::to_string(kCompactClockMs)) << "a new mark at the snapshot's watermark";
    EXPECT_EQ(marks(4), "5@" + std::to_string(kCompactClockMs)) << "a watermark without a time keeps its watermark";
    const auto state = ok(store::cursor::load(conn()));
    EXPECT_EQ(state->generation, 8);
    EXPECT_EQ(state->watermark, 50);
    // The accepted snapshot is this device's own, so its generation becomes the sealed one.
    // Adopting a snapshot from the account leaves that value alone.
    EXPECT_EQ(ok(store::cursor::sealed_generation(conn())), 8u);

    // A later compaction counts the records this one marked.
    EXPECT_EQ(ok(engine_->compact(conn(), 60, 60)).expected_generation, 8u);
}

TEST_F(Compacting, without_an_identity_nothing_is_built_or_stored) {
    stored(DocType::note(), 1, true);
    carry(DocType::note(), 1, 40, 31);
    // Built while the identity still exists, so the accepting call below has a real result to
    // refuse, one that would otherwise remove note 1.
    const auto built = ok(engine_->compact(conn(), 50, 40));
    exec("DELETE FROM \"sync_state\"");
    EXPECT_TRUE(failure(engine_->compact(conn(), 50, 40)).is<SyncError::NotInstalled>());
    EXPECT_TRUE(failure(engine_->compaction_accepted(conn(), built)).is<SyncError::NotInstalled>());
    EXPECT_EQ(rows_of("sync_record_meta", 1), 1) << "the collected record is still there";
    EXPECT_TRUE(failure(compaction::inputs_from_local(conn(), {}, false, {}, may_fourth(12, 0)))
                    .is<SyncError::NotInstalled>());
}

TEST_F(Compacting, the_local_inputs_come_from_the_notebook_and_the_relay_state) {
    stored(DocType::note(), 1, false);
    stored(DocType::note(), 2, false);
    ok(store::cursor::set_snapshot(conn(), 4, 3));
    ok(store::cursor::set_cursor(conn(), "4:9"));
    ok(store::cursor::raise_pushed_delete_head(conn(), 12));
    ok(store::cursor::set_merged_back_at(conn(), static_cast<std::uint64_t>(kCompactClockMs - 29 * kCompactDayMs)));
    relay::RelayState state;
    // Each number differs from the others, so a value copied into the wrong field would be
    // noticed. The relay's generation 5 does not match the local 4, and this is no error here: the
    // inputs are only gathered, and judging them is left to the decision.
    state.op_count = 90;
    state.compact_at = 80;
    state.generation = 5;
    const CompactionMarks marks{3, may_fourth(1, 0), std::nullopt};

    const auto in = ok(compaction::inputs_from_local(conn(), state, true, marks, may_fourth(12, 0)));
    EXPECT_EQ(in.marks, marks);
    EXPECT_EQ(in.op_count, 90u);
    EXPECT_EQ(in.compact_at, 80u);
    EXPECT_EQ(in.relay_generation, 5u);
    EXPECT_EQ(in.local_generation, 4u);
    // The two notes were stored as metadata without going through a save, so they count as records
    // while nothing waits to be pushed.
    EXPECT_EQ(in.outbox, 0u);
    EXPECT_EQ(in.records, 2u);
    EXPECT_EQ(in.now, may_fourth(12, 0));
    EXPECT_TRUE(in.right_after_seed);
    EXPECT_TRUE(in.delete_above_cursor) << "the delete came back at 12, the cursor is at 9";
    EXPECT_TRUE(in.restore_held) << "29 days after a merge back";
}

}  // namespace
}  // namespace quorvane_sync::testing
