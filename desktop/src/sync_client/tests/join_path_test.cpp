#include "sync_client/hub/join_path.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <vector>
#include <quorvane_storage/repository.hpp>

#include "fake_relay.hpp"
#include "faulty_relay.hpp"
#include "quorvane_sync/sync.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/forgets.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/hub/neighbours.hpp"
#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync_client::join_path {
namespace {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
namespace fs = std::filesystem;
using sync::testing::read_file;
using sync::testing::write_file;

constexpr const char* kDevice = "5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
constexpr const char* kNote = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
constexpr const char* kAccount = "6F1C2B3A-0000-4000-8000-0000000000E7";
constexpr const char* kTyped = "7E1D2C3B-4A59-4687-9A0B-1C2D3E4F5A6B";

class JoinPathTest : public sync::testing::MarkerTest {
protected:
    std::unique_ptr<state::NotebookState> book;
    JoinStash stash = JoinStash::beside(notebook);
    void SetUp() override {
        MarkerTest::SetUp();
        auto opened = state::NotebookState::open(notebook);
        ASSERT_TRUE(opened) << opened.error().display();
        book = std::move(*opened);
    }
    void TearDown() override {
        book.reset();
        MarkerTest::TearDown();
    }
    void add_note() {
        ASSERT_TRUE(book->with_conn([](state::Connection& c) {
            return quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(kNote), "x", Timestamp{}))
                .has_value();
        }));
    }
    void install() {
        state::IdentityInstaller installer(kDevice);
        ASSERT_TRUE(book->with_engine_slot(
            [&](sync::EngineSlot& slot, state::Connection& w) { return book->install_on_slot(slot, w, installer); }));
    }
    // Signed in to the test's account with an engine installed; the account.
    quorvane_sync::AccountId signed_in_with_engine() {
        const auto account_id = *quorvane_sync::AccountId::parse(kAccount);
        book->session()->set(quorvane_sync::backup::Session::signed_in(account_id, "apple", std::nullopt));
        install();
        return account_id;
    }
    // A note typed while a read is lent: at the first read `now` allows, the
    // note is saved on another thread, and the read waits (at most a minute)
    // for that save to be answered before it runs.
    struct TypedDuringRead {
        std::future<bool> saved;
        bool answered = false;
    };
    sync::join_stash::LendReader typing_during_read(TypedDuringRead& typed, std::function<bool()> now) {
        return [this, &typed, now = std::move(now), reader = lend_reader(*book)](
                   const sync::join_stash::ReaderBody& work) {
            if (now() && !typed.saved.valid()) {
                typed.saved = std::async(std::launch::async, [this] {
                    const Entry entry = Entry::make(*Uuid::parse(kTyped), "typed", Timestamp{});
                    return book->with_conn(
                        [&](state::Connection& c) { return quorvane_storage::repository::upsert(c, entry).has_value(); });
                });
                typed.answered = typed.saved.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            }
            return reader(work);
        };
    }
    static quorvane_sync::AccountKey account_key() {
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(7);
        return quorvane_sync::AccountKey::of(bytes);
    }

    quorvane::testing::ManualClock clock;
    quorvane::testing::FakeRelay relay{clock.source()};
};

TEST_F(JoinPathTest, AStaleStashGoesOnlyWhenNoJoinHoldsItAndNoStoreWaitsForIt) {
    ASSERT_TRUE(stash.save(Rows{}));
    {
        auto hold = book->hold_join(book->door()->closings.load());
        ASSERT_TRUE(hold);
        ASSERT_TRUE(drop_stale(*book));
        EXPECT_TRUE(stash.is_pending());
    }
    repair_at_launch(*book);
    EXPECT_FALSE(stash.is_pending());
    EXPECT_EQ(logged().find("stale_join_stash"), std::string::npos);  // nothing to say

    install();
    ASSERT_TRUE(stash.save(Rows{}));
    ASSERT_TRUE(drop_stale(*book));
    drop_own_stale(*book);
    EXPECT_TRUE(stash.is_pending());  // the next sync pass consumes it
}

TEST_F(JoinPathTest, AStaleStashThisBuildCannotReadIsKeptAsACopy) {
    fs::create_directories(stash.folder());
    write_file(stash.file(), R"({"version":2,"rows":[]})");
    ASSERT_TRUE(drop_stale(*book));
    EXPECT_FALSE(stash.is_pending());
    EXPECT_EQ(read_file(stash.folder() / "join-stash.unreadable-0.json"), R"({"version":2,"rows":[]})");
}

TEST_F(JoinPathTest, ALaunchThatCannotDropTheStashSaysSoAndGoesOn) {
    ASSERT_TRUE(stash.save(Rows{}));
    fail_point(1);
    repair_at_launch(*book);
    EXPECT_TRUE(stash.is_pending());
    EXPECT_NE(logged().find("WARN sync.stale_join_stash_outlives_this_launch"), std::string::npos) << logged();
}

TEST_F(JoinPathTest, ThePassHoldsTheJoinOnlyWhileSomethingWaits) {
    auto none = hold_if_waiting(*book);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    fs::create_directories(stash.folder());
    write_file(stash.folder() / "join-stash.unreadable-0.json", "{");
    {
        auto held = hold_if_waiting(*book);
        ASSERT_TRUE(held);
        EXPECT_TRUE(*held);
        std::lock_guard lock(book->door()->mutex);
        EXPECT_EQ(book->door()->joins, 1u);
    }
    {
        auto door = book->close_door();
        ASSERT_TRUE(door);
        auto refused = hold_if_waiting(*book);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), "this device is signing out or being emptied");
    }
}

TEST_F(JoinPathTest, TheRowsToStashAndTheRowsThatWait) {
    add_note();
    auto got = book->with_conn([](state::Connection& c) { return rows(c, Timestamp{}); });
    ASSERT_TRUE(got) << got.error().display();
    ASSERT_EQ(got->size(), 1u);
    ASSERT_TRUE(stash.save(*got));
    // Without a store nothing waits, whatever the stash holds.
    auto waiting = book->with_conn([&](state::Connection& c) { return waiting_here(*book, c); });
    ASSERT_TRUE(waiting);
    EXPECT_EQ(*waiting, 0u);
    ASSERT_TRUE(book->with_conn([](state::Connection& c) {
        return c.execute("UPDATE \"entry\" SET \"createdAt\" = 'not a time'").has_value();
    }));
    auto missing = book->with_conn([](state::Connection& c) { return rows(c, Timestamp{}); });
    ASSERT_FALSE(missing);
}

// The sync pass's join step over the in-memory relay: the account is empty,
// so the stash's note is replayed and the stash goes before the pass itself
// runs, free of the join hold; a relay that refuses every pull fails the
// reconcile, the pass fails without running and the stash stays for the next
// one.
TEST_F(JoinPathTest, ASyncPassJoinsTheWaitingStashAndAFailedJoinKeepsIt) {
    const auto account_id = signed_in_with_engine();
    auto account = relay.account(kAccount);
    const auto key = account_key();
    auto sync = std::make_shared<SyncState>();
    const auto now = quorvane_storage::domain::to_timestamp(std::chrono::system_clock::now());
    // Whether the join hold was held at each relay call of a cycle, in turn.
    std::vector<bool> held_at;
    const auto watch_hold = [&](quorvane::testing::FaultyRelay& watched) {
        held_at.clear();
        watched.watch([&](quorvane::testing::RelayOp) {
            std::lock_guard lock(book->door()->mutex);
            held_at.push_back(book->door()->joins > 0);
        });
    };

    const Rows stashed{Rows::value_type{Entry::make(*Uuid::parse(kNote), "stashed", Timestamp{}), {}, {}}};
    ASSERT_TRUE(stash.save(stashed));
    // The fold's failure is recorded by its own word: only a relay out of
    // reach reads "offline"; a refused sign-in or a full account halts.
    using quorvane_sync::relay::RelayError;
    const struct {
        RelayError refusal;
        std::string_view health;
    } refusals[] = {
        {RelayError::transport("no answer"), health::kOffline},
        {RelayError::of(RelayError::Kind::Unavailable), health::kServerFailed},
        {RelayError::of(RelayError::Kind::Unauthorized), health::kUnauthorized},
        {RelayError::quota_exceeded(1, 1), health::kQuotaExceeded},
    };
    for (const auto& refused : refusals) {
        quorvane::testing::FaultyRelay refusing(account, 1);
        for (std::size_t call = 0; call < 200; ++call)
            refusing.script(quorvane::testing::RelayOp::Pull, call,
                            quorvane::testing::Fault::fail_before(refused.refusal));
        watch_hold(refusing);
        auto failed = cycle(*sync, *book, refusing, account_id, key, "desk", now);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().health, refused.health) << refused.refusal.debug();
        // No call went out without the hold: the pass never ran.
        EXPECT_FALSE(held_at.empty());
        EXPECT_EQ(std::count(held_at.begin(), held_at.end(), false), 0) << refused.refusal.debug();
        EXPECT_TRUE(stash.is_pending());
    }

    quorvane::testing::FaultyRelay plain(account, 1);
    watch_hold(plain);
    auto joined = cycle(*sync, *book, plain, account_id, key, "desk", now);
    ASSERT_TRUE(joined) << joined.error().error.display();
    // The join's calls under the hold, then the pass's, the hold ended.
    const auto first_free = std::find(held_at.begin(), held_at.end(), false);
    EXPECT_NE(first_free, held_at.begin()) << "the join step ran under the hold";
    ASSERT_NE(first_free, held_at.end()) << "the pass ran";
    EXPECT_EQ(std::count(first_free, held_at.end(), true), 0) << "the hold ends with the join step";
    EXPECT_FALSE(stash.is_pending());
    auto entries = book->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].text, "stashed");
}

TEST_F(JoinPathTest, AFoldedJoinIsAnnouncedAndTriesACompactionAtOnce) {
    const auto account_id = signed_in_with_engine();
    auto account = relay.account(kAccount);
    const auto key = account_key();
    auto sync = std::make_shared<SyncState>();
    int changed = 0;
    sync->hooks().install_notebook_changed([&] { ++changed; });
    write_file(notebook.parent_path() / kConsentMarker, "yes\n");
    const fs::path marks = notebook.parent_path() / sync::kCompactionMarker;

    // Nothing waits to be folded: no announcement, no try.
    const auto now = quorvane_storage::domain::to_timestamp(std::chrono::system_clock::now());
    ASSERT_TRUE(cycle(*sync, *book, account, account_id, key, "desk", now));
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(fs::exists(marks));

    const Rows stashed{Rows::value_type{Entry::make(*Uuid::parse(kNote), "stashed", Timestamp{}), {}, {}}};
    ASSERT_TRUE(stash.save(stashed));
    auto joined = cycle(*sync, *book, account, account_id, key, "desk", now);
    ASSERT_TRUE(joined) << joined.error().error.display();
    EXPECT_FALSE(stash.is_pending());
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(fs::exists(marks)) << "the fold seeded the account: a compaction was tried at once";
}

// The drive's fold of a pending stash reads it off the writer: a note saved
// while the fold reads is answered during that read, and the stash's note and
// the saved one both stand once the stash is folded and gone.
TEST_F(JoinPathTest, ANoteSavedWhileAPendingStashIsReadIsAnsweredAtOnce) {
    signed_in_with_engine();
    auto account = relay.account(kAccount);
    const auto key = account_key();
    const Rows stashed{Rows::value_type{Entry::make(*Uuid::parse(kNote), "stashed", Timestamp{}), {}, {}}};
    ASSERT_TRUE(stash.save(stashed));

    TypedDuringRead typed;
    const auto saving_meanwhile = typing_during_read(typed, [] { return true; });
    quorvane_sync::relay::PassOptions options;
    options.label = "desk";
    const auto now = quorvane_storage::domain::to_timestamp(std::chrono::system_clock::now());
    auto folded = fold_pending(stash, lend_writer(*book), saving_meanwhile, {options, account, key, {}}, now);
    ASSERT_TRUE(typed.saved.valid()) << "the fold never read";
    EXPECT_TRUE(typed.saved.get());
    ASSERT_TRUE(folded) << folded.error().error.display();
    EXPECT_TRUE(*folded);
    EXPECT_TRUE(typed.answered) << "the save waited for the fold's read to end";
    EXPECT_FALSE(stash.is_pending());
    auto entries = book->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    ASSERT_TRUE(entries);
    std::set<std::string> texts;
    for (const auto& e : *entries) texts.insert(e.text);
    EXPECT_EQ(texts, (std::set<std::string>{"stashed", "typed"}));
}

// A join reads the account to its end however many pages that takes: the
// relay fills a page up to a size, so a large account comes in many of them
// (here one op a page, well past a hundred pages).
TEST_F(JoinPathTest, AFoldReadsAnAccountOfManyPagesToItsEnd) {
    signed_in_with_engine();
    auto account = relay.account(kAccount);
    const auto key = account_key();
    const auto now = quorvane_storage::domain::to_timestamp(std::chrono::system_clock::now());
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());

    constexpr int kPushed = 150;
    std::array<std::uint8_t, 16> other_device{};
    other_device[0] = 2;
    std::vector<quorvane_sync::relay::SealedOp> sealed;
    for (int n = 0; n < kPushed; ++n) {
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
        const quorvane_sync::Op op{(now_ms - 60'000 + static_cast<std::uint64_t>(n)) << 16,
                                   quorvane_sync::DeviceId::from_bytes(other_device),
                                   *quorvane_sync::RecordId::parse(id),
                                   quorvane_sync::DocType::note(),
                                   false,
                                   {quorvane_sync::RegisterWrite{1, std::nullopt,
                                                                 quorvane_sync::RegisterValue::text("pushed")}}};
        sealed.push_back(quorvane_sync::crypto::envelope::seal_op(key, op));
    }
    const auto other = account.register_device(quorvane_sync::relay::Bytes{9});
    ASSERT_TRUE(other);
    ASSERT_TRUE(account.push({*other, sealed, {}}));

    const Rows stashed{Rows::value_type{Entry::make(*Uuid::parse(kNote), "stashed", Timestamp{}), {}, {}}};
    ASSERT_TRUE(stash.save(stashed));
    quorvane_sync::relay::PassOptions options;
    options.label = "desk";
    options.page = 1;
    auto folded = fold_pending(stash, lend_writer(*book), lend_reader(*book), {options, account, key, {}}, now);
    ASSERT_TRUE(folded) << folded.error().error.display();
    EXPECT_TRUE(*folded);
    EXPECT_FALSE(stash.is_pending());
    auto entries = book->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), static_cast<std::size_t>(kPushed) + 1);
}

// The replay's plan reads the merged account on a reader after one short
// turn of the writer: a note saved while it reads is answered during that
// read. The account holds the stashed note newer, so nothing is replayed and
// no other read comes between the plan's turn and the slices.
TEST_F(JoinPathTest, ANoteSavedWhileTheReplayIsPlannedIsAnsweredDuringThatRead) {
    signed_in_with_engine();
    auto account = relay.account(kAccount);
    const auto key = account_key();
    const auto now = quorvane_storage::domain::to_timestamp(std::chrono::system_clock::now());
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    std::array<std::uint8_t, 16> other_device{};
    other_device[0] = 2;
    const quorvane_sync::Op op{(now_ms - 60'000) << 16,
                               quorvane_sync::DeviceId::from_bytes(other_device),
                               *quorvane_sync::RecordId::parse(kNote),
                               quorvane_sync::DocType::note(),
                               false,
                               {quorvane_sync::RegisterWrite{1, std::nullopt,
                                                             quorvane_sync::RegisterValue::text("pushed")}}};
    const auto other = account.register_device(quorvane_sync::relay::Bytes{9});
    ASSERT_TRUE(other);
    ASSERT_TRUE(account.push({*other, {quorvane_sync::crypto::envelope::seal_op(key, op)}, {}}));
    const Rows stashed{Rows::value_type{Entry::make(*Uuid::parse(kNote), "stashed", Timestamp{}), {}, {}}};
    ASSERT_TRUE(stash.save(stashed));

    // The first drive, then the plan's turn.
    int turns = 0;
    const auto writer = lend_writer(*book);
    const quorvane_sync::migrate::LendWriter counting = [&](const quorvane_sync::migrate::SliceBody& body) {
        auto done = writer(body);
        ++turns;
        return done;
    };
    TypedDuringRead typed;
    const auto saving_meanwhile = typing_during_read(typed, [&turns] { return turns == 2; });
    quorvane_sync::relay::PassOptions options;
    options.label = "desk";
    auto folded = fold_pending(stash, counting, saving_meanwhile, {options, account, key, {}}, now);
    ASSERT_TRUE(typed.saved.valid()) << "the plan was not read on a reader";
    EXPECT_TRUE(typed.saved.get());
    ASSERT_TRUE(folded) << folded.error().error.display();
    EXPECT_TRUE(*folded);
    EXPECT_TRUE(typed.answered) << "the save waited for the plan's read to end";
    EXPECT_FALSE(stash.is_pending());
    auto entries = book->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    ASSERT_TRUE(entries);
    std::set<std::string> texts;
    for (const auto& e : *entries) texts.insert(e.text);
    EXPECT_EQ(texts, (std::set<std::string>{"pushed", "typed"}));
}

// Folding at an account's deletion: while an emptying holds the notes the
// stash and the binding stay; for another account every file stays; for the
// bound account the stashed note comes back and every stash file goes.
TEST_F(JoinPathTest, ForgettingADeletedAccountFoldsTheStashBackUnlessAnEmptyingHoldsTheNotes) {
    signed_in_with_engine();
    ASSERT_TRUE(book->with_conn([&](state::Connection& c) {
        return quorvane_sync::backup::enrol(c, book->session()->get(), Timestamp{});
    }));
    const Rows stashed{Rows::value_type{Entry::make(*Uuid::parse(kNote), "stashed", Timestamp{}), {}, {}}};
    ASSERT_TRUE(stash.save(stashed));
    auto forget = [&](std::string_view account) {
        return book->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
            return forget_folding(*book, slot, conn, account, Timestamp{});
        });
    };
    {
        auto door = book->close_door();
        ASSERT_TRUE(door);
        auto refused = forget(kAccount);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), error::BridgeError::sync(kRemovalHolds).display());
    }
    EXPECT_TRUE(stash.is_pending());
    EXPECT_TRUE(installed_here(*book));

    auto other = forget("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");
    ASSERT_TRUE(other) << other.error().display();
    EXPECT_FALSE(other->forgotten);
    EXPECT_TRUE(stash.is_pending());

    auto forgot = forget(kAccount);
    ASSERT_TRUE(forgot) << forgot.error().display();
    EXPECT_TRUE(forgot->forgotten);
    EXPECT_TRUE(forgot->folded);
    EXPECT_FALSE(stash.waits());
    EXPECT_TRUE(book->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) { return !slot; }));
    auto entries = book->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
}

}  // namespace
}  // namespace quorvane::sync_client::join_path
