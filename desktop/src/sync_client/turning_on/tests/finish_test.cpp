// Finishing an enrolment over the in-memory relay: a creator seeds its stash
// and passes only when it had rows, a joiner that never shared merges
// instead of stashing, consent withdrawn before landing installs nothing,
// a joiner whose id was retired moves to a new id once, and a joiner that
// shared before folds its notes in with the window's saves standing.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/crypto.hpp>
#include <quorvane_sync/pairing.hpp>
#include <quorvane_sync/relay.hpp>

#include "auth/key_slots.hpp"
#include "fake_relay.hpp"
#include "faulty_relay.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/turning_on/finish.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/tests/lent_relay.hpp"

namespace quorvane::sync_client {
namespace {

using auth::testing::kUser;
using quorvane::testing::FakeAccountRelay;
using quorvane::testing::FakeRelay;
using quorvane::testing::ManualClock;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using sync::join_stash::JoinStash;
namespace relay = quorvane_sync::relay;
using quorvane_sync::crypto::keyset::Keyset;

const std::string kJoining = "2E3F4A5B-6C7D-4E8F-9A0B-1C2D3E4F5A6B";
const std::string kFresh = "3F4A5B6C-7D8E-4F9A-8B1C-2D3E4F5A6B7C";
const std::string kFinishNoteId = "4A5B6C7D-8E9F-4A0B-9C2D-3E4F5A6B7C8D";

std::array<std::uint8_t, 32> finish_bytes(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed * 3 + i);
    return bytes;
}

class FinishTest : public testing::ClientTest {
protected:
    ManualClock clock;
    FakeRelay fake{clock.source()};
    FakeAccountRelay view = fake.account(kUser);
    testing::LendRelay lender{view};
    auth::AccountId account = *auth::AccountId::parse(kUser);
    int checked_passes = 0;
    // What the first checked pass answers: landed unless set.
    std::optional<DriveFailure> first_pass_fails;
    int moves = 0;
    std::string next_id = kFresh;
    std::optional<auth::AccountKey> account_key;
    std::optional<auth::DeviceKey> device_key;

    void SetUp() override {
        ClientTest::SetUp();
        sign_in();
        // The keyset enrolment left: a wrap for the joining id, the keys held.
        auto created = Keyset::create(account, *quorvane_sync::Entropy32::make(finish_bytes(1)));
        device_key.emplace(auth::DeviceKey::of(finish_bytes(2)));
        account_key.emplace(created.account_key);
        created.keyset.add_device_wrap(created.account_key, *auth::DeviceId::parse(kJoining), *device_key);
        ASSERT_TRUE(view.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));
        ASSERT_TRUE(auth::store_account_key(state->keychain(), account, created.account_key));
        ASSERT_TRUE(auth::store_device_key(state->keychain(), account, *device_key));
        notebook->session()->set(quorvane_sync::backup::Session::signed_in(account, "google", std::nullopt));
        ASSERT_TRUE(sync::consent::grant(notebook->path()));
    }

    FinishSteps steps() {
        FinishSteps s;
        s.grant_stands = [] { return quorvane_support::Result<void, DriveFailure>(); };
        s.joining_device = [] { return quorvane_support::Result<auth::DeviceId, DriveFailure>(*auth::DeviceId::parse(kJoining)); };
        // As the turn-on's move does: the account key wrapped for the new id.
        s.off_the_retired_id = [this] {
            ++moves;
            const auto id = *auth::DeviceId::parse(next_id);
            EXPECT_TRUE(quorvane_sync::pairing::publish_wrap(view, *account_key, id, *device_key));
            return quorvane_support::Result<auth::DeviceId, DriveFailure>(*auth::DeviceId::parse(next_id));
        };
        s.checked_pass = [this]() -> CycleResult {
            ++checked_passes;
            if (first_pass_fails) return quorvane_support::fail(*first_pass_fails);
            return PassOutcome{};
        };
        s.label = [] { return std::string("PC (Test)"); };
        return s;
    }

    quorvane_support::Result<void, DriveFailure> finish(bool as_creator, const RelayLender* landing = nullptr) {
        const EntryTicket ticket = EntryTicket::take(*notebook, *state);
        std::optional<state::JoinHold> hold = as_creator ? notebook->hold_join(ticket.door) : std::nullopt;
        EXPECT_EQ(hold.has_value(), as_creator);
        return finish_enrolment_with(three(), ticket, lender, landing ? *landing : lender,
                                     std::move(hold), steps());
    }
    static std::string record_of(int n) {
        char tail[13];
        std::snprintf(tail, sizeof tail, "%012d", n);
        return std::string("6C7D8E9F-A0B1-4C2D-9E3F-") + tail;
    }
    // Another device's notes at the next positions of the account's log.
    void others_write(int count) {
        const auto other = view.register_device(relay::Bytes{7});
        ASSERT_TRUE(other);
        std::vector<relay::SealedOp> ops;
        for (int n = 0; n < count; ++n) {
            const quorvane_sync::Op op{
                (1'772'000'000'000ull + static_cast<std::uint64_t>(n)) << 16,
                *auth::DeviceId::parse("5B6C7D8E-9FA0-4B1C-8D2E-3F4A5B6C7D8E"),
                *quorvane_sync::RecordId::parse(record_of(n)),
                quorvane_sync::DocType::note(),
                false,
                {quorvane_sync::RegisterWrite{1, std::nullopt,
                                              quorvane_sync::RegisterValue::text("from the other device " +
                                                                                 std::to_string(n))}}};
            ops.push_back(quorvane_sync::crypto::envelope::seal_op(*account_key, op));
        }
        ASSERT_TRUE(view.push({*other, ops, {}}));
    }

    void add_note() {
        ASSERT_TRUE(notebook->with_conn([](state::Connection& c) {
            return quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(kFinishNoteId), "kept", Timestamp{}))
                .has_value();
        }));
    }
    // What the mint hook leaves: this notebook's rows set aside.
    void stash_rows() {
        auto rows = notebook->with_conn([](state::Connection& c) { return join_path::rows(c, Timestamp{}); });
        ASSERT_TRUE(rows);
        ASSERT_TRUE(JoinStash::beside(notebook->path()).save(*rows));
    }
    bool engine_installed() {
        return notebook->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) { return static_cast<bool>(slot); });
    }
    bool stash_waits() { return JoinStash::beside(notebook->path()).waits(); }
    // This notebook synced under `id` once and its sync tables were thrown
    // away: the id is retired here and the notebook counts as shared before.
    void synced_before(const std::string& id) {
        state::IdentityInstaller installer(id);
        ASSERT_TRUE(notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return notebook->install_on_slot(slot, writer, installer);
        }));
        ASSERT_TRUE(notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            auto reset = quorvane_storage::write(writer, [](state::Connection& inside) -> quorvane_support::Result<void, quorvane_sync::SyncError> {
                QV_TRY(quorvane_sync::backup::reset_sync_tables(inside));
                return quorvane_sync::backup::mark_shared_before(inside, std::nullopt);
            });
            slot.reset();
            return reset.has_value();
        }));
    }
};

TEST_F(FinishTest, a_creator_registers_seeds_its_stash_and_passes_only_when_it_had_rows) {
    for (const bool with_note : {false, true}) {
        SCOPED_TRACE(with_note ? "one note" : "empty notebook");
        if (with_note) {
            notebook.reset();
            fake.restore(kUser, FakeRelay(clock.source()).save_point(kUser));
            std::filesystem::create_directories(dir.path() / "second");
            auto opened = state::NotebookState::open(dir.path() / "second" / "quorvane.db");
            ASSERT_TRUE(opened);
            notebook = std::move(*opened);
            notebook->session()->set(quorvane_sync::backup::Session::signed_in(account, "google", std::nullopt));
            ASSERT_TRUE(sync::consent::grant(notebook->path()));
            add_note();
        }
        stash_rows();
        checked_passes = 0;
        auto done = finish(true);
        ASSERT_TRUE(done) << done.error().error.display();
        EXPECT_TRUE(engine_installed());
        EXPECT_EQ(fake.device_rows(kUser).size(), 1u);
        EXPECT_FALSE(stash_waits()) << "a seeded stash was left behind";
        // The empty creator ran no first pass: nothing reached the log.
        EXPECT_EQ(fake.head(kUser), with_note ? 1u : 0u);
        EXPECT_EQ(checked_passes, 1);
    }
}

TEST_F(FinishTest, a_joiner_that_never_shared_merges_its_notes_without_a_stash) {
    add_note();
    auto done = finish(false);
    ASSERT_TRUE(done) << done.error().error.display();
    EXPECT_TRUE(engine_installed());
    EXPECT_FALSE(std::filesystem::exists(JoinStash::beside(notebook->path()).file()));
    EXPECT_EQ(fake.device_rows(kUser).size(), 1u);
    EXPECT_GE(fake.head(kUser), 1u) << "the merged note never reached the account";
    EXPECT_EQ(checked_passes, 1);
}

// A relay that still shuts this device out, cut off by another of the
// account's devices: the turn-on never answers as landed, and the device
// learns of the cut-off (the forget owed, the session ended).
TEST_F(FinishTest, a_first_pass_refused_as_cut_off_fails_the_landing_and_ends_the_session) {
    add_note();
    first_pass_fails = classify(quorvane_sync::relay::DriveError(quorvane_sync::relay::RelayError::cut_off()));
    auto done = finish(false);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().health, health::kCutOff);
    EXPECT_EQ(checked_passes, 1);
    EXPECT_FALSE(state->stored()) << "the session outlived the cut-off";
    const auto owed = state->owed().read();
    EXPECT_EQ(owed.cut_off_forgets, std::vector<std::string>{kUser});
    EXPECT_EQ(owed.cut_off_notice, std::optional<std::string>(kUser));
}

TEST_F(FinishTest, a_joiner_refused_at_the_device_limit_counts_as_landed_and_folds_nothing) {
    // A notebook that synced before stashes instead of merging.
    synced_before(kFresh);
    add_note();
    auto limits = fake.limits(kUser);
    limits.device_limit = 1;
    fake.set_limits(kUser, limits);
    ASSERT_TRUE(view.register_device(relay::Bytes{1, 2, 3}));  // the account is full

    auto done = finish(false);
    ASSERT_TRUE(done) << done.error().error.display();
    EXPECT_TRUE(engine_installed());
    EXPECT_TRUE(stash_waits()) << "the rows were folded or dropped without a registration";
    EXPECT_EQ(fake.head(kUser), 0u);
    EXPECT_EQ(checked_passes, 0) << "a pass ran over the recorded limit";
    EXPECT_EQ(sync->runtime().health, health::kDeviceLimit);
}

TEST_F(FinishTest, a_fold_that_applied_pulled_ops_and_then_failed_tells_the_page_the_notebook_changed) {
    synced_before(kFresh);  // the stash-and-fold road
    add_note();
    others_write(600);  // more than one page
    // The first page reads whole; every later read and every push of the
    // fold is refused, so it fails after applying what it pulled.
    quorvane::testing::FaultyRelay faulty(view, 11);
    using quorvane::testing::Fault;
    using quorvane::testing::RelayOp;
    for (std::size_t call = 0; call < 200; ++call) {
        ASSERT_TRUE(faulty.script(RelayOp::Push, call, Fault::fail_before(relay::RelayError::of(relay::RelayError::Kind::Unavailable))));
        if (call > 0) {
            ASSERT_TRUE(faulty.script(RelayOp::Pull, call, Fault::fail_before(relay::RelayError::of(relay::RelayError::Kind::Unavailable))));
        }
    }
    testing::LendRelay landing{faulty};
    int changed = 0;
    sync->hooks().install_notebook_changed([&] { ++changed; });

    auto done = finish(false, &landing);
    ASSERT_TRUE(done) << done.error().error.display();
    EXPECT_TRUE(stash_waits()) << "the fold did not fail as arranged";
    EXPECT_GE(faulty.calls(RelayOp::Pull), 1u);
    EXPECT_EQ(changed, 1) << "the page was never told about the notes the fold applied";
}

// The joiner's fold meets a relay that stops answering after its first
// page: the landing stands, the status says the server failed (the fold's
// own word, not "offline") and the loop goes on; its own fold meets the same
// and says the same; once the relay answers, the next cycle folds the stash
// in.
TEST_F(FinishTest, a_fold_that_meets_an_unavailable_relay_reads_server_failed_and_the_loop_folds_it_once_it_answers) {
    synced_before(kFresh);
    add_note();
    others_write(600);
    quorvane::testing::FaultyRelay faulty(view, 11);
    using quorvane::testing::Fault;
    using quorvane::testing::RelayOp;
    const auto unavailable = Fault::fail_before(relay::RelayError::of(relay::RelayError::Kind::Unavailable));
    for (std::size_t call = 0; call < 400; ++call) {
        ASSERT_TRUE(faulty.script(RelayOp::Push, call, unavailable));
        if (call > 0) {
            ASSERT_TRUE(faulty.script(RelayOp::Pull, call, unavailable));
        }
    }
    testing::LendRelay landing{faulty};

    auto done = finish(false, &landing);
    ASSERT_TRUE(done) << done.error().error.display();
    ASSERT_TRUE(stash_waits()) << "the fold did not fail as arranged";
    const Runtime landed = sync->runtime();
    EXPECT_EQ(landed.health, health::kServerFailed);
    EXPECT_FALSE(landed.halted);
    EXPECT_EQ(landed.detail, std::nullopt);

    const Timestamp later{std::chrono::hours(1)};
    auto refused = cycle(*sync, *notebook, faulty, account, *account_key, "PC (Test)", later);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().health, health::kServerFailed);
    EXPECT_FALSE(halts(refused.error().health));
    EXPECT_TRUE(stash_waits());

    auto healed = cycle(*sync, *notebook, view, account, *account_key, "PC (Test)", later);
    ASSERT_TRUE(healed) << healed.error().health << " " << healed.error().error.display();
    EXPECT_FALSE(stash_waits());
    const bool kept = notebook->with_conn([](state::Connection& c) {
        auto found = quorvane_storage::repository::fetch(c, *Uuid::parse(kFinishNoteId));
        return found && *found && (*found)->text == "kept";
    });
    EXPECT_TRUE(kept);
    const bool arrived = notebook->with_conn([](state::Connection& c) {
        auto found = quorvane_storage::repository::fetch(c, *Uuid::parse(record_of(599)));
        return found && found->has_value();
    });
    EXPECT_TRUE(arrived) << "the other device's notes never came";
}

TEST_F(FinishTest, consent_withdrawn_before_landing_installs_nothing_and_is_not_driven) {
    for (const bool as_creator : {true, false}) {
        SCOPED_TRACE(as_creator ? "creator" : "joiner");
        ASSERT_TRUE(sync::consent::withdraw(notebook->path()));
        if (as_creator) stash_rows();
        auto done = finish(as_creator);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().health, health::kNotDriven);
        EXPECT_EQ(done.error().error.text(), kConsentWithdrawn);
        EXPECT_FALSE(engine_installed());
        EXPECT_TRUE(fake.device_rows(kUser).empty());
        EXPECT_EQ(checked_passes, 0);
    }
}

TEST_F(FinishTest, a_joiner_on_a_retired_id_moves_once_and_a_second_refusal_fails) {
    synced_before(kJoining);
    ASSERT_TRUE(*notebook->with_conn([](state::Connection& c) { return quorvane_sync::backup::is_retired(c, kJoining); }))
        << "starting over left the id usable";
    add_note();

    next_id = kJoining;  // the move answers the retired id again
    auto refused = finish(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error.text(), kNewIdRefused);
    EXPECT_EQ(moves, 1);
    EXPECT_FALSE(engine_installed());

    next_id = kFresh;
    auto moved = finish(false);
    ASSERT_TRUE(moved) << moved.error().error.display();
    EXPECT_EQ(moves, 2);
    EXPECT_TRUE(engine_installed());
    EXPECT_EQ(fake.device_rows(kUser).size(), 1u);
    EXPECT_FALSE(stash_waits()) << "the fold left its stash";
}

// More notes than one window of the stash holds, and a page writer saving
// notes from the moment the stash stands until the landing answers (through
// the engine once one is installed, as the window does): every note, the
// stashed and the saved, is in the notebook and on the account once the
// saves are pushed, and no stash is left. The writer stops after a bounded
// number of saves: one saving without pause could get in at every lend, and
// a drive would then never see a pass with nothing waiting. Once it stops,
// the landing's compaction may fold the log into a snapshot, so the account
// is read from every op it ever accepted.
TEST_F(FinishTest, a_joiner_that_shared_before_folds_every_note_and_keeps_the_ones_saved_meanwhile) {
    synced_before(kFresh);
    constexpr int kNotes = 1'100;
    ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) {
        return quorvane_storage::write(c, [&](state::Connection& inside) -> quorvane_storage::StorageResult<void> {
            for (int n = 0; n < kNotes; ++n) {
                auto up = quorvane_storage::repository::upsert(
                    inside, Entry::make(*Uuid::parse(record_of(n)), "stashed " + std::to_string(n), Timestamp{}));
                if (!up) return quorvane_support::fail(up.error());
            }
            return {};
        });
    }));
    std::atomic<bool> landing{true};
    std::vector<std::string> saved;
    std::thread page([&] {
        const auto stash = JoinStash::beside(notebook->path());
        while (landing.load() && !stash.is_pending()) std::this_thread::yield();
        constexpr int kMeanwhile = 1'000;
        for (int n = 0; (landing.load() && n < kMeanwhile) || n == 0; ++n) {
            const std::string id = record_of(100'000 + n);
            const auto entry = Entry::make(*Uuid::parse(id), "typed meanwhile", Timestamp{std::chrono::hours(1)});
            const bool written = notebook->write_one_way([&](sync::EngineSlot& slot, state::Connection& conn) {
                if (!slot) return quorvane_storage::repository::upsert(conn, entry).has_value();
                return static_cast<bool>(quorvane_storage::write(
                    conn,
                    [&](state::Connection& inside) {
                        return sync::NotebookEngine(*slot).save_entry(inside, entry, Timestamp{});
                    },
                    [](quorvane_storage::StorageError e) {
                        return sync::SyncFailure{false, e.to_string()};
                    }));
            });
            EXPECT_TRUE(written);
            if (!written) break;
            saved.push_back(id);
            std::this_thread::yield();
        }
    });
    auto done = finish(false);
    landing.store(false);
    page.join();
    ASSERT_TRUE(done) << done.error().error.display();
    EXPECT_FALSE(stash_waits()) << "the fold left its stash";
    ASSERT_FALSE(saved.empty());

    // What the window saved after the fold's last push goes with the next pass.
    auto pushed = notebook->with_sync_drive([&](quorvane_sync::engine::Engine& engine, state::Connection& conn) {
        return relay::drive_until_caught_up(engine, conn, view, *account_key, Timestamp{},
                                            relay::PassOptions{}, 16);
    });
    ASSERT_TRUE(pushed && *pushed);
    std::set<std::string> on_account;
    for (const auto& accepted : fake.journal(kUser)) {
        const std::vector<relay::SealedOp> one{accepted.entry.op};
        auto opened = relay::open_ops(*account_key, one);
        ASSERT_TRUE(opened);
        on_account.insert(opened->front().record.text());
    }
    std::vector<std::string> expected;
    for (int n = 0; n < kNotes; ++n) expected.push_back(record_of(n));
    expected.insert(expected.end(), saved.begin(), saved.end());
    for (const auto& id : expected) {
        EXPECT_TRUE(on_account.contains(id)) << id << " never reached the account";
        auto held = notebook->with_conn(
            [&](state::Connection& c) { return quorvane_storage::repository::fetch(c, *Uuid::parse(id)); });
        ASSERT_TRUE(held);
        EXPECT_TRUE(held->has_value()) << id << " was lost from the notebook";
        if (!held->has_value()) break;
    }
}

}  // namespace
}  // namespace quorvane::sync_client
