// A drive cycle pushing a large outbox gives the notebook's writer back while
// each push is on the wire: a note saved through the window's road during
// the first push is answered before the cycle ends, and its op goes out in
// a later batch of the same pass.
//
// The relay is the in-memory one, behind a gate that holds the first push on
// the wire until the test's save has committed (or, should the save never
// get the writer, for a bound long enough that only a cycle that keeps the
// writer reaches it).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/sync.hpp>

#include "fake_relay.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client {
namespace cycle_lend {
namespace {

namespace wire = quorvane_sync::relay;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

// 600 splits into 256, 256 and 88. A note saved during the first push makes 601 ops, and the last
// batch still has room for it.
constexpr int kNotes = 600;  // three batches of the pass's 256
const char* const kAccount = "4C2E7A19-0000-4000-8000-0000000000D7";
// Fixed, so the runs don't depend on the wall clock. The notes typed during a cycle are stamped
// one second later.
const Timestamp kNow{std::chrono::milliseconds{1'783'762'600'000}};

// The buffer holds the 36 characters of a UUID and the terminator. The number fills the last
// group, padded with zeros, so 1 ends in 000000000001. The tests keep their ranges apart: local
// notes from 1 to 601, the installer's 900, the other device's notes from 2000.
std::string id_text(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// The cycles and others_write both use this key. With different keys the pulled ops would not
// open.
quorvane_sync::AccountKey account_key() {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(31);
    return quorvane_sync::AccountKey::of(bytes);
}

// Forwards every call; the first push waits for `let_through` before it
// goes on, and every push's op count is kept.
class GatedRelay final : public wire::SyncRelay {
public:
    // The flag chooses which call is held: the first push by default, the first pull when it is
    // true, never both. The inner relay is kept by reference and has to outlive this object.
    explicit GatedRelay(const wire::SyncRelay& inner, bool gate_the_pull = false)
        : inner_(inner), gate_the_pull_(gate_the_pull) {}
    // Set by whichever call is held, so in the pull test it announces a pull. These members are
    // mutable because the relay's methods are const.
    mutable std::promise<void> pushing;
    mutable std::promise<void> let_through;
    // Stays false if the hold ran into its time bound, and also if no call was ever held.
    mutable std::atomic<bool> let_through_in_time{false};

    // Returns a copy made under the lock, since the cycle's thread may still be adding to the
    // list.
    std::vector<std::size_t> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }

    wire::RelayResult<std::uint64_t> push(const wire::PushRequest& r) const override {
        bool first = false;
        {
            // The lock covers the bookkeeping alone and is released before the hold, so batches()
            // can still be called while a push is waiting.
            std::lock_guard lock(mutex_);
            // Has to be read before push_back, after which the list is no longer empty. The count
            // is kept on entry, whatever the inner relay then answers.
            first = batches_.empty();
            batches_.push_back(r.ops.size());
        }
        if (first && !gate_the_pull_) hold_on_the_wire();
        return inner_.push(r);
    }
    wire::RelayResult<wire::PullResponse> pull(const wire::PullRequest& r) const override {
        // exchange returns the old value, so one pull alone sees false and is held, even if two
        // were to race. The hold comes before the inner call, so the page is fetched after the
        // release.
        if (gate_the_pull_ && !pulled_.exchange(true)) hold_on_the_wire();
        return inner_.pull(r);
    }
    // This call and the ones below go straight through: they are neither held nor counted.
    wire::RelayResult<std::vector<wire::StagedChunk>> staged_snapshot_chunks(std::uint64_t g) const override {
        return inner_.staged_snapshot_chunks(g);
    }
    wire::RelayResult<void> put_snapshot_chunk(std::uint64_t g, const wire::SealedSnapshotChunk& c) const override {
        return inner_.put_snapshot_chunk(g, c);
    }
    wire::RelayResult<std::uint64_t> commit_snapshot(const wire::CommitSnapshotRequest& r) const override {
        return inner_.commit_snapshot(r);
    }
    wire::RelayResult<std::optional<wire::RelayManifest>> fetch_snapshot_manifest() const override {
        return inner_.fetch_snapshot_manifest();
    }
    wire::RelayResult<wire::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t g, std::uint32_t i) const override {
        return inner_.fetch_snapshot_chunk(g, i);
    }
    wire::RelayResult<std::optional<wire::SealedKeyset>> fetch_keyset() const override { return inner_.fetch_keyset(); }
    wire::RelayResult<std::uint64_t> put_keyset(const wire::SealedKeyset& k, std::uint64_t g) const override {
        return inner_.put_keyset(k, g);
    }
    wire::RelayResult<wire::RelayDeviceId> register_device(std::span<const std::uint8_t> l) const override {
        return inner_.register_device(l);
    }
    wire::RelayResult<std::vector<wire::RelayDevice>> devices() const override { return inner_.devices(); }
    wire::RelayResult<wire::Removed> remove_device(const wire::RelayDeviceId& d) const override {
        return inner_.remove_device(d);
    }
    wire::RelayResult<wire::RelayState> state() const override { return inner_.state(); }
    wire::RelayResult<void> post_event(std::span<const std::uint8_t> e) const override { return inner_.post_event(e); }
    wire::RelayResult<std::vector<wire::Bytes>> events() const override { return inner_.events(); }

private:
    // Must run at most once per relay: a second set_value or get_future on the same promise
    // throws. Both callers guarantee this by holding just their first call.
    void hold_on_the_wire() const {
        pushing.set_value();
        auto released = let_through.get_future();
        // The bound breaks a deadlock. If the cycle kept the writer, the save would wait for the
        // cycle, the cycle for this release, and the release for the save. After 60 seconds the
        // call goes on and the flag records false.
        let_through_in_time.store(released.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    }

    const wire::SyncRelay& inner_;
    const bool gate_the_pull_;
    mutable std::atomic<bool> pulled_{false};
    mutable std::mutex mutex_;
    mutable std::vector<std::size_t> batches_;
};

// Saved as the window saves: through the engine, on the write road.
bool save(state::NotebookState& notebook, const Entry& entry) {
    // Two layers can fail here, the engine's save and the storage write around it. The second
    // closure turns a storage error into a SyncFailure, so both come out as one type.
    auto saved = notebook.write_one_way([&](sync::EngineSlot& slot, state::Connection& conn) {
        return quorvane_storage::write(
            conn,
            [&](state::Connection& inside) {
                return sync::NotebookEngine(*slot).save_entry(inside, entry, entry.updatedAt);
            },
            [](quorvane_storage::StorageError e) {
                return sync::SyncFailure{false, e.to_string()};
            });
    });
    return static_cast<bool>(saved);
}

// If the count can't be read, the answer is the largest 64-bit value, which matches neither the 0
// nor the 600 that the tests expect.
std::uint64_t waiting(state::NotebookState& notebook) {
    return notebook.with_conn([](state::Connection& conn) {
        auto left = quorvane_sync::store::outbox::len(conn);
        return left ? *left : ~std::uint64_t{0};
    });
}

// A notebook signed in to the account with sync installed; none when it
// could not be made.
std::shared_ptr<state::NotebookState> installed_notebook(const std::filesystem::path& path,
                                                         const quorvane_sync::AccountId& account) {
    auto opened = state::NotebookState::open(path);
    if (!opened) return nullptr;
    std::shared_ptr<state::NotebookState> notebook = std::move(*opened);
    // The session is signed in to the same account that the test later passes to cycle.
    notebook->session()->set(quorvane_sync::backup::Session::signed_in(account, "google", std::nullopt));
    state::IdentityInstaller installer(id_text(900));
    // The install needs the engine slot and the writer together, and with_engine_slot hands out
    // both for the length of the closure.
    const bool installed = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
        return static_cast<bool>(notebook->install_on_slot(slot, writer, installer));
    });
    return installed ? notebook : nullptr;
}

// Two threads take part. The driving thread runs the cycle and stops inside its first push; the
// test's thread then saves a note, notes whether the cycle has ended, releases the push and joins.
// Everything the cycle left behind is checked after the join.
TEST(CycleLend, a_note_saved_while_a_cycle_pushes_a_large_outbox_is_answered_within_it_and_pushed_by_it) {
    sync::lock_rank::arm();  // the lend keeps the lock order the sync client checks
    quorvane::testing::TempFolder dir;
    quorvane::testing::ManualClock clock;
    quorvane::testing::FakeRelay fake{clock.source()};
    auto account_view = fake.account(kAccount);
    GatedRelay relay(account_view);

    const auto account = *quorvane_sync::AccountId::parse(kAccount);
    std::shared_ptr<state::NotebookState> notebook = installed_notebook(dir.path() / "quorvane.db", account);
    ASSERT_TRUE(notebook);
    // The large outbox: an op waiting for each note.
    ASSERT_TRUE(notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
        return quorvane_storage::write(
            writer,
            [&](state::Connection& inside) -> sync::EngineResult<void> {
                for (int n = 1; n <= kNotes; ++n) {
                    const Entry entry = Entry::make(*Uuid::parse(id_text(n)), "note " + std::to_string(n), kNow);
                    // The first failed save ends the loop and becomes the result of the whole
                    // write, so the assertion around it fails.
                    if (auto saved = sync::NotebookEngine(*slot).save_entry(inside, entry, kNow); !saved) return saved;
                }
                return {};
            },
            [](quorvane_storage::StorageError e) { return sync::SyncFailure{false, e.to_string()}; });
    }));
    // One op per note, and all still waiting, so the count of pushed ops further down starts from
    // a known 600.
    ASSERT_EQ(waiting(*notebook), static_cast<std::uint64_t>(kNotes));

    SyncState sync;
    // Atomic because the test reads it while the cycle may still be running. result is a plain
    // value, so it may be read only after the join.
    std::atomic<bool> cycled{false};
    std::optional<CycleResult> result;
    auto pushing = relay.pushing.get_future();
    std::thread driving([&] {
        result = cycle(sync, *notebook, relay, account, account_key(), "Desk", kNow);
        cycled.store(true);
    });
    // A generous bound, only so that a cycle that never pushes fails the test.
    if (pushing.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
        // A thread still joinable when it is destroyed ends the program, and this one uses the
        // test's locals, so it is joined before FAIL returns. A push that came late would leave
        // the gate by itself when its bound ran out.
        driving.join();
        FAIL() << "the cycle never pushed";
    }
    const Entry typed = Entry::make(*Uuid::parse(id_text(kNotes + 1)), "typed while the outbox went out",
                                    kNow + std::chrono::seconds(1));
    const bool saved = save(*notebook, typed);
    // Read before the release: once the push is let through, the cycle may end at any moment and
    // the answer would mean nothing.
    const bool answered_within = !cycled.load();
    relay.let_through.set_value();
    driving.join();

    EXPECT_TRUE(saved);
    EXPECT_TRUE(answered_within) << "the save waited for the cycle";
    // Tells a lent writer from a save that got through only because the hold had run out.
    EXPECT_TRUE(relay.let_through_in_time.load()) << "the push on the wire kept the writer";
    // Guards the dereferences below: the optional is empty if no cycle ran, and the result inside
    // it may hold an error.
    ASSERT_TRUE(result && *result) << (result ? result->error().health : std::string("no cycle"));
    EXPECT_EQ((*result)->unpushed, 0u);
    // The typed note's op went out with the rest, after the first batch.
    const auto batches = relay.batches();
    std::size_t pushed = 0;
    for (std::size_t ops : batches) pushed += ops;
    EXPECT_EQ(pushed, static_cast<std::size_t>(kNotes + 1));
    // 601 ops at no more than 256 a batch need at least three pushes. More are allowed, since the
    // split around the typed note isn't fixed.
    EXPECT_GE(batches.size(), 3u);
    // The log was empty at the start and each op takes one position, so a head of 601 means that
    // no op was pushed twice.
    EXPECT_EQ(fake.head(kAccount), static_cast<std::uint64_t>(kNotes + 1));
    EXPECT_EQ(waiting(*notebook), 0u);
    const auto text = notebook->with_conn([&](state::Connection& conn) -> std::optional<std::string> {
        auto found = quorvane_storage::repository::fetch(conn, typed.id);
        if (!found || !*found) return std::nullopt;
        return (*found)->text;
    });
    EXPECT_EQ(text, typed.text);
}

// Another device's notes at the next positions of the account's log.
void others_write(quorvane::testing::FakeAccountRelay& view, int count) {
    // Registered as a second device, so the ops come from someone other than the notebook under
    // test. The calls go to the account's view directly and leave the gate unused.
    const auto other = view.register_device(wire::Bytes{7});
    ASSERT_TRUE(other);
    std::vector<wire::SealedOp> ops;
    for (int n = 0; n < count; ++n) {
        // The milliseconds sit above 16 low bits left at zero, and each op is one millisecond
        // after the one before. They start ten minutes before kNow.
        const quorvane_sync::Op op{(1'783'762'000'000ull + static_cast<std::uint64_t>(n)) << 16,
                                   *quorvane_sync::DeviceId::parse("5B6C7D8E-9FA0-4B1C-8D2E-3F4A5B6C7D8E"),
                                   *quorvane_sync::RecordId::parse(id_text(2000 + n)),
                                   quorvane_sync::DocType::note(),
                                   false,
                                   {quorvane_sync::RegisterWrite{1, std::nullopt,
                                                                 quorvane_sync::RegisterValue::text(
                                                                     "from the other device " + std::to_string(n))}}};
        ops.push_back(quorvane_sync::crypto::envelope::seal_op(account_key(), op));
    }
    ASSERT_TRUE(view.push({*other, ops, {}}));
}

// Gives nothing both for a missing note and for a failed read. Either way the comparison with an
// expected text fails.
std::optional<std::string> text_of(state::NotebookState& notebook, const Uuid& id) {
    return notebook.with_conn([&](state::Connection& conn) -> std::optional<std::string> {
        auto found = quorvane_storage::repository::fetch(conn, id);
        if (!found || !*found) return std::nullopt;
        return (*found)->text;
    });
}

// The pull lends the writer too. The page read while a save went in is
// applied, but the cursor stays before it while the save's op waits: the
// next pass pushes the op and reads the page again.
TEST(CycleLend, a_note_saved_while_a_cycle_pulls_is_answered_within_it_and_the_page_stays_to_be_read_again) {
    sync::lock_rank::arm();
    quorvane::testing::TempFolder dir;
    quorvane::testing::ManualClock clock;
    quorvane::testing::FakeRelay fake{clock.source()};
    auto account_view = fake.account(kAccount);
    GatedRelay relay(account_view, /*gate_the_pull=*/true);

    const auto account = *quorvane_sync::AccountId::parse(kAccount);
    std::shared_ptr<state::NotebookState> notebook = installed_notebook(dir.path() / "quorvane.db", account);
    ASSERT_TRUE(notebook);
    // Written before the cycle starts, so the held pull has five ops to bring back, at positions 1
    // to 5.
    others_write(account_view, 5);

    SyncState sync;
    std::atomic<bool> cycled{false};
    std::optional<CycleResult> first;
    auto pulling = relay.pushing.get_future();
    std::thread driving([&] {
        first = cycle(sync, *notebook, relay, account, account_key(), "Desk", kNow);
        cycled.store(true);
    });
    if (pulling.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
        driving.join();
        FAIL() << "the cycle never pulled";
    }
    const Entry typed = Entry::make(*Uuid::parse(id_text(1)), "typed while the page was on the wire",
                                    kNow + std::chrono::seconds(1));
    const bool saved = save(*notebook, typed);
    // As in the push test, this must be read before the release.
    const bool answered_within = !cycled.load();
    relay.let_through.set_value();
    driving.join();

    EXPECT_TRUE(saved);
    EXPECT_TRUE(answered_within) << "the save waited for the cycle";
    EXPECT_TRUE(relay.let_through_in_time.load()) << "the pull on the wire kept the writer";
    ASSERT_TRUE(first && *first) << (first ? first->error().health + " " + first->error().error.display()
                                           : std::string("no cycle"));
    // The cycle itself reports that another pass is needed, although it ended without an error.
    EXPECT_TRUE((*first)->again) << "the page was read past an op that waits";
    // The page's notes are already in the notebook, even though the cursor has not moved past
    // them.
    EXPECT_EQ(text_of(*notebook, *Uuid::parse(id_text(2000))), "from the other device 0");

    // Runs on the test's own thread, since the gate was used up by the first pull. It shares the
    // SyncState of the first cycle.
    auto second = cycle(sync, *notebook, relay, account, account_key(), "Desk", kNow);
    ASSERT_TRUE(second) << second.error().health;
    // One more pass shows that things have settled: nothing is left to push and no further pass is
    // asked for.
    auto third = cycle(sync, *notebook, relay, account, account_key(), "Desk", kNow);
    ASSERT_TRUE(third) << third.error().health;
    EXPECT_EQ(third->unpushed, 0u);
    EXPECT_FALSE(third->again);
    EXPECT_EQ(waiting(*notebook), 0u);
    // Five ops from the other device and one for the typed note. Reading the page again added
    // nothing to the log.
    EXPECT_EQ(fake.head(kAccount), 6u);
    EXPECT_EQ(text_of(*notebook, typed.id), typed.text);
    // Applying the same page more than once must leave each note with the text it was sent with.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(text_of(*notebook, *Uuid::parse(id_text(2000 + n))), "from the other device " + std::to_string(n));
}

}  // namespace
}  // namespace cycle_lend
}  // namespace quorvane::sync_client
