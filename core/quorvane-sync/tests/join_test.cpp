/*
 * Drives a device's join to an account end to end: read the account through a relay, replay the
 * device's stashed notes and categories over it, apply the carried deletions, then push. The
 * account is an in-memory relay filled by a second device, and the joining device is a notebook
 * database with an installed engine. `Join` runs the join in one call, `JoinStash` checks how the
 * stash is merged with local rows beforehand, and `JoinSliced` repeats the join in short writer
 * turns with writes or failures put between them. The last test checks the deletion plan on its
 * own, without database or relay.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/join/join.hpp"
#include "quorvane_sync/join/join_sliced.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "relay_hooks.hpp"
#include "relay_test_names.hpp"
#include "relay_snapshot_fixture.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace migrate = quorvane_sync::migrate;
namespace repository = quorvane_storage::repository;
namespace categories = quorvane_storage::categories;

constexpr const char* kJoiningAccount = "6F1C2B3A-0000-4000-8000-0000000000E7";
constexpr std::int64_t kJoiningNowMs = 1'783'762'600'000;
// When the account's records were last written.
constexpr std::uint64_t kAccountWroteMs = 1'783'000'000'000;
const Timestamp kJoiningNow{std::chrono::milliseconds{kJoiningNowMs}};

Timestamp joining_time(std::uint64_t ms) { return Timestamp{std::chrono::milliseconds{static_cast<std::int64_t>(ms)}}; }

// Created a minute before it was changed. `updatedAt` is the time the join weighs against the
// account's write, so tests pass it as an offset from kAccountWroteMs.
repository::Entry joining_note(int n, std::string text, std::uint64_t changed_ms) {
    auto entry = repository::Entry::make(rid(n).uuid(), std::move(text), joining_time(changed_ms - 60'000));
    entry.updatedAt = joining_time(changed_ms);
    return entry;
}

// `n` serves as the sort order as well as the id.
migrate::SeedRecord joining_category(int n, std::string name, std::string shortcut, std::uint64_t changed_ms) {
    return migrate::SeedRecord{migrate::CategoryBody{{rid(n).uuid(), std::move(name), std::move(shortcut), "", ""}, n},
                               joining_time(changed_ms - 60'000), joining_time(changed_ms)};
}

// A relay whose pushes fail, so a drive that has something to push fails.
class JoinPushRefused : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    // Only pushing is overridden; reading still goes to the wrapped relay, so the first drive of a
    // join can reach the end of the account.
    relay::RelayResult<std::uint64_t> push(const relay::PushRequest&) const override {
        return quorvane_support::fail(RelayError::of(RelayError::Kind::Unavailable));
    }
};

// The joining device and the account it joins. Tests fill the account with `account_holds`, run
// `join`, and compare the local rows with what reached the relay's log.
class Join : public NotebookFile {
protected:
    // The engine is installed over a database that already has the sync schema and a session
    // signed in to the account. `other_` is registered as a device of its own, so the log can tell
    // its ops from those of the joining device.
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        cell_->set(backup::Session::signed_in(*AccountId::parse(kJoiningAccount), "apple", std::nullopt));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), cell_)));
        other_ = *account_.register_device(relay::Bytes{9});
    }

    // Another device's ops, sealed, at the next positions of the account's log.
    void account_holds(const std::vector<Op>& ops) {
        std::vector<relay::SealedOp> sealed;
        // Sealed under the same key the join is given, so that the join can open them.
        for (const auto& op : ops) sealed.push_back(crypto::envelope::seal_op(key_, op));
        ASSERT_TRUE(account_.push({other_, sealed, {}}));
    }
    static Op account_note(int n, std::string text, std::uint64_t ms = kAccountWroteMs) {
        // Adding `n` gives each op its own stamp within the same millisecond, so a local note
        // changed at `ms` still counts as equally old.
        return Op{at_ms(ms) + static_cast<Hlc>(n), device(2), rid(n), DocType::note(), false,
                  {RegisterWrite{1, std::nullopt, RegisterValue::text(std::move(text))}}};
    }
    static Op account_category(int n, std::string name, std::string shortcut, std::uint64_t ms = kAccountWroteMs) {
        // One op writes five registers, so the category stands complete without a second op.
        // Register 3 holds `n` as an integer, the others hold text.
        return Op{at_ms(ms) + static_cast<Hlc>(n), device(2), rid(n), DocType::category(), false,
                  {RegisterWrite{0, std::nullopt, RegisterValue::text(std::move(name))},
                   RegisterWrite{1, std::nullopt, RegisterValue::text(std::move(shortcut))},
                   RegisterWrite{2, std::nullopt, RegisterValue::text("")},
                   RegisterWrite{3, std::nullopt, RegisterValue::integer(n)},
                   RegisterWrite{4, std::nullopt, RegisterValue::text("")}}};
    }

    // `budget` limits the cycles the join may spend and `page` how much one cycle fetches. With
    // both at 1, an account of three ops is not read to its end.
    relay::DriveResult<migrate::JoinReconciled> join(const relay::SyncRelay& through,
                                                     std::span<const migrate::SeedRecord> stash,
                                                     std::uint32_t budget = 16, std::uint32_t page = 512) {
        relay::PassOptions options;
        options.label = "desk";
        options.page = page;
        return migrate::join_reconcile(*engine_, conn(), {options, through, key_, stash, budget}, kJoiningNow);
    }
    static migrate::JoinReconciled joined(relay::DriveResult<migrate::JoinReconciled> outcome) {
        // A failed join throws, which ends the test with the drive error as its message.
        if (!outcome) throw std::runtime_error(outcome.error().debug());
        return std::move(outcome).value();
    }

    static void stored(quorvane_storage::StorageResult<void> done) {
        if (!done) throw std::runtime_error(done.error().to_string());
    }
    // The local error a join failed with; none (and a failure) otherwise.
    static const SyncError* local_failure(const relay::DriveResult<migrate::JoinReconciled>& outcome) {
        const auto* local = outcome ? nullptr : outcome.error().get_if<DriveError::Local>();
        if (!local) ADD_FAILURE() << (outcome ? std::string("the join succeeded") : outcome.error().debug());
        return local ? &local->error : nullptr;
    }
    // A row that cannot be read gives the same empty answer as a row that is absent.
    std::optional<std::string> text_of(int n) {
        auto entry = repository::fetch(conn(), rid(n).uuid());
        if (!entry || !*entry) return std::nullopt;
        return (*entry)->text;
    }
    // The records of the ops this device pushed to the account.
    std::set<std::string> pushed_from_here() {
        const auto here = ok(relay::this_device(conn()));
        std::set<std::string> records;
        if (!here) return records;
        for (const auto& entry : fake_.log(kJoiningAccount)) {
            // Entries are told apart by the relay's device number. The result is a set, so several
            // ops for one record show up once; `pushed_for` is the helper that counts them.
            if (entry.device != here->value) continue;
            const std::vector<relay::SealedOp> one{entry.op};
            auto opened = relay::open_ops(key_, one);
            EXPECT_TRUE(opened);
            if (opened) records.insert(opened->front().record.text());
        }
        return records;
    }
    void carry_deletion_of(int n) {
        // The row stands as an install leaves it for a missing record: `gone` is 1, here without a
        // deletion stamp. Doc type 1 is the note kind, and the primary key lets a test carry a
        // given note only once.
        exec("CREATE TABLE IF NOT EXISTS \"backup_carried_deletion\" (\"docType\" INTEGER NOT NULL, \"recordID\" "
             "TEXT NOT NULL, \"deletedStamp\" BLOB, \"gone\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"docType\", "
             "\"recordID\"));"
             "INSERT INTO \"backup_carried_deletion\" VALUES (1, '" + rid(n).text() + "', NULL, 1)");
    }

    std::shared_ptr<backup::SessionCell> cell_ = std::make_shared<backup::SessionCell>();
    // Empty until SetUp, since the install needs a database that has the schema.
    std::optional<engine::Engine> engine_;
    AccountKey key_ = fixture_key();
    // Declaration order matters from here: `fake_` takes its time source from `clock_`, and
    // `account_` comes from `fake_`.
    ManualClock clock_;
    FakeRelay fake_{clock_.source()};
    FakeAccountRelay account_ = fake_.account(kJoiningAccount);
    relay::RelayDeviceId other_;
};

TEST_F(Join, replays_what_the_account_lacks_or_holds_older_and_applies_the_carried_deletions) {
    account_holds({account_note(10, "account ten"), account_note(11, "account eleven"),
                   account_note(12, "account twelve"), account_category(20, "Work", "w")});
    const std::vector<migrate::SeedRecord> stash = {
        migrate::SeedRecord::entry(joining_note(10, "mine ten", kAccountWroteMs + 1)),   // edited after: updated
        migrate::SeedRecord::entry(joining_note(11, "mine eleven", kAccountWroteMs)),    // the same millisecond: skipped
        joining_category(20, "Work here", "w", kAccountWroteMs + 600'000),          // held by the account: skipped
        joining_category(21, "Home", "h", kAccountWroteMs),                         // lacking: added
    };
    // Never reached sync and not in the stash: appended and added.
    stored(repository::upsert(conn(), joining_note(30, "only here", kAccountWroteMs - 300'000)));
    carry_deletion_of(12);  // live on the account, written elsewhere: applied
    carry_deletion_of(10);  // about to be replayed: held back
    carry_deletion_of(40);  // never on the account: neither

    const auto result = joined(join(account_, stash));
    // Added are category 21 and note 30, updated is note 10, skipped are note 11 and category 20.
    // At the same millisecond the account's copy of a note stands. Category 20 is ten minutes
    // newer than the account's and is still skipped, because a category the account holds is not
    // replaced.
    EXPECT_EQ(result.replay, (migrate::ReplayReport{2, 1, 2, 0}));
    EXPECT_EQ(result.carried, (migrate::CarriedReport{1, 1}));
    EXPECT_TRUE(result.caught_up);
    EXPECT_FALSE(result.after);

    EXPECT_EQ(text_of(10), "mine ten");
    EXPECT_EQ(text_of(11), "account eleven");
    EXPECT_EQ(text_of(30), "only here");
    const auto work = categories::all(conn());
    ASSERT_TRUE(work);
    std::set<std::string> names;
    for (const auto& category : *work) names.insert(category.name);
    EXPECT_EQ(names, (std::set<std::string>{"Work", "Home"}));
    // Note 12 appears here through its deletion; note 11 and category 20 were skipped and sent
    // nothing.
    EXPECT_EQ(pushed_from_here(), (std::set<std::string>{uuid_text(10), uuid_text(12), uuid_text(21), uuid_text(30)}));
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
    EXPECT_EQ(ok(store::kept::count(conn())), 0u) << "the replay takes the keep list";
    // The table is dropped once its deletions have been settled, so a later join does not apply
    // them again.
    EXPECT_FALSE(ok(store::schema::table_exists(conn(), "backup_carried_deletion")));
    // No keep list may stay with the engine after a join, whether it succeeded or, as in the
    // refused join below, stopped early.
    EXPECT_EQ(engine_->join_keep(), nullptr);
}

TEST_F(Join, a_fresh_device_adopts_the_account_snapshot_and_replays_its_newer_note_over_it) {
    State account_state;
    // The note exists only in the snapshot and not as an op in the log, so the account's copy can
    // arrive by adoption alone.
    auto& held = account_state.record_mut(DocType::note(), rid(50), static_cast<std::int64_t>(kAccountWroteMs));
    held.slots[1] = RegisterSlot{std::nullopt, stamp_at(at_ms(kAccountWroteMs), 2), RegisterValue::text("snapshot")};
    publish_snapshot(fake_, account_, key_, account_state, 0);
    const std::vector<migrate::SeedRecord> stash = {
        migrate::SeedRecord::entry(joining_note(50, "mine fifty", kAccountWroteMs + 1))};

    const auto result = joined(join(account_, stash));
    ASSERT_TRUE(result.adoption);
    EXPECT_EQ(result.adoption->records, 1u);
    // An adopted record counts as held by the account, so the note that is newer by one
    // millisecond is an update, not an addition.
    EXPECT_EQ(result.replay, (migrate::ReplayReport{0, 1, 0, 0}));
    EXPECT_TRUE(result.caught_up);
    EXPECT_EQ(text_of(50), "mine fifty");
    EXPECT_EQ(pushed_from_here(), (std::set<std::string>{uuid_text(50)}));
}

TEST_F(Join, an_account_not_read_to_its_end_replays_nothing_and_keeps_the_keep_list) {
    account_holds({account_note(10, "account ten"), account_note(11, "account eleven"),
                   account_note(12, "account twelve")});
    const std::vector<migrate::SeedRecord> stash = {migrate::SeedRecord::entry(joining_note(10, "mine ten", kAccountWroteMs + 1))};
    stored(repository::upsert(conn(), joining_note(30, "only here", kAccountWroteMs)));
    carry_deletion_of(12);

    // One cycle with a page of one reads note 10 and leaves notes 11 and 12 unread. A replay
    // against a half-read account could take records it holds for records it lacks.
    const auto refused = join(account_, stash, 1, 1);
    const auto* local = local_failure(refused);
    ASSERT_NE(local, nullptr);
    const auto* not_caught_up = local->get_if<SyncError::NotCaughtUp>();
    ASSERT_NE(not_caught_up, nullptr) << local->debug();
    EXPECT_FALSE(not_caught_up->over_quota);
    EXPECT_EQ(local->message(),
              "the account was not read to its end within the cycles allowed: nothing was replayed");

    EXPECT_EQ(text_of(10), "mine ten") << "kept over the account's older copy";
    // The stash's note 10 is newer than the op that did arrive, so it is kept locally and stays on
    // the keep list after the refusal.
    EXPECT_EQ(ok(store::kept::ids(conn())), (std::vector<RecordId>{rid(10)}));
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
    EXPECT_TRUE(pushed_from_here().empty());
    // The carried deletion has not been judged yet, so its table must survive for a later join.
    EXPECT_TRUE(ok(store::schema::table_exists(conn(), "backup_carried_deletion")));
    EXPECT_EQ(engine_->join_keep(), nullptr);
}

TEST_F(Join, an_account_over_its_quota_is_not_caught_up_and_says_so) {
    account_holds({account_note(10, "account ten")});
    // Something must wait in the outbox, or the drive would have nothing for the quota to refuse.
    ok(engine_->mutate(conn(), kJoiningNow, [&](engine::Mutation& m) {
        return m.save_entry(joining_note(11, "waiting here", kAccountWroteMs));
    }));
    // The limits are read, changed and written back, so that only the quota differs from what the
    // relay had.
    auto limits = fake_.limits(kJoiningAccount);
    limits.quota_bytes = 1;
    fake_.set_limits(kJoiningAccount, limits);

    const auto refused = join(account_, {}, 3);
    const auto* local = local_failure(refused);
    ASSERT_NE(local, nullptr);
    const auto* not_caught_up = local->get_if<SyncError::NotCaughtUp>();
    ASSERT_NE(not_caught_up, nullptr) << local->debug();
    EXPECT_TRUE(not_caught_up->over_quota);
    EXPECT_EQ(local->message(),
              "the account is over its quota, so this device cannot catch up: nothing was replayed");
    // The refused op stays queued and is not lost.
    EXPECT_EQ(ok(store::outbox::len(conn())), 1u);
}

TEST_F(Join, a_failing_second_drive_still_answers_the_replay_with_the_failure_after) {
    account_holds({account_note(10, "account ten")});
    const std::vector<migrate::SeedRecord> stash = {migrate::SeedRecord::entry(joining_note(10, "mine ten", kAccountWroteMs + 1))};
    // The first drive has nothing queued and gets through. The replay then queues note 10, so it
    // is the second drive that meets the refused push.
    JoinPushRefused refusing(account_);

    const auto result = joined(join(refusing, stash));
    EXPECT_EQ(result.replay, (migrate::ReplayReport{0, 1, 0, 0}));
    EXPECT_EQ(result.carried, (migrate::CarriedReport{0, 0}));
    // The replay is already stored on this device, so the push failure comes back in `after`
    // beside the reports and does not replace them as an error.
    ASSERT_TRUE(result.after);
    const auto* failure = result.after->get_if<DriveError::Relay>();
    ASSERT_NE(failure, nullptr) << result.after->debug();
    EXPECT_EQ(failure->error.kind, RelayError::Kind::Unavailable);
    EXPECT_FALSE(result.caught_up);
    EXPECT_EQ(ok(store::outbox::len(conn())), 1u) << "the replay waits to be pushed";
    EXPECT_EQ(text_of(10), "mine ten");
}

class JoinStash : public Join {};

TEST_F(JoinStash, merges_the_stash_with_the_rows_sync_never_saw) {
    // A row that reached sync is not held.
    ok(engine_->mutate(conn(), kJoiningNow, [&](engine::Mutation& m) {
        // Saved through the engine, note 5 gets sync metadata. The rows below are written straight
        // to the tables and have none, which is what makes them rows sync never saw.
        return m.save_entry(joining_note(5, "synced", kAccountWroteMs));
    }));
    stored(repository::upsert(conn(), joining_note(1, "row one", kAccountWroteMs + 5)));   // stash later: the stash's
    stored(repository::upsert(conn(), joining_note(2, "row two", kAccountWroteMs)));       // equal: the row's
    stored(repository::upsert(conn(), joining_note(3, "row three", kAccountWroteMs + 9)));  // row later: the row's
    stored(repository::upsert(conn(), joining_note(4, "row four", kAccountWroteMs)));      // not in the stash: appended
    // Sort order 7 marks the row's copy, as the stash's category has 20.
    stored(categories::upsert_with_order(conn(), {rid(20).uuid(), "Row name", "r", "", ""}, 7));

    const auto setting = migrate::SettingSeed{"appearance", RegisterValue::text("dark"), kJoiningNow}.record();
    const auto unsynced = migrate::SettingSeed{"not synced", RegisterValue::text("x"), kJoiningNow}.record();
    const auto stash_category = joining_category(20, "Stash name", "s", kAccountWroteMs + 1'000);
    const std::vector<migrate::SeedRecord> stash = {
        migrate::SeedRecord::entry(joining_note(1, "stash one", kAccountWroteMs + 6)),
        setting,
        migrate::SeedRecord::entry(joining_note(2, "stash two", kAccountWroteMs)),
        stash_category,
        migrate::SeedRecord::entry(joining_note(3, "stash three", kAccountWroteMs + 8)),
        unsynced,
        migrate::SeedRecord::entry(joining_note(6, "stash only", kAccountWroteMs)),
    };

    // The result keeps the stash's order and puts the leftover row, note 4, at the end. For a note
    // the later `updatedAt` wins and a tie goes to the row. The category takes its body from the
    // row but its times from the stash. Both settings pass through as they are.
    const auto held = ok(migrate::join_stash_as_held(conn(), stash, kJoiningNow));
    const std::vector<migrate::SeedRecord> expected = {
        migrate::SeedRecord::entry(joining_note(1, "stash one", kAccountWroteMs + 6)),
        setting,
        migrate::SeedRecord::entry(joining_note(2, "row two", kAccountWroteMs)),
        migrate::SeedRecord{migrate::CategoryBody{{rid(20).uuid(), "Row name", "r", "", ""}, 7},
                            stash_category.record_created_at, stash_category.record_updated_at},
        migrate::SeedRecord::entry(joining_note(3, "row three", kAccountWroteMs + 9)),
        unsynced,
        migrate::SeedRecord::entry(joining_note(6, "stash only", kAccountWroteMs)),
        migrate::SeedRecord::entry(joining_note(4, "row four", kAccountWroteMs)),
    };
    // The sizes must agree before the loop, which indexes both lists by the same position.
    ASSERT_EQ(held.size(), expected.size());
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(held[i] == expected[i]) << "seed " << i;

    // Rows that do not read as seeds: the stash alone.
    exec("UPDATE entry SET createdAt = 'yesterday' WHERE id = '" + rid(4).text() + "'");
    // One row that cannot be read sets aside the whole merge: notes 2 and 3, whose rows won above,
    // come back as the stash has them.
    const auto stash_alone = ok(migrate::join_stash_as_held(conn(), stash, kJoiningNow));
    EXPECT_TRUE(stash_alone == stash);
}

TEST_F(JoinStash, a_note_whose_local_copy_a_join_kept_is_held_though_it_has_metadata) {
    ok(engine_->mutate(conn(), kJoiningNow, [&](engine::Mutation& m) {
        return m.save_entry(joining_note(5, "kept here", kAccountWroteMs));
    }));
    const auto meta = ok(store::meta::load(conn(), DocType::note(), rid(5)));
    ASSERT_TRUE(meta);
    // Standing on the keep list is what brings the note back in: in the test above, note 5 was
    // saved the same way and left out.
    ok(store::kept::keep(conn(), *meta));

    const auto held = ok(migrate::join_stash_as_held(conn(), {}, kJoiningNow));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(std::get<repository::Entry>(held[0].body).text, "kept here");
}

// The join over windows, a slice at a time: the writer is lent once per
// drive, once for the plan and once per slice, and `between` runs before
// each lend (as the window's writes come in while the join is off the
// writer). Lend number 3 is the first slice.
class JoinSliced : public Join {
protected:
    // The outlines cover every seed up front, while a body is handed out only when `read` asks for
    // its position. The callback shares ownership of the seeds, because it outlives this call.
    static migrate::SeedWindows windows_of(std::vector<migrate::SeedRecord> seeds) {
        auto held = std::make_shared<const std::vector<migrate::SeedRecord>>(std::move(seeds));
        migrate::SeedWindows windows;
        for (const auto& seed : *held) windows.outlines.push_back(migrate::outline_of(seed));
        windows.read = [held](std::span<const migrate::SeedOutline>, std::span<const std::size_t> positions,
                              std::map<std::size_t, migrate::SeedRecord>& into) -> quorvane_sync::SyncResult<void> {
            // `at` is the seed's position in the whole list, not in the requested span, and it
            // becomes the key in the map.
            for (const std::size_t at : positions) into.emplace(at, (*held)[at]);
            return {};
        };
        return windows;
    }
    relay::DriveResult<migrate::JoinReconciled> join_sliced(const relay::SyncRelay& through,
                                                            std::span<const migrate::SeedRecord> stash,
                                                            std::size_t per_slice, std::uint32_t budget = 16,
                                                            std::uint32_t page = 512) {
        relay::PassOptions options;
        options.label = "desk";
        options.page = page;
        const std::vector<migrate::SeedRecord> kept(stash.begin(), stash.end());
        // The seeds come through this callback, so the stash in the join's own arguments is left
        // empty. The merge uses the local rows as they stand when the join asks for it.
        const migrate::HoldSeeds hold = [&]() -> quorvane_sync::SyncResult<migrate::SeedWindows> {
            auto held = migrate::join_stash_as_held(conn(), kept, kJoiningNow);
            if (!held) return quorvane_support::fail(std::move(held).error());
            return windows_of(std::move(*held));
        };
        const migrate::LendWriter lend = [&](const migrate::SliceBody& body) -> quorvane_sync::SyncResult<void> {
            // The count goes up before `between` sees it, so the first lend is number 1. A failure
            // from `between` returns before the body runs, which is how a test cuts a join short
            // at a chosen lend.
            ++lends_;
            if (between) QV_TRY_VOID(between(lends_));
            // Raised only while a body has the writer, so the reader below can tell whether a read
            // is asked for inside a turn.
            in_turn_ = true;
            auto done = body(*engine_, conn());
            in_turn_ = false;
            return done;
        };
        const migrate::LendReader read = [&](const migrate::ReaderBody& body) -> quorvane_sync::SyncResult<void> {
            EXPECT_FALSE(in_turn_) << "a read lent inside a writer turn";
            ++reads_;
            if (reading) QV_TRY_VOID(reading());
            return body(conn());
        };
        migrate::SliceLimits limits;
        limits.events = per_slice;
        // An hour is far more than a test takes, so a slice ends on its event count and not on
        // time.
        limits.budget = std::chrono::hours(1);
        return migrate::join_reconcile_sliced(lend, read, hold, {options, through, key_, {}, budget}, kJoiningNow,
                                              limits);
    }
    // How many ops this device pushed for note `n`.
    std::size_t pushed_for(int n) {
        const auto here = ok(relay::this_device(conn()));
        // Counts ops, not records, so a note sent twice shows up as 2.
        std::size_t ops = 0;
        for (const auto& entry : fake_.log(kJoiningAccount)) {
            if (!here || entry.device != here->value) continue;
            const std::vector<relay::SealedOp> one{entry.op};
            auto opened = relay::open_ops(key_, one);
            if (opened && opened->front().record == rid(n)) ++ops;
        }
        return ops;
    }
    void replays_as_the_whole_join_does(std::size_t per_slice);

    // Four stashed notes, and a carried deletion of the account's note 12.
    std::vector<migrate::SeedRecord> four_stashed_and_a_carried_deletion() {
        account_holds({account_note(12, "account twelve")});
        std::vector<migrate::SeedRecord> stash;
        for (int n = 1; n <= 4; ++n)
            stash.push_back(
                migrate::SeedRecord::entry(joining_note(n, "stashed " + std::to_string(n), kAccountWroteMs)));
        carry_deletion_of(12);
        return stash;
    }
    // What the window writes meanwhile: note 3 saved again, note 4 deleted,
    // and the note the carried deletion names edited here.
    quorvane_sync::SyncResult<void> window_writes() {
        // The new texts are dated five milliseconds after the stash's and the account's, so they
        // are newer than both. Note 12 gets a local edit that the carried deletion must not undo.
        return engine_->mutate(conn(), kJoiningNow, [&](engine::Mutation& m) -> quorvane_sync::SyncResult<void> {
            QV_TRY(m.save_entry(joining_note(3, "typed meanwhile", kAccountWroteMs + 5)));
            QV_TRY(m.save_entry(joining_note(12, "edited here", kAccountWroteMs + 5)));
            QV_TRY(m.delete_entry(rid(4).uuid()));
            return {};
        });
    }
    // The join of that stash once the window's writes stood `when`.
    void expect_the_window_writes_stand(const migrate::JoinReconciled& result, const std::string& when) {
        // Notes 1 and 2 are added from the stash; 3 and 4 are skipped, since the window has
        // written to both before they are replayed. The deletion of 4 has to count as a write, or
        // the stashed copy would bring the note back.
        EXPECT_EQ(result.replay, (migrate::ReplayReport{2, 0, 2, 0}));
        // The deletion of note 12 is held back because its last writer is now this device.
        EXPECT_EQ(result.carried, (migrate::CarriedReport{0, 1}));
        EXPECT_EQ(text_of(1), "stashed 1");
        EXPECT_EQ(text_of(2), "stashed 2");
        EXPECT_EQ(text_of(3), "typed meanwhile");
        EXPECT_FALSE(text_of(4)) << "a note deleted " << when << " came back";
        EXPECT_EQ(text_of(12), "edited here");
        EXPECT_EQ(pushed_for(3), 1u) << "the stashed copy went over the one saved meanwhile";
        EXPECT_EQ(pushed_for(4), 1u) << "only the deletion";
    }

    // Called with the number of the coming lend, ahead of its body; when it is empty, nothing
    // happens in between.
    std::function<quorvane_sync::SyncResult<void>(int)> between;
    std::function<quorvane_sync::SyncResult<void>()> reading;  // as each read is lent, before it runs
    int lends_ = 0;
    int reads_ = 0;
    bool in_turn_ = false;
};

// The whole join's first case, slice by slice or in one slice.
void JoinSliced::replays_as_the_whole_join_does(std::size_t per_slice) {
    // The account, stash and expected figures are those of the whole join's first test. The slice
    // size must not change the outcome, whether a slice takes one event or has room for all of
    // them.
    account_holds({account_note(10, "account ten"), account_note(11, "account eleven"),
                   account_note(12, "account twelve"), account_category(20, "Work", "w")});
    const std::vector<migrate::SeedRecord> stash = {
        migrate::SeedRecord::entry(joining_note(10, "mine ten", kAccountWroteMs + 1)),
        migrate::SeedRecord::entry(joining_note(11, "mine eleven", kAccountWroteMs)),
        joining_category(20, "Work here", "w", kAccountWroteMs + 600'000),
        joining_category(21, "Home", "h", kAccountWroteMs),
    };
    stored(repository::upsert(conn(), joining_note(30, "only here", kAccountWroteMs - 300'000)));
    carry_deletion_of(12);
    carry_deletion_of(10);
    carry_deletion_of(40);

    const auto result = joined(join_sliced(account_, stash, per_slice));
    EXPECT_EQ(result.replay, (migrate::ReplayReport{2, 1, 2, 0}));
    EXPECT_EQ(result.carried, (migrate::CarriedReport{1, 1}));
    EXPECT_TRUE(result.caught_up);
    EXPECT_FALSE(result.after);
    EXPECT_EQ(text_of(10), "mine ten");
    EXPECT_EQ(text_of(11), "account eleven");
    EXPECT_EQ(text_of(30), "only here");
    EXPECT_FALSE(text_of(12)) << "the carried deletion was not applied";
    EXPECT_EQ(pushed_from_here(),
              (std::set<std::string>{uuid_text(10), uuid_text(12), uuid_text(21), uuid_text(30)}));
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
    EXPECT_EQ(ok(store::kept::count(conn())), 0u);
    EXPECT_FALSE(ok(store::schema::table_exists(conn(), "backup_carried_deletion")));
    EXPECT_EQ(engine_->join_keep(), nullptr);
}

TEST_F(JoinSliced, replays_what_the_whole_join_replays_a_seed_a_slice) { replays_as_the_whole_join_does(1); }

TEST_F(JoinSliced, replays_what_the_whole_join_replays_in_one_slice) { replays_as_the_whole_join_does(1000); }

TEST_F(JoinSliced, a_note_kept_over_the_account_is_read_only_when_kept_and_stays_when_not_caught_up) {
    account_holds({account_note(10, "account ten"), account_note(11, "account eleven"),
                   account_note(12, "account twelve")});
    const std::vector<migrate::SeedRecord> stash = {
        migrate::SeedRecord::entry(joining_note(10, "mine ten", kAccountWroteMs + 1))};
    stored(repository::upsert(conn(), joining_note(30, "only here", kAccountWroteMs)));

    // The last three arguments are one event a slice, a budget of one cycle and a page of one, so
    // of the account only note 10 is read.
    const auto refused = join_sliced(account_, stash, 1, 1, 1);
    const auto* local = local_failure(refused);
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->get_if<SyncError::NotCaughtUp>()) << local->debug();
    EXPECT_EQ(text_of(10), "mine ten") << "kept over the account's older copy";
    EXPECT_EQ(ok(store::kept::ids(conn())), (std::vector<RecordId>{rid(10)}));
    EXPECT_TRUE(pushed_from_here().empty());
    EXPECT_EQ(engine_->join_keep(), nullptr);
}

TEST_F(JoinSliced, what_the_window_writes_between_slices_stands) {
    const auto stash = four_stashed_and_a_carried_deletion();
    // After the first slice.
    between = [&](int lend) -> quorvane_sync::SyncResult<void> {
        // Lend 1 is the drive, 2 the plan and 3 the slice for note 1. Writing ahead of lend 4
        // changes notes 3, 4 and 12 after they were planned and before their turn.
        if (lend != 4) return {};
        return window_writes();
    };

    const auto result = joined(join_sliced(account_, stash, 1));
    expect_the_window_writes_stand(result, "between slices");
}

// The plan is read on a reader after one short writer turn: what the window
// writes while it is read stands, as it does between slices.
TEST_F(JoinSliced, what_the_window_writes_while_the_replay_is_planned_stands) {
    const auto stash = four_stashed_and_a_carried_deletion();
    // These writes land after the plan's writer turn has ended and just before its read runs. No
    // writer turn is open then, so the window is free to write.
    reading = [&] { return window_writes(); };

    const auto result = joined(join_sliced(account_, stash, 1));
    EXPECT_EQ(reads_, 1) << "the plan reads the merged state once, on a reader";
    expect_the_window_writes_stand(result, "while the plan was read");
}

TEST_F(JoinSliced, a_join_cut_short_between_slices_replays_only_the_rest_on_the_next) {
    std::vector<migrate::SeedRecord> stash;
    for (int n = 1; n <= 5; ++n)
        stash.push_back(migrate::SeedRecord::entry(joining_note(n, "stashed " + std::to_string(n), kAccountWroteMs)));
    between = [](int lend) -> quorvane_sync::SyncResult<void> {
        // Lends 3 and 4 replay notes 1 and 2; the fifth fails before its body runs, which leaves
        // two ops in the outbox.
        if (lend == 5) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
        return {};
    };
    ASSERT_FALSE(join_sliced(account_, stash, 1));
    EXPECT_EQ(ok(store::outbox::len(conn())), 2u) << "the two slices that committed stand";

    between = nullptr;
    const auto result = joined(join_sliced(account_, stash, 2));
    // Notes 1 and 2 are skipped because they were replayed before the cut, and the other three are
    // added. The two waiting ops go out with this join, so each note is pushed once over both.
    EXPECT_EQ(result.replay, (migrate::ReplayReport{3, 0, 2, 0}));
    EXPECT_TRUE(result.caught_up);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(text_of(n), "stashed " + std::to_string(n));
        EXPECT_EQ(pushed_for(n), 1u) << "note " << n;
    }
}

// The kept notes are shown as merged a slice at a time before the last
// slice settles: a join cut short among them leaves each note as it stood,
// and the next one settles and sends nothing twice.
TEST_F(JoinSliced, a_join_cut_short_while_showing_the_kept_notes_finishes_on_the_next) {
    account_holds({account_note(10, "account ten"), account_note(11, "account eleven")});
    const std::vector<migrate::SeedRecord> stash = {
        migrate::SeedRecord::entry(joining_note(10, "mine ten", kAccountWroteMs + 1)),
        migrate::SeedRecord::entry(joining_note(11, "mine eleven", kAccountWroteMs + 1))};
    // The drive, the plan's turn, the two replayed notes, then the first
    // kept note shown: the slice that would show the second fails.
    between = [](int lend) -> quorvane_sync::SyncResult<void> {
        if (lend == 6) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
        return {};
    };
    ASSERT_FALSE(join_sliced(account_, stash, 1));
    EXPECT_EQ(text_of(10), "mine ten");
    EXPECT_EQ(text_of(11), "mine eleven");

    between = nullptr;
    const auto result = joined(join_sliced(account_, stash, 1));
    // Both notes were replayed before the cut, so nothing is added or updated now. What is left is
    // to finish showing the kept notes, clear the keep list and push.
    EXPECT_EQ(result.replay, (migrate::ReplayReport{0, 0, 2, 0}));
    EXPECT_TRUE(result.caught_up);
    EXPECT_EQ(text_of(10), "mine ten");
    EXPECT_EQ(text_of(11), "mine eleven");
    EXPECT_EQ(ok(store::kept::count(conn())), 0u);
    // One op each over both joins: the first join's replay ops were still waiting and were not
    // made a second time.
    EXPECT_EQ(pushed_for(10), 1u);
    EXPECT_EQ(pushed_for(11), 1u);
}

// The carried-deletion plan over a merged account state: only a live record
// that nothing written since speaks for is deleted.
TEST(CarriedDeletionPlan, applies_only_what_nothing_written_since_speaks_against) {
    const DeviceId here = device(1);
    State merged;
    // Adds a note whose text was last written at `hlc` by device `writer`. The pointer lets a case
    // add a deletion stamp and is used at once, before the next record goes into the state.
    const auto live_elsewhere = [&](int n, Hlc hlc, int writer) {
        auto& record = merged.record_mut(DocType::note(), rid(n), 1'000);
        record.slots[1] = RegisterSlot{std::nullopt, stamp_at(hlc, writer), RegisterValue::text("t")};
        return &record;
    };
    live_elsewhere(1, at_ms(100), 2);                                  // planned
    live_elsewhere(2, at_ms(100), 1);                                  // written here: held back
    live_elsewhere(3, at_ms(100), 2)->deleted = stamp_at(at_ms(200), 2);  // deleted there: ignored
    live_elsewhere(4, at_ms(300), 2);                                  // rewritten after the deletion: held back
    live_elsewhere(5, at_ms(100), 2);                                  // among the seeds: held back
    // Live again after an old deletion, nothing past the carried one: planned.
    live_elsewhere(6, at_ms(100), 2)->deleted = stamp_at(at_ms(50), 2);
    // Deleted after its last write: ignored.
    live_elsewhere(7, at_ms(300), 2)->deleted = stamp_at(at_ms(400), 3);
    // Live again after a deletion later than the carried one: held back.
    live_elsewhere(8, at_ms(300), 2)->deleted = stamp_at(at_ms(250), 2);
    merged.record_mut(DocType::category(), rid(9), 1'000).slots[0] =
        RegisterSlot{std::nullopt, stamp_at(at_ms(100), 2), RegisterValue::text("Work")};

    // A carried deletion with no stamp has no time to compare, so note 1 is planned because it is
    // live and was written elsewhere. With a stamp, a later write holds it back: note 4 was
    // written at 300 against a deletion at 200, while note 6 was written at 100 and is planned.
    const std::vector<backup::CarriedDeletion> carried = {
        {DocType::note(), rid(1), std::nullopt},
        {DocType::note(), rid(2), std::nullopt},
        {DocType::note(), rid(3), std::nullopt},
        {DocType::note(), rid(4), stamp_at(at_ms(200), 1)},
        {DocType::note(), rid(5), std::nullopt},
        {DocType::note(), rid(6), stamp_at(at_ms(200), 1)},
        {DocType::note(), rid(7), stamp_at(at_ms(200), 1)},
        {DocType::note(), rid(8), stamp_at(at_ms(200), 1)},
        {DocType::category(), rid(9), std::nullopt},
        {DocType::note(), rid(99), std::nullopt},                         // never on the account
        {DocType::settings(), RecordId::settings_singleton(), std::nullopt},  // not a note or category
    };
    // Note 5 differs from note 1 only by standing in this set, so the set alone holds its deletion
    // back.
    const std::set<RecordKey> seeds = {RecordKey{rid(5), DocType::note()}};
    const auto plan = migrate::plan_carried_deletions(carried, merged, seeds, here);
    EXPECT_EQ(plan.planned, (std::vector<RecordKey>{{rid(1), DocType::note()},
                                                    {rid(6), DocType::note()},
                                                    {rid(9), DocType::category()}}));
    // Ignored entries are not counted: 3 and 7 are already deleted, 99 is unknown to the account,
    // and settings are neither note nor category. Three planned, four held back and four ignored
    // make up the eleven carried.
    EXPECT_EQ(plan.held_back, 4u);  // 2, 4, 5 and 8
}

}  // namespace
}  // namespace quorvane_sync::testing
