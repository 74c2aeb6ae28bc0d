/*
 * Checks how existing notes, categories and settings become sync operations, from planning to the
 * rows left in the database. The first tests call planning functions that take the time as an
 * argument and need no database: one turns seeds into sorted events, the other picks clock values
 * for deletions sent again. The import tests then run seeds through an engine and read back the
 * outbox, the record metadata and the saved clock. The last two groups build seeds from stored
 * rows, and compare local seeds with a merged state before replaying them. Engine and connection
 * live for one test and the clock keeps its value between calls, so the order of imports inside a
 * test decides which stamps are possible.
 */
#include <chrono>
#include <memory>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace migrate = quorvane_sync::migrate;
namespace repository = quorvane_storage::repository;
namespace categories = quorvane_storage::categories;
using quorvane_storage::domain::Timestamp;

// Expected stamps are worked out from this fixed instant, so no result depends on the wall clock.
// Times before it stand for ordinary history and times after it for a device whose clock ran
// ahead.
constexpr std::int64_t kSeedNowMs = 1'783'762'900'000;
constexpr std::int64_t kSeedHourMs = 3'600'000;

Timestamp seed_time(std::int64_t ms) { return Timestamp{std::chrono::milliseconds{ms}}; }
const Timestamp kSeedNow = seed_time(kSeedNowMs);

// The entry is made with its creation time alone, so the change time has to be set afterwards.
// Nothing here orders the two times, which lets a case pass a change that is earlier than the
// creation.
migrate::SeedRecord note_seed(int id, std::string text, std::int64_t created_ms, std::int64_t updated_ms) {
    auto entry = repository::Entry::make(rid(id).uuid(), std::move(text), seed_time(created_ms));
    entry.updatedAt = seed_time(updated_ms);
    return migrate::SeedRecord::entry(std::move(entry));
}

// Neither the name nor the type of the value is checked here. Tests rely on that to hand the
// import an unknown name or an integer for a text setting.
migrate::SeedRecord setting_seed(std::string name, RegisterValue value, std::int64_t at_ms) {
    return migrate::SettingSeed{std::move(name), std::move(value), seed_time(at_ms)}.record();
}

// A read error fails the test but does not stop it, and the caller then gets the same empty result
// as for a missing row. Callers that dereference the result at once depend on the row being there.
std::optional<repository::Entry> fetched(quorvane_storage::Connection& conn, const quorvane_storage::domain::Uuid& id) {
    auto entry = repository::fetch(conn, id);
    EXPECT_TRUE(entry) << entry.error().to_string();
    return entry ? *entry : std::nullopt;
}

// Keeps the order in which the outbox returns its operations, because callers check them by index.
// A failed read is reported and gives an empty list, so a size check has to come before any
// indexing.
std::vector<Op> waiting_ops(quorvane_storage::Connection& conn) {
    auto pending = store::outbox::pending(conn, UINT64_MAX);
    EXPECT_TRUE(pending) << pending.error().debug();
    std::vector<Op> ops;
    if (pending)
        for (auto& one : *pending) ops.push_back(std::move(one.op));
    return ops;
}

TEST(SeedEvents, a_seed_makes_one_event_or_two_by_its_times_against_now_and_its_floor) {
    struct Case {
        const char* what;
        std::int64_t created_ms;
        std::int64_t updated_ms;
        // When set, a limit that lets this record keep times later than now, up to the floor
        // itself.
        std::optional<std::int64_t> floor_ms;
        // Expected event times in order. They are the seed's own times even when these lie past
        // now; bringing a late time down to now happens when the operation is stamped.
        std::vector<std::uint64_t> event_ms;
    };
    // A second event appears only if the change is still later than the creation once both are
    // held to the limit. With now as the limit, +1h and +2h both become now and leave one event at
    // +1h. With a floor at +3h they stay apart and give two. A change an hour before the creation
    // leaves only the creation time.
    const std::vector<Case> cases = {
        {"created, then changed", kSeedNowMs - 2 * kSeedHourMs, kSeedNowMs - kSeedHourMs, std::nullopt,
         {kSeedNowMs - 2 * kSeedHourMs, kSeedNowMs - kSeedHourMs}},
        {"two equal times", kSeedNowMs - kSeedHourMs, kSeedNowMs - kSeedHourMs, std::nullopt,
         {kSeedNowMs - kSeedHourMs}},
        {"changed before it was created", kSeedNowMs - kSeedHourMs, kSeedNowMs - 2 * kSeedHourMs, std::nullopt,
         {kSeedNowMs - kSeedHourMs}},
        // Both after now fold into now, so there is only one step to take.
        {"created and changed after now", kSeedNowMs + kSeedHourMs, kSeedNowMs + 2 * kSeedHourMs, std::nullopt,
         {kSeedNowMs + kSeedHourMs}},
        // A floor past both keeps them apart.
        {"after now below a floor", kSeedNowMs + kSeedHourMs, kSeedNowMs + 2 * kSeedHourMs,
         kSeedNowMs + 3 * kSeedHourMs, {kSeedNowMs + kSeedHourMs, kSeedNowMs + 2 * kSeedHourMs}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<migrate::SeedRecord> seeds = {note_seed(1, "n", c.created_ms, c.updated_ms)};
        migrate::Floors floors;
        // Floors are keyed by record id together with document type, so the key must name the note
        // type to match the seed.
        if (c.floor_ms) floors[RecordKey{rid(1), DocType::note()}] = seed_time(*c.floor_ms);
        migrate::SeedReport report;
        const auto events = migrate::import_events(seeds, kSeedNow, {}, floors, report);
        std::vector<std::uint64_t> at;
        for (const auto& event : events) at.push_back(event.at_ms);
        EXPECT_EQ(at, c.event_ms);
        // Counts seeds, not events: a seed that gave two events still counts as one.
        EXPECT_EQ(report.seeded, 1u);
    }
}

// The seeds are listed out of order on purpose. At time t the two notes (code 1) come before the
// category (code 2), and note 1 before note 2, although the category was given first. Note 1 also
// changed at t + 5 and so returns as a later step.
TEST(SeedEvents, events_sort_by_time_then_kind_then_id_and_an_account_note_has_one_later_step) {
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    const std::vector<migrate::SeedRecord> seeds = {
        migrate::SeedRecord{migrate::CategoryBody{{rid(3).uuid(), "Work", "w", "", ""}, 0}, seed_time(t),
                            seed_time(t)},
        note_seed(2, "b", t, t),
        note_seed(1, "a", t, t + 5),
        note_seed(4, "on the account", t - kSeedHourMs, t),
    };
    migrate::OnTheAccountMap on_account;
    // The times here replace the seed's own. The seed says created at t - 1h and changed at t, yet
    // its single event lands at t + 9, marked as later, and no creation event is made for it.
    on_account[rid(4)] = migrate::OnTheAccount{engine::UpsertMode::Selector::Created, 0, seed_time(t + 9),
                                               seed_time(kSeedNowMs + kSeedHourMs), seed_time(t - 2 * kSeedHourMs)};
    migrate::SeedReport report;
    const auto events = migrate::import_events(seeds, kSeedNow, on_account, {}, report);
    std::vector<std::tuple<std::uint64_t, int, std::string, int>> order;
    for (const auto& e : events) order.emplace_back(e.at_ms, e.doc_code, e.id.text(), e.later);
    const std::vector<std::tuple<std::uint64_t, int, std::string, int>> expected = {
        {t, 1, uuid_text(1), 0},     {t, 1, uuid_text(2), 0}, {t, 2, uuid_text(3), 0},
        {t + 5, 1, uuid_text(1), 1}, {t + 9, 1, uuid_text(4), 1},
    };
    EXPECT_EQ(order, expected);
    // The event carries the account entry and its floor along, so that stamping can use them
    // without another lookup.
    ASSERT_NE(events.back().account, nullptr);
    EXPECT_EQ(events.back().floor, seed_time(kSeedNowMs + kSeedHourMs));
}

// A deletion sent again must not outrank the deletion it repeats. Stamps compare by clock value
// and then by device, so device 5 may reuse a value stamped by device 9, but has to go one lower
// when the stamp is its own.
TEST(SeedResend, deletions_go_at_distinct_values_below_their_stamps_and_never_past_now) {
    const DeviceId self = device(5);  // sorts after device(1), before device(9)
    const Hlc now_hlc = at_ms(kSeedNowMs);
    struct Case {
        const char* what;
        std::vector<migrate::Resend> given;
        std::vector<Hlc> sent;
    };
    // Two deletions at value 100 cannot share it, so the second in id order keeps 100 and the
    // first moves to 99. Zero has nothing below it, so there duplicates are accepted. The third
    // row is read again by index after the loop, so new rows belong after it.
    const std::vector<Case> cases = {
        {"another device's stamp keeps its value", {{DocType::note(), rid(1), stamp_at(at_ms(100), 9)}},
         {at_ms(100)}},
        {"a stamp of this device goes one below", {{DocType::note(), rid(1), stamp_at(at_ms(100), 5)}},
         {at_ms(100) - 1}},
        {"two at one value go at consecutive values",
         {{DocType::note(), rid(2), stamp_at(at_ms(100), 9)}, {DocType::note(), rid(1), stamp_at(at_ms(100), 9)}},
         {at_ms(100) - 1, at_ms(100)}},
        {"zero stays zero", {{DocType::note(), rid(1), stamp_at(0, 1)}, {DocType::note(), rid(2), stamp_at(0, 9)}},
         {0, 0}},
        {"a stamp past now is capped", {{DocType::category(), rid(1), stamp_at(now_hlc + 70'000, 9)}}, {now_hlc}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Hlc> sent;
        for (const auto& one : migrate::resend_at(c.given, self, kSeedNow)) sent.push_back(one.hlc);
        EXPECT_EQ(sent, c.sent);
    }
    // The pair sorts by id at one value: rid(1) first, one below rid(2).
    const auto pair = migrate::resend_at(cases[2].given, self, kSeedNow);
    EXPECT_EQ(pair[0].id, rid(1));
    EXPECT_EQ(pair[1].id, rid(2));
}

// Gives each test a fresh database with the sync tables and an engine installed as device 1.
// Deletions stamped by device 9 therefore sort after this device and can keep their clock values.
class Seeding : public NotebookFile {
protected:
    // The order matters: the base opens the connection, the schema creates the tables, and only
    // then can the engine be installed on them.
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        engine_.emplace(
            ok(engine::Engine::install_with(conn(), device(1).text(), std::make_shared<backup::SessionCell>())));
    }

    // Takes the path that opens its own transaction. A test may pass an earlier now to keep the
    // clock from being raised to the default one.
    migrate::SeedReport import(const std::vector<migrate::SeedRecord>& seeds, Timestamp now = kSeedNow) {
        return ok(migrate::import_records(*engine_, conn(), seeds, now));
    }

    // Reads the clock from the database rather than from the engine, so it shows what was really
    // stored. The cursor exists before any import, with a clock of 0.
    Hlc saved_clock() { return ok(store::cursor::load(conn()))->clock; }

    // Optional because an engine needs the open connection, which does not exist until SetUp has
    // run.
    std::optional<engine::Engine> engine_;
};

// Raising the clock even without seeds means that whatever is stamped next cannot fall before the
// time of the import.
TEST_F(Seeding, an_empty_list_stamps_nothing_yet_raises_the_clock_to_now_and_saves_it) {
    const auto report = import({});
    EXPECT_EQ(report, migrate::SeedReport{});
    EXPECT_EQ(engine_->clock().last(), at_ms(kSeedNowMs));
    EXPECT_EQ(saved_clock(), at_ms(kSeedNowMs));
    EXPECT_TRUE(waiting_ops(conn()).empty());
}

TEST_F(Seeding, an_unreadable_seed_is_skipped_and_named_and_the_rest_are_seeded) {
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    const std::vector<migrate::SeedRecord> seeds = {
        setting_seed("notASetting", RegisterValue::text("x"), t),
        note_seed(1, "kept going", t, t),
        setting_seed("appearance", RegisterValue::integer(3), t),  // appearance is a text
        setting_seed("appearance", RegisterValue::text("dark"), t),
    };
    const auto report = import(seeds);
    EXPECT_EQ(report.seeded, 2u);
    EXPECT_EQ(report.skipped, 2u);
    EXPECT_EQ(report.ops, 2u);
    // The numbers are positions in the list as it was given, counting skipped seeds as well, so a
    // caller can find the rejected entry again.
    EXPECT_EQ(report.skipped_seeds,
              (std::vector<migrate::SkippedSeed>{{0, "notASetting"}, {2, "appearance"}}));
    const auto ops = waiting_ops(conn());
    ASSERT_EQ(ops.size(), 2u);
    // Both operations have the same time, so the document type decides and the note comes before
    // the setting.
    EXPECT_EQ(ops[0].doc, DocType::note());
    EXPECT_EQ(ops[1].doc, DocType::settings());
    EXPECT_EQ(fetched(conn(), rid(1).uuid())->text, "kept going");
}

// Past times can be used as stamps because the clock starts at 0 and the events are taken oldest
// first. The first note gives stamps at now - 2h and now - 1h; the second asks for now + 1h, has
// no floor, and is held at now.
TEST_F(Seeding, creation_and_change_become_two_ops_at_their_own_times_and_a_future_seed_is_stamped_at_now) {
    const std::int64_t created = kSeedNowMs - 2 * kSeedHourMs;
    const auto report = import({note_seed(1, "old", created, created + kSeedHourMs),
                                note_seed(2, "from the future", kSeedNowMs + kSeedHourMs, kSeedNowMs + kSeedHourMs)});
    EXPECT_EQ(report.ops, 3u);
    const auto ops = waiting_ops(conn());
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(physical_of(ops[0].hlc), static_cast<std::uint64_t>(created));
    EXPECT_EQ(physical_of(ops[1].hlc), static_cast<std::uint64_t>(created + kSeedHourMs));
    EXPECT_EQ(ops[2].record, rid(2));
    EXPECT_EQ(physical_of(ops[2].hlc), static_cast<std::uint64_t>(kSeedNowMs));
    // The reported stamp, the last operation and the saved clock have to agree, or later stamps
    // could repeat a value already used.
    EXPECT_EQ(report.last_stamp, (Stamp{ops[2].hlc, device(1)}));
    EXPECT_EQ(saved_clock(), ops[2].hlc);
    // The record is as old as the row.
    EXPECT_EQ(ok(store::meta::load(conn(), DocType::note(), rid(1)))->created, created);
}

// Importing is not skipped when the values are equal: the second run queues the same number of
// register writes. Its seed still says t, which the clock has already reached, so the new
// operation needs a higher stamp.
TEST_F(Seeding, registers_that_already_hold_the_values_are_written_again_and_counted) {
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    const std::vector<migrate::SeedRecord> seeds = {note_seed(1, "same", t, t)};
    EXPECT_EQ(import(seeds).ops, 1u);
    const auto again = import(seeds, kSeedNow + std::chrono::minutes(1));
    EXPECT_EQ(again.ops, 1u);
    const auto ops = waiting_ops(conn());
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[1].writes.size(), ops[0].writes.size());
    EXPECT_GT(ops[1].hlc, ops[0].hlc);
}

TEST_F(Seeding, resent_deletions_go_before_the_event_of_their_millisecond_and_emit_nothing_at_or_below_the_clock) {
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    // Given with the later one first, so the result also shows that deletions are sorted by clock
    // value before they are sent.
    const std::vector<migrate::Resend> resend = {
        {DocType::note(), rid(7), stamp_at(at_ms(t) + 3, 9)},  // the same ms as the seed's event
        {DocType::note(), rid(8), stamp_at(at_ms(t - 10), 9)},
    };
    const std::vector<migrate::SeedRecord> seeds = {note_seed(1, "n", t, t)};
    // This variant does not open a transaction of its own, so the surrounding write has to supply
    // one.
    const auto report = ok(quorvane_storage::write(conn(), [&](quorvane_storage::Connection& inside) {
        return migrate::import_records_in(*engine_, inside, seeds, kSeedNow, {}, {}, resend);
    }));
    const auto ops = waiting_ops(conn());
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_TRUE(ops[0].is_delete);
    EXPECT_EQ(ops[0].record, rid(8));
    EXPECT_EQ(ops[0].hlc, at_ms(t - 10));
    EXPECT_TRUE(ops[1].is_delete);
    EXPECT_EQ(ops[1].record, rid(7));
    EXPECT_EQ(ops[1].hlc, at_ms(t) + 3);
    EXPECT_FALSE(ops[2].is_delete);
    // The seed's event belongs to the same millisecond as the deletion at + 3, so its stamp has to
    // go above that value instead of starting the millisecond again.
    EXPECT_GT(ops[2].hlc, ops[1].hlc);
    // Deletions count as operations too: two of them and one note.
    EXPECT_EQ(report.ops, 3u);

    // A deletion at or below the clock's last value emits nothing.
    const std::vector<migrate::Resend> behind = {{DocType::note(), rid(9), stamp_at(at_ms(t - 5), 9)}};
    const auto again = ok(quorvane_storage::write(conn(), [&](quorvane_storage::Connection& inside) {
        return migrate::import_records_in(*engine_, inside, {}, kSeedNow, {}, {}, behind);
    }));
    EXPECT_EQ(again.ops, 0u);
    EXPECT_EQ(waiting_ops(conn()).size(), 3u);
}

TEST_F(Seeding, an_account_note_is_stamped_at_its_change_below_its_floor_and_at_the_floor_above_it) {
    const std::int64_t floor = kSeedNowMs + kSeedHourMs;
    const std::int64_t created = kSeedNowMs - 5 * kSeedHourMs;
    migrate::OnTheAccountMap on_account;
    // The change at now + 10 ms is past now but below the floor at now + 1h, so it is stamped at
    // its own time.
    on_account[rid(1)] = migrate::OnTheAccount{engine::UpsertMode::Selector::Created, 0,
                                               seed_time(kSeedNowMs + 10), seed_time(floor), seed_time(created)};
    // This change lies an hour past the floor and is brought down to it. The selector with a base
    // also makes the text write carry value 77 as its base.
    on_account[rid(2)] = migrate::OnTheAccount{engine::UpsertMode::Selector::CreatedWithBase, at_ms(77),
                                               seed_time(floor + kSeedHourMs), seed_time(floor), seed_time(created)};
    const std::vector<migrate::SeedRecord> seeds = {note_seed(1, "one", created, kSeedNowMs + 10),
                                                    note_seed(2, "two", created, floor + kSeedHourMs)};
    ok(quorvane_storage::write(conn(), [&](quorvane_storage::Connection& inside) {
        return migrate::import_records_in(*engine_, inside, seeds, kSeedNow, on_account, {}, {});
    }));
    const auto ops = waiting_ops(conn());
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(physical_of(ops[0].hlc), static_cast<std::uint64_t>(kSeedNowMs + 10));
    EXPECT_EQ(physical_of(ops[1].hlc), static_cast<std::uint64_t>(floor));
    const auto text_write = std::find_if(ops[1].writes.begin(), ops[1].writes.end(),
                                         [](const RegisterWrite& w) { return w.tag == 1; });
    ASSERT_NE(text_write, ops[1].writes.end());
    EXPECT_EQ(text_write->base, std::optional<Hlc>(at_ms(77)));
    const auto meta = ok(store::meta::load(conn(), DocType::note(), rid(1)));
    ASSERT_TRUE(meta);
    // No creation operation is queued for an account note, yet its metadata must still hold the
    // creation time and not the time of the only stamp.
    EXPECT_EQ(meta->created, created);
    // The clock took the floor and is not pulled back to now.
    EXPECT_EQ(physical_of(saved_clock()), static_cast<std::uint64_t>(floor));
}

TEST_F(Seeding, the_import_is_refused_outside_a_transaction) {
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    const std::vector<migrate::SeedRecord> seeds = {note_seed(1, "n", t, t)};
    // Called on the bare connection on purpose. The refusal has to come before the first write,
    // since no rollback would remove a row written here.
    const auto error = failure(migrate::import_records_in(*engine_, conn(), seeds, kSeedNow, {}, {}, {}));
    EXPECT_TRUE(error.is<SyncError::Sql>()) << error.debug();
    EXPECT_FALSE(fetched(conn(), rid(1).uuid()));
    EXPECT_TRUE(waiting_ops(conn()).empty());
}

// A floor later than now takes the place of now as the upper limit. With the floor at now + 2h,
// the seed at now + 1h keeps its time, where without a floor it would be stamped at now. The seed
// at now + 3h gets the floor.
TEST_F(Seeding, a_seed_past_now_with_a_later_floor_is_stamped_at_its_own_time_or_the_floor_below_it) {
    const std::int64_t floor = kSeedNowMs + 2 * kSeedHourMs;
    migrate::Floors floors;
    floors[RecordKey{rid(1), DocType::note()}] = seed_time(floor);
    floors[RecordKey{rid(2), DocType::note()}] = seed_time(floor);
    const std::vector<migrate::SeedRecord> seeds = {
        note_seed(1, "before the floor", kSeedNowMs + kSeedHourMs, kSeedNowMs + kSeedHourMs),
        note_seed(2, "past the floor", floor + kSeedHourMs, floor + kSeedHourMs)};
    ok(quorvane_storage::write(conn(), [&](quorvane_storage::Connection& inside) {
        return migrate::import_records_in(*engine_, inside, seeds, kSeedNow, {}, floors, {});
    }));
    const auto ops = waiting_ops(conn());
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(physical_of(ops[0].hlc), static_cast<std::uint64_t>(kSeedNowMs + kSeedHourMs));
    EXPECT_EQ(physical_of(ops[1].hlc), static_cast<std::uint64_t>(floor));
}

TEST_F(Seeding, the_first_seeding_is_admitted_first_and_drops_the_carried_deletions) {
    exec("CREATE TABLE backup_carried_deletion (docType INTEGER, recordID TEXT, deletedStamp BLOB, gone INTEGER)");
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    const std::vector<migrate::SeedRecord> seeds = {note_seed(1, "n", t, t)};

    engine_->session()->set(backup::Session::signed_out());
    const auto refused = failure(migrate::import_records(*engine_, conn(), seeds, kSeedNow));
    const auto* refusal = refused.get_if<SyncError::NotBackupAccount>();
    ASSERT_NE(refusal, nullptr) << refused.debug();
    EXPECT_EQ(refusal->refusal, backup::BackupRefusal::SignedOut);
    // A refused import must leave the table as it was, because the carried deletions would
    // otherwise be lost without any seeding having happened.
    EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE name = 'backup_carried_deletion'"), 1);
    EXPECT_TRUE(waiting_ops(conn()).empty());

    // The session is changed in the cell the running engine already holds, so the next import is
    // admitted without installing the engine again.
    engine_->session()->set(backup::Session{});
    EXPECT_EQ(import(seeds).ops, 1u);
    EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE name = 'backup_carried_deletion'"), 0);
}

// RAISE(ABORT) undoes only the failing insert and leaves the transaction open. The earlier rows
// can therefore disappear only if the import itself rolls back, and that includes the clock, which
// must read 0 again.
TEST_F(Seeding, a_failing_step_rolls_the_whole_import_back) {
    // The row and its metadata are written before the op is queued.
    exec("CREATE TEMP TRIGGER outbox_full BEFORE INSERT ON sync_outbox BEGIN SELECT RAISE(ABORT, 'full'); END");
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    const std::vector<migrate::SeedRecord> seeds = {note_seed(1, "n", t, t)};
    const auto error = failure(migrate::import_records(*engine_, conn(), seeds, kSeedNow));
    EXPECT_TRUE(error.is<SyncError::Sql>()) << error.debug();
    EXPECT_FALSE(fetched(conn(), rid(1).uuid()));
    EXPECT_EQ(integer("SELECT count(*) FROM sync_record_meta"), 0);
    EXPECT_EQ(saved_clock(), 0u);
}

// Starts from the plain notebook database without sync tables, since seeds must also be readable
// before sync was ever set up.
class SeedsFromStore : public NotebookFile {};

TEST_F(SeedsFromStore, notes_then_categories_and_a_category_without_metadata_is_unparked_at_now) {
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    auto entry = repository::Entry::make(rid(1).uuid(), "a note", seed_time(t - kSeedHourMs));
    entry.updatedAt = seed_time(t);
    ASSERT_TRUE(repository::upsert(conn(), entry));
    // The stored shortcut is a marker wrapped around "w". The seed has to carry the plain "w", so
    // the marker must not travel into sync.
    const std::string parked = categories::parked_marker(uuid_text(9), "w");
    ASSERT_TRUE(categories::upsert_with_order(conn(), {rid(2).uuid(), "Work", parked, "#fff", ""}, 4));

    // The pass without tables has to run first, because the schema created in the second pass
    // stays in the database. Both passes must give the same seeds.
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "tables, no metadata" : "no sync tables");
        if (installed) ok(store::schema::create(conn()));
        const auto seeds = ok(migrate::seed_records_from_store(conn(), kSeedNow));
        ASSERT_EQ(seeds.size(), 2u);
        const auto* note = std::get_if<repository::Entry>(&seeds[0].body);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text, "a note");
        EXPECT_EQ(seeds[0].record_created_at, seed_time(t - kSeedHourMs));
        EXPECT_EQ(seeds[0].record_updated_at, seed_time(t));
        const auto* category = std::get_if<migrate::CategoryBody>(&seeds[1].body);
        ASSERT_NE(category, nullptr);
        EXPECT_EQ(category->category.shortcut, "w");
        EXPECT_EQ(category->sort_order, 4);
        // The category has no metadata to take times from, so both of its times are the now that
        // was passed in.
        EXPECT_EQ(seeds[1].record_created_at, kSeedNow);
        EXPECT_EQ(seeds[1].record_updated_at, kSeedNow);
    }
}

TEST_F(SeedsFromStore, a_category_with_metadata_takes_its_registers_and_its_times_from_them) {
    ok(store::schema::create(conn()));
    ASSERT_TRUE(categories::upsert_with_order(conn(), {rid(2).uuid(), "Row name", "r", "", ""}, 1));
    auto record = record_of(DocType::category(), 2, kSeedNowMs - 3 * kSeedHourMs);
    // Only this slot is an hour newer than the others, so a change time of now - 2h shows that the
    // newest register decides it. The name and the order also differ from the row, which shows
    // that the registers win over the row.
    record.slots[0] = slot(at_ms(kSeedNowMs - 2 * kSeedHourMs), RegisterValue::text("Synced name"));
    record.slots[1] = slot(at_ms(kSeedNowMs - 3 * kSeedHourMs), RegisterValue::text("s"));
    record.slots[2] = slot(at_ms(kSeedNowMs - 3 * kSeedHourMs), RegisterValue::text(""));
    record.slots[3] = slot(at_ms(kSeedNowMs - 3 * kSeedHourMs), RegisterValue::integer(7));
    record.slots[4] = slot(at_ms(kSeedNowMs - 3 * kSeedHourMs), RegisterValue::text(""));
    ok(store::meta::save(conn(), record));

    const auto seeds = ok(migrate::seed_records_from_store(conn(), kSeedNow));
    ASSERT_EQ(seeds.size(), 1u);
    const auto& category = std::get<migrate::CategoryBody>(seeds[0].body);
    EXPECT_EQ(category.category.name, "Synced name");
    EXPECT_EQ(category.sort_order, 7);
    EXPECT_EQ(seeds[0].record_created_at, seed_time(kSeedNowMs - 3 * kSeedHourMs));
    EXPECT_EQ(seeds[0].record_updated_at, seed_time(kSeedNowMs - 2 * kSeedHourMs));
}

TEST_F(SeedsFromStore, a_row_that_does_not_read_fails_with_its_kind_named) {
    ASSERT_TRUE(repository::upsert(conn(), repository::Entry::make(rid(1).uuid(), "n", kSeedNow)));
    exec("UPDATE entry SET createdAt = 'not a time'");
    EXPECT_EQ(corrupt_text(failure(migrate::seed_records_from_store(conn(), kSeedNow))), "entry row is malformed");
    // Notes are read before categories, so the broken note has to go or its error would hide the
    // one from the category.
    exec("DELETE FROM entry");
    ASSERT_TRUE(categories::upsert_with_order(conn(), {rid(2).uuid(), "Work", "w", "", ""}, 1));
    exec("UPDATE category SET id = 'not an id'");
    EXPECT_EQ(corrupt_text(failure(migrate::seed_records_from_store(conn(), kSeedNow))),
              "category row is malformed");
}

// Takes over the engine and the import helper from the seeding tests, which build the account side
// here.
class Replaying : public Seeding {};

TEST_F(Replaying, reconcile_sends_what_the_account_lacks_or_holds_older_and_skips_equal_times) {
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    // The account's copies, as a merged state built here.
    import({note_seed(1, "account one", t, t), note_seed(2, "account two", t, t)});
    const State merged = ok(migrate::merged_state(*engine_, conn()));
    EXPECT_EQ(merged.records.size(), 2u);

    // Note 1 has a different text but the same change time as the account's copy, and equal times
    // are skipped. Note 2 is one millisecond newer, which is enough to be sent.
    const std::vector<migrate::SeedRecord> local = {
        note_seed(1, "same millisecond", t - kSeedHourMs, t),
        setting_seed("notASetting", RegisterValue::text("x"), t),
        note_seed(2, "edited later", t - kSeedHourMs, t + 1),
        note_seed(3, "only here", t, t),
    };
    const auto steps = migrate::reconcile(local, merged);
    using K = migrate::ReplayKind;
    // The second value is the position in the local list. The unreadable setting at position 1
    // gets no step, and the positions after it do not shift, so a replay must be given the same
    // list the steps were made from.
    const std::vector<migrate::ReplayStep> expected = {
        {rid(1), 0, DocType::note(), K::Skip},
        {rid(2), 2, DocType::note(), K::Newer},
        {rid(3), 3, DocType::note(), K::Absent},
    };
    EXPECT_EQ(steps, expected);

    auto replayed = engine_->mutate(conn(), kSeedNow, [&](engine::Mutation& m) {
        return migrate::replay_with(m, local, steps);
    });
    EXPECT_EQ(ok(std::move(replayed)), (migrate::ReplayReport{1, 1, 1, 0}));
    EXPECT_EQ(fetched(conn(), rid(2).uuid())->text, "edited later");
    EXPECT_EQ(fetched(conn(), rid(1).uuid())->text, "account one");

    // Replayed again, the saves find nothing to change.
    auto again = engine_->mutate(conn(), kSeedNow, [&](engine::Mutation& m) {
        return migrate::replay_with(m, local, steps);
    });
    // The steps are reused, not worked out again. The two saves now move to the last count, for
    // records that already hold the values, while the skip stays a skip.
    EXPECT_EQ(ok(std::move(again)), (migrate::ReplayReport{0, 0, 1, 2}));
}

TEST_F(Replaying, a_deleted_record_is_as_new_as_its_delete_stamp) {
    // The import below runs with a now of t - 1h. With the default now the clock would already
    // stand past t, the deletion could not be stamped at t, and the seed at t + 1 would no longer
    // be newer.
    const std::int64_t t = kSeedNowMs - kSeedHourMs;
    import({note_seed(1, "n", t - kSeedHourMs, t - kSeedHourMs)}, seed_time(t - kSeedHourMs));
    ok(engine_->mutate(conn(), seed_time(t), [](engine::Mutation& m) {
        return m.delete_entry(rid(1).uuid());
    }));
    const State merged = ok(migrate::merged_state(*engine_, conn()));
    // The same id appears twice and each seed gets its own step. Against a deletion at t, the
    // change at t is skipped and the one at t + 1 counts as newer.
    const std::vector<migrate::SeedRecord> local = {note_seed(1, "n", t - kSeedHourMs, t),
                                                    note_seed(1, "n", t - kSeedHourMs, t + 1)};
    const auto steps = migrate::reconcile(local, merged);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, migrate::ReplayKind::Skip);
    EXPECT_EQ(steps[1].kind, migrate::ReplayKind::Newer);
}

}  // namespace
}  // namespace quorvane_sync::testing
