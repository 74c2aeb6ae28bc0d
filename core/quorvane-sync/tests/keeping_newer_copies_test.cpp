/*
 * Checks how a join decides between local notes and pulled account records. The first test builds
 * a JoinKeep straight from seed records and probes its time comparison, with no database. The
 * others run a real engine on a fixture database: keeping_newer_copies installs the list for the
 * length of one callback, and apply_reaching consults it while merging ops. A local note that wins
 * keeps its text and its id goes into the kept store; outside the callback the same kind of op
 * simply overwrites the note.
 */
#include <chrono>

#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/seed_record.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace migrate = quorvane_sync::migrate;
namespace repository = quorvane_storage::repository;
using quorvane_storage::domain::Timestamp;

// A fixed present, so every offset below gives the same result whatever the machine's clock reads.
constexpr std::int64_t kJoinNowMs = 1'783'762'900'000;
constexpr std::int64_t kJoinMinuteMs = 60'000;

Timestamp join_time(std::int64_t ms) { return Timestamp{std::chrono::milliseconds{ms}}; }

// Creation is set one minute before the change, so a test that read createdAt instead of updatedAt
// would see a different time.
repository::Entry local_note(int id, std::string text, std::int64_t changed_ms) {
    auto entry = repository::Entry::make(rid(id).uuid(), std::move(text), join_time(changed_ms - kJoinMinuteMs));
    entry.updatedAt = join_time(changed_ms);
    return entry;
}

TEST(JoinKeepOfSeeds, holds_the_notes_of_the_seeds_at_their_change_time_within_the_clock_range) {
    const migrate::SeedRecord category{migrate::CategoryBody{{rid(5).uuid(), "Work", "w", "", ""}, 1},
                                       join_time(0), join_time(kJoinNowMs)};
    const auto setting = migrate::SettingSeed{"appearance", RegisterValue::text("dark"), join_time(kJoinNowMs)}.record();
    auto before_1970 = migrate::SeedRecord::entry(local_note(2, "old", 0));
    before_1970.record_updated_at = join_time(-5 * kJoinMinuteMs);
    // Five seeds give two kept notes: the two seeds for id 1 collapse into one, id 2 counts
    // despite its negative time, and the category and the setting are left out.
    const std::vector<migrate::SeedRecord> seeds = {
        migrate::SeedRecord::entry(local_note(1, "first", 1'000)), category, setting, before_1970,
        migrate::SeedRecord::entry(local_note(1, "second", 2'000)),
    };
    const auto keep = store::kept::JoinKeep::of(seeds);
    EXPECT_EQ(keep.size(), 2u);

    // Note 1 as its later seed has it: newer than a record carrying 1,999 ms.
    auto account = record_of(DocType::note(), 1, 1'999);
    const auto* kept = keep.newer_than(account);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text, "second");
    // The comparison is strict: at 2,000 ms on both sides the account's record wins the tie.
    account.created = 2'000;
    EXPECT_EQ(keep.newer_than(account), nullptr);

    // A change before 1970 counts as 0 and is never newer.
    EXPECT_EQ(keep.newer_than(record_of(DocType::note(), 2, 0)), nullptr);
    // A category is never kept.
    EXPECT_EQ(keep.newer_than(record_of(DocType::category(), 5, 0)), nullptr);

    // seed_ms clamps to 0 through 2^48 - 1 and drops fractions of a millisecond: -1 ms becomes 0,
    // 2^50 becomes the upper bound, and 1,999 microseconds becomes 1.
    EXPECT_EQ(migrate::seed_ms(join_time(-1)), 0u);
    EXPECT_EQ(migrate::seed_ms(join_time(std::int64_t{1} << 50)), (std::uint64_t{1} << 48) - 1);
    EXPECT_EQ(migrate::seed_ms(Timestamp{std::chrono::microseconds{1'999}}), 1u);
}

class KeepingNewerCopies : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(),
                                                        std::make_shared<backup::SessionCell>())));
    }
    // Empty until SetUp, because installing the engine needs the open connection with its schema
    // in place.
    std::optional<engine::Engine> engine_;
};

TEST_F(KeepingNewerCopies, the_list_is_set_for_the_body_only_and_dropped_whatever_it_answers) {
    const std::vector<migrate::SeedRecord> seeds = {migrate::SeedRecord::entry(local_note(1, "mine", kJoinNowMs))};
    EXPECT_EQ(engine_->join_keep(), nullptr);

    const auto answered = engine_->keeping_newer_copies(seeds, [&](engine::Engine& inside) -> quorvane_sync::SyncResult<int> {
        // The body gets the very engine it was called on, not a copy, so the list is visible
        // through engine_ too while the body runs.
        EXPECT_EQ(&inside, &*engine_);
        EXPECT_NE(inside.join_keep(), nullptr);
        EXPECT_EQ(inside.join_keep()->size(), 1u);
        // The same-name merge waits for the join.
        EXPECT_EQ(ok(inside.merge_same_names(conn(), join_time(kJoinNowMs))), (engine::SameNames{0, 0, 0, 0, true}));
        return 7;
    });
    EXPECT_EQ(ok(answered), 7);
    EXPECT_EQ(engine_->join_keep(), nullptr);

    // A failing body must drop the list as well; a leftover one would go on holding back later
    // same-name merges.
    const auto failed = engine_->keeping_newer_copies(seeds, [](engine::Engine&) -> quorvane_sync::SyncResult<int> {
        return quorvane_support::fail(SyncError(SyncError::NotCaughtUp{}));
    });
    EXPECT_FALSE(failed);
    EXPECT_EQ(engine_->join_keep(), nullptr);
    EXPECT_EQ(ok(engine_->merge_same_names(conn(), join_time(kJoinNowMs))), engine::SameNames{});
}

TEST_F(KeepingNewerCopies, pulled_ops_older_than_a_local_change_leave_the_local_note_and_list_it) {
    // The account's change falls between the two local ones: note 1 changed 5 minutes before now,
    // the account 10, note 2 20. Only note 1 is newer than the op that reaches it.
    const std::int64_t account_ms = kJoinNowMs - 10 * kJoinMinuteMs;
    const auto newer = local_note(1, "changed here later", kJoinNowMs - 5 * kJoinMinuteMs);
    const auto older = local_note(2, "changed here earlier", kJoinNowMs - 20 * kJoinMinuteMs);
    ASSERT_TRUE(repository::upsert(conn(), newer));
    ASSERT_TRUE(repository::upsert(conn(), older));
    const std::vector<migrate::SeedRecord> seeds = {migrate::SeedRecord::entry(newer),
                                                    migrate::SeedRecord::entry(older)};
    auto account_text = [&](int id) {
        return Op{at_ms(static_cast<std::uint64_t>(account_ms)), device(2), rid(id), DocType::note(), false,
                  {RegisterWrite{1, std::nullopt, RegisterValue::text("the account's words")}}};
    };
    const std::vector<Op> page = {account_text(1), account_text(2)};

    ok(engine_->keeping_newer_copies(seeds, [&](engine::Engine& inside) {
        return inside.apply_reaching(conn(), join_time(kJoinNowMs), page, std::nullopt, std::nullopt);
    }));
    EXPECT_EQ((*repository::fetch(conn(), rid(1).uuid()))->text, "changed here later");
    EXPECT_EQ((*repository::fetch(conn(), rid(2).uuid()))->text, "the account's words");
    EXPECT_EQ(ok(store::kept::ids(conn())), std::vector<RecordId>{rid(1)});

    // Outside the join the same page is the account's.
    ok(store::kept::clear(conn()));
    ASSERT_TRUE(repository::upsert(conn(), newer));
    // One millisecond after the first page's op, yet still 299,999 ms older than the local change.
    // The list would have kept the local text, so the account's words landing shows that the rule
    // ends with the callback.
    const std::vector<Op> again = {Op{at_ms(static_cast<std::uint64_t>(account_ms + 1)), device(2), rid(1),
                                      DocType::note(), false,
                                      {RegisterWrite{1, std::nullopt, RegisterValue::text("later account words")}}}};
    ok(engine_->apply_reaching(conn(), join_time(kJoinNowMs), again, std::nullopt, std::nullopt));
    EXPECT_EQ((*repository::fetch(conn(), rid(1).uuid()))->text, "later account words");
    EXPECT_EQ(ok(store::kept::count(conn())), 0u);
}

}  // namespace
}  // namespace quorvane_sync::testing
