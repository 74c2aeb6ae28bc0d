// The notebook's whole-notebook operations over its own engine slot: what the
// slot holds afterwards, and the generation the question pipeline watches.
#include "state/notebook_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/sync.hpp>

#include "fake_relay.hpp"
#include "state/identity_installer.hpp"

namespace quorvane::state {
namespace {

namespace qs = quorvane_sync;
using quorvane_storage::domain::Timestamp;

constexpr const char* kAccount = "6F1C2B3A-0000-4000-8000-0000000000A1";
constexpr const char* kFirstDevice = "00000000-0000-4000-8000-000000000901";
// The id that rebind() asks for. It differs from kFirstDevice, so after a merge engine_device()
// tells whether the slot holds the new engine or still the one installed at the start.
constexpr const char* kMergedDevice = "00000000-0000-4000-8000-000000000907";
constexpr const char* kOtherDevice = "00000000-0000-4000-8000-000000000903";
constexpr const char* kKeysetDevice = "0ABC0000-1111-2222-3333-444455556666";
// A fixed time passed to the engine calls and the notes, so no result hangs on the machine's
// clock. The other device's notes are dated one hour before it.
const Timestamp kNow{std::chrono::milliseconds{1'783'762'600'000}};

// Pads the number with zeros to twelve digits to make the last group of the id: note_id(24) ends
// in 000000000024. The buffer holds exactly the 36 characters of an id and the closing zero, so a
// number of more than twelve digits would be cut off. note_id(1) is also the id that
// install_and_write_a_note() writes.
std::string note_id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// Fills 32 bytes with consecutive values from `first`, wrapping past 255 through the cast. SetUp's
// counting(0x20) runs from 0x20 to 0x3F and the device key's counting(0x40) from 0x40 to 0x5F, so
// the two share no byte.
std::array<std::uint8_t, 32> counting(std::uint8_t first) {
    std::array<std::uint8_t, 32> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

// Forwards every call; the probes below look in on a few of them.
class Forwarding : public qs::relay::SyncRelay {
public:
    // Keeps only a reference, so the wrapped relay must outlive this object.
    explicit Forwarding(const qs::relay::SyncRelay& inner) : inner_(inner) {}

    qs::relay::RelayResult<std::uint64_t> push(const qs::relay::PushRequest& r) const override { return inner_.push(r); }
    qs::relay::RelayResult<qs::relay::RelayState> state() const override { return inner_.state(); }
    qs::relay::RelayResult<qs::relay::PullResponse> pull(const qs::relay::PullRequest& r) const override { return inner_.pull(r); }
    qs::relay::RelayResult<std::vector<qs::relay::StagedChunk>> staged_snapshot_chunks(std::uint64_t g) const override {
        return inner_.staged_snapshot_chunks(g);
    }
    qs::relay::RelayResult<void> put_snapshot_chunk(std::uint64_t g, const qs::relay::SealedSnapshotChunk& c) const override {
        return inner_.put_snapshot_chunk(g, c);
    }
    qs::relay::RelayResult<std::uint64_t> commit_snapshot(const qs::relay::CommitSnapshotRequest& r) const override {
        return inner_.commit_snapshot(r);
    }
    qs::relay::RelayResult<std::optional<qs::relay::RelayManifest>> fetch_snapshot_manifest() const override {
        return inner_.fetch_snapshot_manifest();
    }
    qs::relay::RelayResult<qs::relay::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t g, std::uint32_t i) const override {
        return inner_.fetch_snapshot_chunk(g, i);
    }
    qs::relay::RelayResult<std::optional<qs::relay::SealedKeyset>> fetch_keyset() const override { return inner_.fetch_keyset(); }
    qs::relay::RelayResult<std::uint64_t> put_keyset(const qs::relay::SealedKeyset& k, std::uint64_t g) const override {
        return inner_.put_keyset(k, g);
    }
    qs::relay::RelayResult<qs::relay::RelayDeviceId> register_device(std::span<const std::uint8_t> l) const override {
        return inner_.register_device(l);
    }
    qs::relay::RelayResult<std::vector<qs::relay::RelayDevice>> devices() const override { return inner_.devices(); }
    qs::relay::RelayResult<qs::relay::Removed> remove_device(const qs::relay::RelayDeviceId& d) const override { return inner_.remove_device(d); }
    qs::relay::RelayResult<void> post_event(std::span<const std::uint8_t> e) const override { return inner_.post_event(e); }
    qs::relay::RelayResult<std::vector<qs::relay::Bytes>> events() const override { return inner_.events(); }

protected:
    const qs::relay::SyncRelay& inner_;
};

// While the relay is asked for its state (the merge's check before the
// switch) and while a push is on the wire, asks whether another thread can
// take the notebook's writer meanwhile.
class WriterProbingRelay final : public Forwarding {
public:
    WriterProbingRelay(const qs::relay::SyncRelay& inner, NotebookState& notebook) : Forwarding(inner), notebook_(notebook) {}
    // Mutable because the relay's methods are const. Each call adds to a total and, if the writer
    // could be had, to its matching "free" count; equal counts mean that no call found the writer
    // held.
    mutable int state_calls = 0, state_writer_free = 0, pushes = 0, push_writer_free = 0;

    qs::relay::RelayResult<std::uint64_t> push(const qs::relay::PushRequest& r) const override {
        ++pushes;
        // The probe runs before the call is passed on, so it sees the lock as the caller left it
        // on entering the relay.
        if (writer_free()) ++push_writer_free;
        return inner_.push(r);
    }
    qs::relay::RelayResult<qs::relay::RelayState> state() const override {
        ++state_calls;
        if (writer_free()) ++state_writer_free;
        return inner_.state();
    }

private:
    // A writer held by this call's caller keeps the other thread out until
    // the whole merge ends, long after the bound; the thread is kept (and
    // joined with the relay) rather than waited for here.
    bool writer_free() const {
        // The future has to be stored: one returned by std::async blocks in its destructor until
        // its task ends. Dropped here, it would wait for a writer that this very call's caller may
        // be holding, and neither would move on.
        tries_.push_back(std::async(std::launch::async, [this] { notebook_.with_conn([](Connection&) { return true; }); }));
        return tries_.back().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    NotebookState& notebook_;
    // Destroying these waits for the helper threads, which use the notebook. The test's relay is a
    // local, so it is gone before TearDown resets the notebook.
    mutable std::vector<std::future<void>> tries_;
};

// Watches a drive's pulls against one note saved on another thread: the
// first pull lets the save start; every later one, until it sees the save
// answered, waits for it to be under way (so that the drive's next turn of
// the writer finds it waiting) and then looks whether it was answered.
class SaveWatchingRelay final : public Forwarding {
public:
    using Forwarding::Forwarding;
    std::atomic<bool> answered{false};  // set inside the save's own write
    mutable std::atomic<bool> answered_within{false};

    // The save's side: until the drive pulls (or it never will).
    bool drive_began(std::chrono::minutes bound) { return began_seen_.wait_for(bound) == std::future_status::ready; }
    // Called from the first pull and again by the test once the replacement has returned. A second
    // set_value on a promise throws, so call_once turns the later call into a no-op.
    void let_go() const { std::call_once(began_once_, [this] { began_.set_value(); }); }
    void saving() { std::call_once(saving_once_, [this] { saving_.set_value(); }); }

    qs::relay::RelayResult<qs::relay::PullResponse> pull(const qs::relay::PullRequest& r) const override {
        // The first pull must not wait for the save: the saver announces itself only after
        // let_go(), so waiting here would hold both sides until a bound ran out.
        if (pulls_++ == 0) {
            let_go();
        } else if (!answered_within.load() && saving_seen_.wait_for(std::chrono::minutes(5)) == std::future_status::ready) {
            // Say the second pull finds the save announced but not written: this stores false and
            // the next pull looks again. Once a pull reads true, later ones skip the wait. If the
            // drive kept the writer throughout, each look would read false and the flag would stay
            // so.
            answered_within.store(answered.load());
        }
        return inner_.pull(r);
    }

private:
    mutable int pulls_ = 0;
    mutable std::once_flag began_once_;
    mutable std::promise<void> began_;
    // Taken from the promise above, so it must be declared after it; the same goes for saving_ and
    // saving_seen_.
    std::future<void> began_seen_ = began_.get_future();
    std::once_flag saving_once_;
    std::promise<void> saving_;
    std::shared_future<void> saving_seen_ = saving_.get_future().share();
};

// Each test gets a notebook in its own temporary folder and an in-process relay account that
// already holds a keyset. SetUp installs no engine, so a test starts with
// install_and_write_a_note(), or with account_holds_notes() to fill the account from a second
// store.
class WholeNotebookState : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorvane-whole-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        auto opened = NotebookState::open(folder_ / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        notebook_ = std::move(opened).value();
        notebook_->session()->set(qs::backup::Session::signed_in(*qs::AccountId::parse(kAccount), "apple", std::nullopt));
        const auto entropy = *qs::Entropy32::make(counting(0x20));
        created_.emplace(qs::crypto::keyset::Keyset::create(*qs::AccountId::parse(kAccount), entropy));
        // Wraps the account key for the same device id and device key that rebind_through() hands
        // over. It comes before the encode below, so that the keyset put on the relay includes the
        // wrap.
        created_->keyset.add_device_wrap(created_->account_key, *qs::DeviceId::parse(kKeysetDevice), device_key_);
        ASSERT_TRUE(account_.put_keyset({created_->keyset.generation, created_->keyset.encode()}, 0));
    }
    void TearDown() override {
        // The notebook goes first, so that its database is no longer in use when the folder is
        // deleted. The error code keeps a failed removal from throwing.
        notebook_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A note written before sync, then an engine installed.
    void install_and_write_a_note() {
        auto written = notebook_->with_conn([&](Connection& writer) {
            return quorvane_storage::repository::upsert(
                writer, quorvane_storage::repository::Entry::make(
                            *quorvane_storage::domain::Uuid::parse("00000000-0000-4000-8000-000000000001"), "one", kNow));
        });
        ASSERT_TRUE(written);
        // The installer carries the id that engine_device() then reports, which the tests use to
        // recognise this first engine.
        IdentityInstaller installer(kFirstDevice);
        auto installed = notebook_->with_engine_slot([&](sync::EngineSlot& slot, Connection& writer) {
            return notebook_->install_on_slot(slot, writer, installer);
        });
        ASSERT_TRUE(installed);
    }
    // `count` notes written on another device and pushed to the account.
    void account_holds_notes(int count) {
        // A separate database beside the notebook's own, so nothing written here reaches the
        // notebook except through the relay, and TearDown removes it with the folder.
        auto opened = quorvane_storage::setup::open((folder_ / "other.db").string(), quorvane_storage::setup::Role::Writer);
        ASSERT_TRUE(opened);
        auto& conn = *opened;
        std::vector<quorvane_storage::repository::Entry> entries;
        for (int n = 1; n <= count; ++n)
            entries.push_back(quorvane_storage::repository::Entry::make(
                *quorvane_storage::domain::Uuid::parse(note_id(n)), "note " + std::to_string(n) + " of the account",
                kNow - std::chrono::hours(1)));
        ASSERT_TRUE(quorvane_storage::repository::upsert_many(conn, entries));
        ASSERT_TRUE(qs::store::schema::create(conn));
        auto cell = std::make_shared<qs::backup::SessionCell>();
        // The same session as the notebook's, so both stores belong to one account.
        cell->set(notebook_->session()->get());
        auto engine = qs::engine::Engine::install_with(conn, kOtherDevice, cell);
        ASSERT_TRUE(engine);
        // The notes were stored before this engine existed, so they are read back as seed records
        // and imported into it; that gives the drive below something to push.
        auto seeds = qs::migrate::seed_records_from_store(conn, kNow);
        ASSERT_TRUE(seeds);
        ASSERT_TRUE(qs::migrate::import_records(*engine, conn, *seeds, kNow));
        qs::relay::PassOptions options;
        options.label = "other";
        auto driven = qs::relay::drive_until_caught_up(*engine, conn, account_, created_->account_key, kNow, options, 16);
        // Demands a full catch-up within the 16 passes, so a test never starts from an account
        // holding only part of the notes.
        ASSERT_TRUE(driven && driven->caught_up);
    }
    std::optional<std::string> text_of(int n) {
        return notebook_->with_conn([&](Connection& conn) -> std::optional<std::string> {
            auto found = quorvane_storage::repository::fetch(conn, *quorvane_storage::domain::Uuid::parse(note_id(n)));
            // A failed lookup and a missing note both give nullopt, so comparing with the expected
            // text fails in either case.
            if (!found || !*found) return std::nullopt;
            return (*found)->text;
        });
    }
    // The installed engine's device id, or "" without one.
    std::string engine_device() {
        return notebook_
            ->with_sync_drive([](quorvane_sync::engine::Engine& engine, Connection&) {
                return engine.clock().device().text();
            })
            .value_or("");
    }
    qs::backup::merge::Rebind rebind() { return rebind_through(account_); }
    // Differs from rebind() only in the relay, which lets a test put a probe between the notebook
    // and the account.
    qs::backup::merge::Rebind rebind_through(const qs::relay::SyncRelay& relay) {
        qs::relay::PassOptions options;
        options.label = "desk";
        return qs::backup::merge::Rebind{kMergedDevice, {}, *qs::AccountId::parse(kAccount), relay,
                                         created_->account_key, *qs::DeviceId::parse(kKeysetDevice), device_key_,
                                         options};
    }

    std::filesystem::path folder_;
    std::unique_ptr<NotebookState> notebook_;
    quorvane::testing::ManualClock clock_;
    // Built from clock_, as account_ is from fake_, so these three must stay in this order.
    quorvane::testing::FakeRelay fake_{clock_.source()};
    quorvane::testing::FakeAccountRelay account_ = fake_.account(kAccount);
    std::optional<qs::crypto::keyset::Created> created_;
    qs::DeviceKey device_key_ = qs::DeviceKey::of(counting(0x40));
};

TEST_F(WholeNotebookState, a_start_over_with_nothing_to_do_keeps_the_engine_and_a_removal_drops_it) {
    install_and_write_a_note();
    // Read before both operations, so the last check covers the start-over and the removal
    // together.
    const auto before = notebook_->generation().load();
    const auto nothing = notebook_->start_backup_over();
    ASSERT_TRUE(nothing) << nothing.error().debug();
    // Having nothing to do is a success with `started` false, not an error, and the first engine
    // must still be in the slot.
    EXPECT_FALSE(nothing->started);
    EXPECT_EQ(engine_device(), kFirstDevice);

    const auto removed = notebook_->remove_notes_behind();
    ASSERT_TRUE(removed) << removed.error().debug();
    EXPECT_EQ(removed->notes, 1);
    EXPECT_EQ(engine_device(), "");
    EXPECT_GT(notebook_->generation().load(), before);
}

TEST_F(WholeNotebookState, a_merge_leaves_the_new_engine_in_the_slot_and_a_refused_one_the_old) {
    install_and_write_a_note();
    const auto merged = notebook_->merge_into_account(rebind(), {}, kNow);
    ASSERT_TRUE(merged) << merged.error().debug();
    // A merge can succeed as a call and still carry a failure, so both are checked.
    EXPECT_FALSE(merged->failure);
    EXPECT_EQ(engine_device(), kMergedDevice);

    // The merge above has already bound the notebook to this account, which is why the same target
    // is now refused.
    const auto again = notebook_->replace_with_account(rebind(), kNow, false);
    ASSERT_FALSE(again) << "this notebook already backs up to this account";
    EXPECT_EQ(engine_device(), kMergedDevice);
}

TEST_F(WholeNotebookState, a_merge_leaves_the_writer_free_while_it_checks_the_relay_and_while_it_pushes) {
    install_and_write_a_note();
    WriterProbingRelay probing(account_, *notebook_);
    const auto merged = notebook_->merge_into_account(rebind_through(probing), {}, kNow);
    ASSERT_TRUE(merged) << merged.error().debug();
    EXPECT_FALSE(merged->failure);
    EXPECT_EQ(engine_device(), kMergedDevice);
    // Without at least one call the equality below would hold as 0 == 0 and show nothing; the same
    // goes for the pushes.
    EXPECT_GE(probing.state_calls, 1);
    EXPECT_EQ(probing.state_writer_free, probing.state_calls) << "the check before the switch holds no lock";
    EXPECT_GE(probing.pushes, 1);
    EXPECT_EQ(probing.push_writer_free, probing.pushes) << "the catch-up lends the writer around its pushes";
}

TEST_F(WholeNotebookState, a_note_saved_while_a_replacement_catches_up_is_answered_between_its_passes) {
    // One op a page: the catch-up takes a pass for each note of the account.
    constexpr int kOnTheAccount = 24;
    account_holds_notes(kOnTheAccount);
    // A failed ASSERT in a helper returns only from that helper, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    SaveWatchingRelay watching(account_);
    auto through = rebind_through(watching);
    through.options.page = 1;
    // Gives 96 passes for 24 notes at one op a page, so the limit leaves ample room beyond one
    // pass per note.
    through.drive_passes = 4 * kOnTheAccount;

    // Stays empty if the saver gives up before writing, which the check at the end tells apart
    // from a save that failed.
    std::optional<bool> saved;
    std::thread saver([&] {
        if (!watching.drive_began(std::chrono::minutes(5))) return;
        // Announced before asking for the writer. Pulls wait for this signal, so giving it only
        // after the write could stall a drive that holds the writer while it pulls.
        watching.saving();
        const auto entry = quorvane_storage::repository::Entry::make(
            *quorvane_storage::domain::Uuid::parse(note_id(kOnTheAccount + 1)), "written during the catch-up", kNow);
        auto written = notebook_->write_one_way([&](sync::EngineSlot& slot, Connection& conn) -> sync::EngineResult<void> {
            if (!slot) return quorvane_support::fail(sync::SyncFailure{false, "no engine"});
            auto stored = quorvane_storage::write(
                conn,
                [&](Connection& inside) {
                    return sync::NotebookEngine(*slot).save_entry(inside, entry, entry.updatedAt);
                },
                [](quorvane_storage::StorageError e) {
                    return sync::SyncFailure{false, e.to_string()};
                });
            // Set while the save still has the writer, so the drive's next turn cannot begin
            // before the flag shows. Set after the call returned, a pull could slip in between and
            // miss it.
            if (stored) watching.answered.store(true);
            return stored;
        });
        saved = static_cast<bool>(written);
    });
    const auto replaced = notebook_->replace_with_account(through, kNow, false);
    // If the replacement ended without a pull, this releases the saver, which would otherwise wait
    // out its five minutes. The join comes before any ASSERT, since leaving the test with a
    // joinable thread ends the process; it also makes reading `saved` free of a race.
    watching.let_go();
    saver.join();

    ASSERT_TRUE(replaced) << replaced.error().debug();
    EXPECT_FALSE(replaced->drive_failure) << replaced->drive_failure->debug();
    ASSERT_TRUE(replaced->driven);
    EXPECT_TRUE(replaced->driven->caught_up);
    // Shows that the small page really split the catch-up, since a save can only be answered
    // between passes if there are several.
    EXPECT_GT(replaced->driven->passes, 2u);
    EXPECT_TRUE(replaced->state);
    EXPECT_EQ(saved, std::optional<bool>(true));
    EXPECT_TRUE(watching.answered_within.load()) << "the save waited for the whole catch-up";
    EXPECT_EQ(engine_device(), kMergedDevice);
    // The first and last of the account's notes, then number 25, whose id none of the account's 24
    // uses: the replacement brought in the account's notes and kept the one saved meanwhile.
    EXPECT_EQ(text_of(1), "note 1 of the account");
    EXPECT_EQ(text_of(kOnTheAccount), "note " + std::to_string(kOnTheAccount) + " of the account");
    EXPECT_EQ(text_of(kOnTheAccount + 1), "written during the catch-up");
}

}  // namespace
}  // namespace quorvane::state
