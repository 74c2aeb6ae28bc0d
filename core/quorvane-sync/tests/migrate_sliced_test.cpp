#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <memory>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/checkpointer.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace migrate = quorvane_sync::migrate;
namespace repository = quorvane_storage::repository;
using quorvane_storage::domain::Timestamp;
using quorvane_sync::SyncResult;

constexpr std::int64_t kSliceNowMs = 1'783'762'900'000;
constexpr std::int64_t kSliceHourMs = 3'600'000;

Timestamp slice_time(std::int64_t ms) { return Timestamp{std::chrono::milliseconds{ms}}; }
const Timestamp kSliceNow = slice_time(kSliceNowMs);

migrate::SeedRecord slice_note(int id, std::string text, std::int64_t hours_ago_made, std::int64_t hours_ago_changed) {
    auto entry =
        repository::Entry::make(rid(id).uuid(), std::move(text), slice_time(kSliceNowMs - hours_ago_made * kSliceHourMs));
    entry.updatedAt = slice_time(kSliceNowMs - hours_ago_changed * kSliceHourMs);
    return migrate::SeedRecord::entry(std::move(entry));
}

// Six notes (four made and changed later, so ten note events), a synced
// setting and one that is not.
std::vector<migrate::SeedRecord> slice_seeds() {
    return {slice_note(1, "one", 9, 2), slice_note(2, "two", 8, 8),   slice_note(3, "three", 7, 1),
            slice_note(4, "four", 6, 3), slice_note(5, "five", 5, 5), slice_note(6, "six", 4, 0),
            migrate::SettingSeed{"appearance", RegisterValue::text("dark"), slice_time(kSliceNowMs - kSliceHourMs)}
                .record(),
            migrate::SettingSeed{"notASetting", RegisterValue::text("x"), slice_time(kSliceNowMs)}.record()};
}

class SlicedSeeding : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), session_)));
    }

    // Lends the writer for each slice, then lets `between` act as the window
    // would once the slice has given it back; `refuse_at` fails that lend.
    migrate::LendWriter lender(std::function<void(std::size_t)> between = {}, std::size_t refuse_at = 0) {
        return [this, between, refuse_at](const migrate::SliceBody& body) -> SyncResult<void> {
            ++lends_;
            if (lends_ == refuse_at) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
            QV_TRY_VOID(body(*engine_, conn()));
            if (between) between(lends_);
            return {};
        };
    }

    // The window's own save and delete, through the engine at a later time.
    void window_saves(int id, std::string text) {
        auto entry = repository::Entry::make(rid(id).uuid(), std::move(text), slice_time(kSliceNowMs));
        ok(engine_->mutate(conn(), kSliceNow + std::chrono::minutes(1),
                           [&](engine::Mutation& m) -> SyncResult<void> {
                               QV_TRY(m.save_entry(entry));
                               return {};
                           }));
    }
    void window_deletes(int id) {
        ok(engine_->mutate(conn(), kSliceNow + std::chrono::minutes(1), [&](engine::Mutation& m) -> SyncResult<void> {
            QV_TRY(m.delete_entry(rid(id).uuid()));
            return {};
        }));
    }

    std::vector<Op> outbox() {
        std::vector<Op> ops;
        for (auto& one : ok(store::outbox::pending(conn(), UINT64_MAX))) ops.push_back(std::move(one.op));
        return ops;
    }
    std::map<RecordId, int> ops_per_record() {
        std::map<RecordId, int> counts;
        for (const auto& op : outbox()) ++counts[op.record];
        return counts;
    }
    std::optional<std::string> text_of(int id) {
        auto entry = repository::fetch(conn(), rid(id).uuid());
        EXPECT_TRUE(entry);
        return entry && *entry ? std::optional<std::string>((*entry)->text) : std::nullopt;
    }

    migrate::SeedingStart start() { return ok(migrate::seeding_start(*engine_, conn(), kSliceNow)); }

    std::shared_ptr<backup::SessionCell> session_ = std::make_shared<backup::SessionCell>();
    std::optional<engine::Engine> engine_;
    std::size_t lends_ = 0;
};

TEST_F(SlicedSeeding, any_slice_size_sends_the_ops_of_one_whole_import_and_gives_the_writer_back_between_slices) {
    const auto seeds = slice_seeds();
    // The whole import, rolled back once its ops are read.
    exec("BEGIN IMMEDIATE");
    const auto whole = ok(migrate::import_records_in(*engine_, conn(), seeds, kSliceNow, {}, {}, {}));
    const auto whole_ops = outbox();
    exec("ROLLBACK");
    ASSERT_EQ(whole_ops.size(), 11u);  // ten note events and the setting

    struct Case {
        std::size_t per_slice;
        std::size_t lends;
    };
    exec("CREATE TEMP TABLE clock_before AS SELECT hlc FROM sync_state");
    for (const Case c : {Case{1, 11}, Case{3, 4}, Case{11, 1}, Case{1000, 1}}) {
        SCOPED_TRACE("slices of " + std::to_string(c.per_slice));
        engine_.emplace(ok(engine::Engine::resume_with(conn(), session_)));
        lends_ = 0;
        const auto report = ok(migrate::import_records_sliced(
            lender(), seeds, kSliceNow, start(), migrate::SliceLimits{c.per_slice, std::chrono::hours(1)}));
        EXPECT_EQ(lends_, c.lends);
        EXPECT_EQ(report, whole);
        EXPECT_EQ(outbox(), whole_ops);
        EXPECT_EQ(ok(store::cursor::load(conn()))->clock, engine_->clock().last());
        EXPECT_EQ(text_of(3), "three");
        exec("DELETE FROM sync_outbox; DELETE FROM sync_record_meta; DELETE FROM entry; "
             "UPDATE sync_state SET hlc = (SELECT hlc FROM clock_before)");
    }
}

// Each slice commits without syncing the log and with a wider page cache;
// the writer is lent with its own settings back, and the seeding ends with
// them too, so no other write commits without its sync.
TEST_F(SlicedSeeding, the_writer_is_lent_between_slices_with_its_own_log_sync_and_cache) {
    const auto settings = [&] {
        const auto integer = [&](const char* sql) { return std::get<std::int64_t>(*value(sql)); };
        return std::pair{integer("PRAGMA synchronous"), integer("PRAGMA cache_size")};
    };
    ASSERT_EQ(std::get<std::string>(*value("PRAGMA journal_mode")), "wal");
    exec("PRAGMA synchronous = FULL");
    const auto own = settings();
    std::vector<std::pair<std::int64_t, std::int64_t>> lent;
    ok(migrate::import_records_sliced(lender([&](std::size_t) { lent.push_back(settings()); }), slice_seeds(),
                                      kSliceNow, start(), migrate::SliceLimits{2, std::chrono::hours(1)}));
    ASSERT_EQ(lent.size(), 6u);
    for (const auto& between : lent) EXPECT_EQ(between, own);
    EXPECT_EQ(settings(), own);
}

TEST_F(SlicedSeeding, the_slices_leave_the_log_to_the_checkpointers_thread_and_the_seeding_copies_it_back_at_its_end) {
    struct Case {
        const char* name;
        std::size_t refuse_at;  // a lend that fails
        std::size_t ran;        // the writer turns that ran, the long log's own last one included
    };
    // A writer mark of two pages: without the long log every slice's commit
    // would copy the log back on the writer.
    for (const Case c : {Case{"every slice committed", 0, 11}, Case{"a lend refused midway", 4, 4}}) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM sync_outbox; DELETE FROM sync_record_meta; DELETE FROM entry");
        engine_.emplace(ok(engine::Engine::resume_with(conn(), session_)));
        lends_ = 0;
        auto checkpointer = quorvane_storage::Checkpointer::start(conn(), {.background = INT_MAX, .writer = 2});
        ASSERT_TRUE(checkpointer && *checkpointer);
        const auto start = this->start();
        const std::uint64_t before = (*checkpointer)->counts().by_writer;
        std::vector<std::uint64_t> by_writer;
        const auto seeded = migrate::import_records_sliced(
            lender([&](std::size_t) { by_writer.push_back((*checkpointer)->counts().by_writer); }, c.refuse_at),
            slice_seeds(), kSliceNow, start, migrate::SliceLimits{1, std::chrono::hours(1)});
        EXPECT_EQ(static_cast<bool>(seeded), c.refuse_at == 0);
        ASSERT_EQ(by_writer.size(), c.ran);
        for (std::size_t turn = 0; turn + 1 < by_writer.size(); ++turn)
            EXPECT_EQ(by_writer[turn], before) << "a slice copied the log back on the writer, turn " << turn + 1;
        EXPECT_EQ(by_writer.back(), before + 1) << "the seeding's last turn copies back what the thread left";
        // The writer's own mark again: a save past it copies the log back itself.
        window_saves(7, "saved after the seeding");
        window_saves(8, "saved after the seeding");
        EXPECT_GT((*checkpointer)->counts().by_writer, before + 1);
        checkpointer->reset();
    }
}

TEST_F(SlicedSeeding, what_the_window_writes_between_slices_stands_and_is_never_seeded_again) {
    // Events in order: 1 made, 2, 3 made, 4 made, 5, 6 made, the setting,
    // 1 changed, 4 changed, 3 changed, 6 changed. Note 2 is saved after the
    // seeds were read, before the first slice.
    const auto start = this->start();
    window_saves(2, "saved before the first slice");
    const auto report = ok(migrate::import_records_sliced(
        lender([&](std::size_t after) {
            if (after == 1) window_saves(1, "edited after its making was seeded");
            if (after == 2) {
                window_saves(3, "typed before its seed came");
                window_deletes(5);
                window_saves(9, "new while seeding");
            }
        }),
        slice_seeds(), kSliceNow, start, migrate::SliceLimits{1, std::chrono::hours(1)}));

    EXPECT_EQ(text_of(1), "edited after its making was seeded");
    EXPECT_EQ(text_of(3), "typed before its seed came");
    EXPECT_EQ(text_of(5), std::nullopt) << "a note deleted before its seed came back";
    EXPECT_EQ(text_of(9), "new while seeding");
    EXPECT_EQ(text_of(4), "four");
    EXPECT_EQ(text_of(2), "saved before the first slice");
    const auto per_record = ops_per_record();
    EXPECT_EQ(per_record.at(rid(1)), 2) << "its making, then the window's edit: the older change is not sent over it";
    EXPECT_EQ(per_record.at(rid(3)), 1) << "only the window's save";
    EXPECT_EQ(per_record.at(rid(5)), 1) << "only the window's delete";
    EXPECT_EQ(per_record.at(rid(4)), 2);
    EXPECT_EQ(per_record.at(rid(9)), 1);
    EXPECT_EQ(per_record.at(rid(2)), 1) << "only the window's save";
    // The seeder counts its own ops only: 11 less 1's change, 2, 3's two and 5.
    EXPECT_EQ(report.ops, 6u);
    EXPECT_EQ(report.seeded, 7u);
}

TEST_F(SlicedSeeding, notes_saved_while_seeding_leave_every_seed_at_its_own_times) {
    const auto seeds = slice_seeds();
    exec("BEGIN IMMEDIATE");
    ok(migrate::import_records_in(*engine_, conn(), seeds, kSliceNow, {}, {}, {}));
    const auto whole_ops = outbox();
    exec("ROLLBACK");
    engine_.emplace(ok(engine::Engine::resume_with(conn(), session_)));

    // Saves of notes the seeding does not hold, at a minute after now.
    const auto start = this->start();
    window_saves(9, "saved before the first slice");
    ok(migrate::import_records_sliced(lender([&](std::size_t after) {
                                          if (after == 2) window_saves(10, "saved after the second slice");
                                      }),
                                      seeds, kSliceNow, start, migrate::SliceLimits{1, std::chrono::hours(1)}));

    std::vector<Op> seeded;
    std::vector<Op> saved;
    for (auto& op : outbox()) (op.record == rid(9) || op.record == rid(10) ? saved : seeded).push_back(std::move(op));
    EXPECT_EQ(seeded, whole_ops) << "each seed goes at its record's times, as with nothing saved meanwhile";
    ASSERT_EQ(saved.size(), 2u);
    for (const auto& op : seeded) EXPECT_LT(op.hlc, saved.front().hlc) << "the saves stand above every seed";
    EXPECT_LT(saved.front().hlc, saved.back().hlc);
    EXPECT_EQ(ok(store::cursor::load(conn()))->clock, engine_->clock().last());
    EXPECT_GE(engine_->clock().last(), saved.back().hlc);
}

// A hundred notes, each changed fifty notes' makings after its own making:
// the makings and changes interleave, so a slice reads the metadata of notes
// made in it, in earlier slices, and in earlier reads of its own.
std::vector<migrate::SeedRecord> interleaved_seeds() {
    std::vector<migrate::SeedRecord> seeds;
    for (int n = 1; n <= 100; ++n)
        seeds.push_back(slice_note(n, "note " + std::to_string(n), 400 - 2 * n, 400 - 2 * n - 101));
    return seeds;
}

TEST_F(SlicedSeeding, with_a_window_save_before_the_first_slice_every_slice_size_sends_the_ops_of_one_whole_import) {
    const auto seeds = interleaved_seeds();
    exec("BEGIN IMMEDIATE");
    ok(migrate::import_records_in(*engine_, conn(), seeds, kSliceNow, {}, {}, {}));
    const auto whole_ops = outbox();
    exec("ROLLBACK");
    ASSERT_EQ(whole_ops.size(), 200u);

    exec("CREATE TEMP TABLE clock_before AS SELECT hlc FROM sync_state");
    for (const std::size_t per_slice : {std::size_t{1000}, std::size_t{70}, std::size_t{7}}) {
        SCOPED_TRACE("slices of " + std::to_string(per_slice));
        engine_.emplace(ok(engine::Engine::resume_with(conn(), session_)));
        const auto start = this->start();
        // Another writer wrote since the seeding began: each slice reads what
        // the records it reaches hold.
        window_saves(900, "saved before the first slice");
        ok(migrate::import_records_sliced(lender(), seeds, kSliceNow, start,
                                          migrate::SliceLimits{per_slice, std::chrono::hours(1)}));
        std::vector<Op> seeded;
        for (auto& op : outbox())
            if (op.record != rid(900)) seeded.push_back(std::move(op));
        EXPECT_EQ(seeded, whole_ops);
        EXPECT_EQ(text_of(37), "note 37");
        exec("DELETE FROM sync_outbox; DELETE FROM sync_record_meta; DELETE FROM sync_text_held; DELETE FROM entry; "
             "UPDATE sync_state SET hlc = (SELECT hlc FROM clock_before)");
    }
}

TEST_F(SlicedSeeding, a_seeding_cut_short_keeps_its_slices_and_the_join_finishes_it_without_sending_twice) {
    struct Cut {
        const char* name;
        std::size_t refuse_at;  // a lend that fails
        bool sign_out_after_2;  // or the session leaves between slices
        std::size_t kept;
        migrate::ReplayReport finish;
    };
    // Committed before the cut: 1's making, 2, then 3's making. The join
    // sends what is missing; 1 and 3 are saved again with their held values
    // and send nothing.
    exec("CREATE TEMP TABLE clock_before AS SELECT hlc FROM sync_state");
    for (const Cut cut : {Cut{"a failed lend", 4, false, 3, {4, 0, 1, 2}},
                          Cut{"a sign-out between slices", 0, true, 2, {5, 0, 1, 1}}}) {
        SCOPED_TRACE(cut.name);
        exec("UPDATE sync_state SET hlc = (SELECT hlc FROM clock_before)");
        engine_.emplace(ok(engine::Engine::resume_with(conn(), session_)));
        lends_ = 0;
        const auto seeds = slice_seeds();
        const auto stopped = failure(migrate::import_records_sliced(
            lender(
                [&](std::size_t after) {
                    if (cut.sign_out_after_2 && after == 2) session_->set(backup::Session::signed_out());
                },
                cut.refuse_at),
            seeds, kSliceNow, start(), migrate::SliceLimits{1, std::chrono::hours(1)}));
        EXPECT_EQ(stopped.is<SyncError::NotBackupAccount>(), cut.sign_out_after_2) << stopped.debug();
        EXPECT_EQ(outbox().size(), cut.kept) << "the committed slices stay";

        session_->set(backup::Session{});
        const auto merged = ok(migrate::merged_state(*engine_, conn()));
        const auto steps = migrate::reconcile(seeds, merged);
        const auto finished = ok(engine_->mutate(conn(), kSliceNow, [&](engine::Mutation& m) {
            return migrate::replay_with(m, seeds, steps);
        }));
        EXPECT_EQ(finished, cut.finish);
        EXPECT_EQ(outbox().size(), cut.kept + cut.finish.added + cut.finish.updated);
        for (int id = 1; id <= 6; ++id) EXPECT_TRUE(text_of(id)) << id;
        for (const auto& [record, ops] : ops_per_record()) EXPECT_EQ(ops, 1) << record.text();
        exec("DELETE FROM sync_outbox; DELETE FROM sync_record_meta; DELETE FROM entry");
    }
}

TEST_F(SlicedSeeding, seeds_read_a_window_at_a_time_send_the_ops_of_the_whole_list_read_at_once) {
    // Notes made and changed later, one kept as made, a done note whose
    // completion time its row keeps (the engine writes it back without one),
    // and a category.
    std::vector<repository::Entry> rows;
    for (const auto& seed : {slice_note(1, "one", 9, 2), slice_note(2, "two", 8, 8), slice_note(3, "three", 7, 1),
                             slice_note(4, "four", 6, 3), slice_note(5, "five", 5, 0)})
        rows.push_back(std::get<repository::Entry>(seed.body));
    rows[3].done = true;
    rows[3].completedAt = slice_time(kSliceNowMs - 4 * kSliceHourMs);
    rows[4].kind = quorvane_storage::domain::EntryKind::Todo;
    rows[4].done = true;
    for (const auto& row : rows) ASSERT_TRUE(repository::upsert(conn(), row));
    ASSERT_TRUE(quorvane_storage::categories::upsert_with_order(conn(), {rid(7).uuid(), "Work", "w", "#3366cc", ""}, 2));

    const auto seeds = ok(migrate::seed_records_from_store(conn(), kSliceNow));
    const auto windows = ok(migrate::seed_windows_from_store(conn(), kSliceNow));
    ASSERT_EQ(windows.outlines.size(), seeds.size());
    for (std::size_t at = 0; at < seeds.size(); ++at) EXPECT_EQ(windows.outlines[at], migrate::outline_of(seeds[at]));

    exec("CREATE TEMP TABLE clock_before AS SELECT hlc FROM sync_state");
    exec("CREATE TEMP TABLE rows_before AS SELECT * FROM entry");
    std::optional<std::vector<Op>> listed_ops;
    std::optional<migrate::SeedReport> listed;
    for (const std::size_t per_slice : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        for (const bool windowed : {false, true}) {
            SCOPED_TRACE(std::to_string(per_slice) + (windowed ? " windowed" : " listed"));
            engine_.emplace(ok(engine::Engine::resume_with(conn(), session_)));
            const migrate::SliceLimits limits{per_slice, std::chrono::hours(1)};
            const auto report = windowed ? ok(migrate::import_records_sliced(lender(), windows, kSliceNow, start(), limits))
                                         : ok(migrate::import_records_sliced(lender(), seeds, kSliceNow, start(), limits));
            EXPECT_EQ(report.ops, 10u);  // four notes twice, one once, the category
            if (!listed) {
                listed = report;
                listed_ops = outbox();
            }
            EXPECT_EQ(report, *listed);
            EXPECT_EQ(outbox(), *listed_ops);
            exec("DELETE FROM sync_outbox; DELETE FROM sync_record_meta; DELETE FROM entry; "
                 "INSERT INTO entry SELECT * FROM rows_before; "
                 "UPDATE sync_state SET hlc = (SELECT hlc FROM clock_before)");
        }
    }
}

// Which notes each search finds.
std::vector<std::string> found_by_searches(const std::function<std::string(const std::string&)>& text) {
    std::vector<std::string> out;
    for (const char* word : {"alpha", "beta", "gamma", "delta", "epsilon"})
        out.push_back(std::string(word) + ": " +
                      text(std::string("SELECT group_concat(id) FROM (SELECT e.id FROM entry e JOIN entry_ft f ON "
                                       "f.rowid = e.rowid WHERE entry_ft MATCH '") +
                           word + "' ORDER BY e.id)"));
    return out;
}

TEST_F(SlicedSeeding, the_notebooks_own_rows_seeded_in_slices_leave_every_table_as_one_whole_import_and_are_not_written_again) {
    const auto text = [&](const std::string& sql) {
        const auto got = value(sql);
        const auto* out = got ? std::get_if<std::string>(&*got) : nullptr;
        return out ? *out : std::string();
    };
    // Notes made and changed later (one with an embedding), one kept as
    // made, a done to-do in a category, one with a due date and an alarm,
    // and a done to-do without a completion time, which the seed's ops give
    // it (its change time), so its row alone is written again; the category
    // itself.
    const auto make_notebook = [&] {
        std::vector<repository::Entry> rows;
        for (const auto& seed : {slice_note(1, "alpha one", 9, 2), slice_note(2, "beta two", 8, 8),
                                 slice_note(3, "gamma three", 7, 1), slice_note(4, "delta four", 6, 3),
                                 slice_note(5, "epsilon five", 5, 0)})
            rows.push_back(std::get<repository::Entry>(seed.body));
        rows[0].embedding = {0.5F, 0.25F};
        rows[0].embeddingModelVersion = "m1";
        rows[3].kind = quorvane_storage::domain::EntryKind::Todo;
        rows[3].done = true;
        rows[3].completedAt = slice_time(kSliceNowMs - 4 * kSliceHourMs);
        rows[3].isPinned = true;
        rows[3].categoryID = rid(7).uuid();
        rows[4].dueDate = slice_time(kSliceNowMs + 24 * kSliceHourMs);
        rows[4].hasTime = true;
        rows[4].alarmEnabled = true;
        rows[4].alarmDate = slice_time(kSliceNowMs + 23 * kSliceHourMs);
        rows[2].kind = quorvane_storage::domain::EntryKind::Todo;
        rows[2].done = true;
        ASSERT_TRUE(quorvane_storage::categories::upsert_with_order(conn(), {rid(7).uuid(), "Work", "w", "#3366cc", ""}, 2));
        for (const auto& row : rows) ASSERT_TRUE(repository::upsert(conn(), row));
        exec("CREATE TEMP TABLE written(id TEXT); "
             "CREATE TEMP TRIGGER written_au AFTER UPDATE ON main.entry BEGIN INSERT INTO written VALUES (new.id); END; "
             "CREATE TEMP TRIGGER written_ai AFTER INSERT ON main.entry BEGIN INSERT INTO written VALUES (new.id); END; "
             "CREATE TEMP TRIGGER written_ad AFTER DELETE ON main.entry BEGIN INSERT INTO written VALUES (old.id); END");
    };

    make_notebook();
    const auto whole = ok(migrate::import_records(*engine_, conn(), ok(migrate::seed_records_from_store(conn(), kSliceNow)),
                                                  kSliceNow));
    const Hlc whole_clock = engine_->clock().last();
    const auto whole_tables = stored_rows();
    const auto whole_found = found_by_searches(text);
    ASSERT_EQ(whole.ops, 10u);  // four notes twice, one once, the category

    for (const std::size_t per_slice : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        SCOPED_TRACE("slices of " + std::to_string(per_slice));
        TearDown();
        SetUp();
        make_notebook();
        const auto windows = ok(migrate::seed_windows_from_store(conn(), kSliceNow));
        const auto report = ok(migrate::import_records_sliced(lender(), windows, kSliceNow, start(),
                                                              migrate::SliceLimits{per_slice, std::chrono::hours(1)}));
        EXPECT_EQ(report, whole);
        // The seeding raised the clock past now as it began, so that what is
        // saved meanwhile stands above its ops; the rest is as the import's.
        EXPECT_EQ(engine_->clock().last(), Hlc{kSliceNowMs + 1} << 16);
        ok(store::cursor::save_clock(conn(), whole_clock));
        const auto tables = stored_rows();
        ASSERT_EQ(tables.size(), whole_tables.size());
        for (std::size_t at = 0; at < tables.size(); ++at) EXPECT_EQ(tables[at], whole_tables[at]);
        EXPECT_EQ(found_by_searches(text), whole_found);
        EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT DISTINCT id FROM written ORDER BY id)"), uuid_text(3))
            << "only the to-do the seed gives a completion time";
    }
}

TEST_F(SlicedSeeding, a_body_not_read_from_the_notebooks_row_is_written_over_the_row_it_differs_from) {
    // The notebook holds older texts than the bodies handed in (as a stash
    // newer than the rows gives them); only the bodies said to be the rows
    // themselves may be taken for the rows.
    struct Case {
        const char* what;
        std::vector<bool> from_rows;
        const char* second;  // note 2's text once seeded
    };
    for (const Case& c : {Case{"none from the rows", {}, "two, later"},
                          Case{"one from the rows", {false, true}, "two"}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (const auto& seed : {slice_note(1, "one", 9, 2), slice_note(2, "two", 8, 1)})
            ASSERT_TRUE(repository::upsert(conn(), std::get<repository::Entry>(seed.body)));
        // Note 2's body said to be its row: the notebook's row is not read
        // again, so it keeps its text.
        const std::vector<migrate::SeedRecord> bodies{slice_note(1, "one, later", 9, 2),
                                                      slice_note(2, "two, later", 8, 1)};
        migrate::SeedWindows windows;
        for (const auto& seed : bodies) windows.outlines.push_back(migrate::outline_of(seed));
        windows.from_rows = c.from_rows;
        windows.read = [&](std::span<const migrate::SeedOutline>, std::span<const std::size_t> positions,
                           std::map<std::size_t, migrate::SeedRecord>& into) -> SyncResult<void> {
            for (const std::size_t at : positions) into.emplace(at, bodies[at]);
            return {};
        };
        ok(migrate::import_records_sliced(lender(), windows, kSliceNow, start(),
                                          migrate::SliceLimits{1, std::chrono::hours(1)}));
        EXPECT_EQ(text_of(1), "one, later");
        EXPECT_EQ(text_of(2), c.second);
    }
}

TEST_F(SlicedSeeding, windows_over_a_row_that_does_not_read_fail_as_the_whole_read_does) {
    struct Case {
        const char* what;
        const char* damage;
        const char* text;
    };
    ASSERT_TRUE(repository::upsert(conn(), repository::Entry::make(rid(1).uuid(), "n", kSliceNow)));
    ASSERT_TRUE(quorvane_storage::categories::upsert_with_order(conn(), {rid(2).uuid(), "Work", "w", "", ""}, 1));
    for (const Case c : {Case{"a note", "UPDATE entry SET createdAt = 'not a time'", "entry row is malformed"},
                         Case{"a category", "UPDATE category SET id = 'not an id'", "category row is malformed"}}) {
        SCOPED_TRACE(c.what);
        exec("SAVEPOINT damaged");
        exec(c.damage);
        EXPECT_EQ(corrupt_text(failure(migrate::seed_records_from_store(conn(), kSliceNow))), c.text);
        EXPECT_EQ(corrupt_text(failure(migrate::seed_windows_from_store(conn(), kSliceNow))), c.text);
        exec("ROLLBACK TO damaged; RELEASE damaged");
    }
}

}  // namespace
}  // namespace quorvane_sync::testing
