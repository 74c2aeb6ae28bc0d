// Deleting the account and settling an owed cut-off, each stopped dead at
// every crash point in turn: a child runs the step with QUORVANE_CRASH_AT=n,
// then the launch's finishing runs twice (the first time stopped at its own
// first point) and once more to settle. After each n every note is kept, a
// deletion the service confirmed is finished (its recordings gone first),
// and an owed cut-off is either still listed or wholly forgotten.
//
// The keychain outlives each child as in the product (folder_store.hpp).
// The service is the fake, inside the deleting child.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/account/binding.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/session_marks.hpp"
#include "auth_routes.hpp"
#include "dispatch/events.hpp"
#include "folder_store.hpp"
#include "quorvane_support/faults.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/app.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/cut_off/cut_off.hpp"
#include "sync_client/deleting/deleting.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "test_child.hpp"
#include "test_support/temp_folder.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;

constexpr const char* kAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";  // the service fake's account
constexpr const char* kDevice = "5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
constexpr const char* kNote = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
constexpr const char* kRecording = "3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B";
constexpr int kCrashed = 137;

const auth::AccountId& account() {
    static const auth::AccountId id = *auth::AccountId::parse(kAccount);
    return id;
}
const auth::AccountKey& account_key() {
    static const auth::AccountKey key = *auth::AccountKey::from_bytes(std::vector<std::uint8_t>(32, 7));
    return key;
}
fs::path notebook_file(const fs::path& data) { return data / "quorvane.db"; }
fs::path recording(const fs::path& data) { return data / "voice-spool" / (std::string(kRecording) + ".pcm"); }

// The states the program registers, over the data folder; the account
// state talks to `base` (none: no service).
struct World {
    // Members are built in this order, and app takes platform, registry and events, so those three
    // must stay declared above it.
    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry registry;
    dispatch::RecordingEventSink events;
    std::shared_ptr<shell::AppHandle> app =
        std::make_shared<shell::AppHandle>(platform, registry, events, std::vector<std::string>{});
    std::shared_ptr<auth::AuthState> auth;
    std::shared_ptr<state::NotebookState> notebook;
    std::shared_ptr<sync_client::SyncState> sync = std::make_shared<sync_client::SyncState>();

    explicit World(const fs::path& data, const std::string& base = "http://127.0.0.1:9") {
        // A notebook that fails to open leaves the pointer null; prepare() asserts on it, while
        // this constructor goes on without it.
        auto opened = state::NotebookState::open(notebook_file(data));
        if (opened) notebook = std::move(*opened);
        auth::AuthSources sources{auth::AuthApi(auth::Endpoint{base, "linux"}),
                                  std::make_unique<FolderStore>(data / "keychain"),
                                  auth::Owed::beside(notebook_file(data))};
        auth = std::make_shared<auth::AuthState>(std::move(sources));
        // The notebook's session cell and the sync cache are attached before ensure_restored(), so
        // that a session read from the keychain finds both in place.
        if (notebook) auth->install_session_cell(notebook->session());
        auth->adopt_sync_cache(sync->keys().account_cache());
        auth->ensure_restored();
        registry.manage(notebook);
        registry.manage(sync);
        registry.manage(auth);
        registry.manage(std::make_shared<voice_spool::VoiceSpool>(data / "voice-spool"));
        registry.manage(app);
    }
};

// The notebook synced to the account: an engine, the binding, one note, the
// account's key in the keychain and one recording waiting.
void prepare(const fs::path& data) {
    // This world lives just for the function, so the child that follows opens the files through a
    // World of its own.
    World world(data);
    ASSERT_TRUE(world.notebook);
    auto& notebook = *world.notebook;
    state::IdentityInstaller installer(kDevice);
    ASSERT_TRUE(notebook.with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& w) { return notebook.install_on_slot(slot, w, installer); }));
    notebook.with_conn([&](state::Connection& conn) {
        const auto at = quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000));
        const auto session = quorvane_sync::backup::Session::signed_in(account(), "google", std::nullopt);
        ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
        ASSERT_TRUE(quorvane_sync::backup::bind(conn, session, quorvane_sync::backup::BoundBy::Enrolled, at));
        ASSERT_TRUE(conn.execute_batch("COMMIT"));
        ASSERT_TRUE(quorvane_storage::repository::upsert(
            conn, quorvane_storage::repository::Entry::make(*quorvane_storage::domain::Uuid::parse(kNote), "kept", at)));
    });
    ASSERT_TRUE(auth::store_account_key(world.auth->keychain(), account(), account_key()));
    fs::create_directories(recording(data).parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the function returns.
    std::ofstream(recording(data)) << "pcm";
}

// The deletion as "account_delete" runs it, signed in against the fake; the
// points count from the press on.
void delete_flow(const fs::path& data) {
    // Declared before the world, so the service outlives the states that talk to it.
    quorvane::testing::ServiceFake service;
    World world(data, service.base());
    const auto pair = service.auth().issue();
    // The fake's issued tokens are put into a login answer for the same account that prepare()
    // bound and stored a key for, so the deletion meets a notebook already synced to it.
    const auth::LoginOutcome signed_in{auth::LoginOutcome::Session{auth::SessionResponse{
        auth::TokenPair{pair.access_token, pair.refresh_token, pair.session_id, 3600, kAccount}, "ada@example.com",
        "google"}}};
    ASSERT_TRUE(world.auth->route(signed_in, {auth::Proof::Identity{"google", "id-token", std::nullopt}}));
    // Arming after the sign-in keeps its own writes out of the count, so n = 1 is the first point
    // of the deletion.
    ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    auto deleted = sync_client::deleting::account_delete(world.registry);
    ASSERT_TRUE(deleted) << deleted.error().display();
}

// A cut-off learnt at a renewal, then settled while signed out.
void cut_off_flow(const fs::path& data) {
    World world(data);
    ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    sync_client::cut_off::settle_on_a_thread(world.registry, world.events);
}

// The next launch: an "asking" deletion reads as unknown (the emptying
// repair's step), then the deletion thread's work and the cut-off settle.
void relaunch(const fs::path& data) {
    World world(data);
    ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    // A run stopped while the request was out leaves Asking in the journal, which does not tell
    // whether the service got it, so it is turned into Unknown before the finishing step runs.
    const auto parts = world.auth->owed().read();
    if (parts.deleted_account && parts.deleted_account->state == auth::DeleteState::Asking)
        (void)auth::deleting::mark(world.auth->owed(), parts.deleted_account->id, auth::DeleteState::Unknown);
    sync_client::deleting::forget_and_tell(world.registry);
    sync_client::cut_off::settle_on_a_thread(world.registry, world.events);
}

TEST(Child, Runs) {
    const char* data = std::getenv("QUORVANE_CRASH_DATA");
    if (!data) GTEST_SKIP() << "run by the runs below";
    // run() sets this variable together with the data folder, and std::string must not be given a
    // null pointer.
    const std::string flow = std::getenv("QUORVANE_CRASH_FLOW");
    // The names must match Flow::name and the "relaunch" passed to run(). A name matching none
    // would do nothing and finish at n = 1, leaving points at 0, which run_flow() reports.
    if (flow == "delete") delete_flow(data);
    if (flow == "cut-off") cut_off_flow(data);
    if (flow == "relaunch") relaunch(data);
}

struct Child {
    int status = -1;
    std::string sites;
};

Child run(const fs::path& data, const std::string& flow, std::optional<std::uint64_t> crash_at) {
    const fs::path log = data.parent_path() / "points.log";
    std::error_code ec;
    // The log is shared by the runs of one flow, so it is removed first and sites holds this run
    // alone.
    fs::remove(log, ec);
    std::vector<std::string> vars = {"QUORVANE_CRASH_DATA=" + data.string(), "QUORVANE_CRASH_FLOW=" + flow,
                                     "QUORVANE_FAULT_LOG=" + log.string()};
    if (crash_at) vars.push_back("QUORVANE_CRASH_AT=" + std::to_string(*crash_at));
    Child c;
    c.status = quorvane::testing::run_test_in_child("Child.Runs", vars, data.parent_path() / "child.err");
    c.sites = read_file(log);
    return c;
}

bool crashed(const Child& c) { return WIFEXITED(c.status) && WEXITSTATUS(c.status) == kCrashed; }
bool finished(const Child& c) { return WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0; }

// What the folder holds of the account, read without a session.
struct Held {
    auth::OwedParts journal;
    std::size_t notes = 0;
    bool key = false;
    bool engine = false;
    bool recording = false;
};

// Opens a world in the test's own process and reads the state back; called between child runs, it
// shows where one stopped and what the next launch made of it.
Held held(const fs::path& data) {
    World world(data);
    Held h;
    h.journal = world.auth->owed().read();
    auto all = world.notebook->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    // A failed read gives 0 notes, which the checks for exactly 1 turn into a failure.
    h.notes = all ? all->size() : 0;
    auto loaded = auth::load_account_key(world.auth->keychain(), account());
    // A load that fails counts as key held, so false means the keychain answered and had none.
    h.key = !loaded || loaded->has_value();
    h.engine = world.notebook->with_engine_slot(
        [](sync::EngineSlot& slot, state::Connection&) { return slot.has_value(); });
    h.recording = fs::exists(recording(data));
    return h;
}

// One scenario: name picks the child's branch in Child.Runs, prepare fills a fresh folder, and
// check gets the state right after the stop and the state after the relaunches.
struct Flow {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::function<void(const Held& stopped, const Held& settled)> check;
};

// Runs the flow stopped at n = 1, 2, ... until a run passes every point.
void run_flow(const Flow& flow) {
    // Each n goes through prepare, the stopped run, held(), a relaunch stopped at its first point,
    // a full relaunch, held() and check, then one more full relaunch that must change neither
    // journal nor key.
    quorvane::testing::TempFolder root;
    std::uint64_t points = 0;
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 200u) << flow.name << ": the flow never finished";
        const fs::path data = root.path() / ("run-" + std::to_string(n));
        fs::create_directories(data);
        flow.prepare(data);
        const Child first = run(data, flow.name, n);
        // A finished run passed fewer than n points: if the flow has 4, n = 5 finishes and points
        // is 4. That run is not checked, since nothing was interrupted.
        if (finished(first)) {
            points = n - 1;
            break;
        }
        ASSERT_TRUE(crashed(first)) << flow.name << " n=" << n << " status " << first.status << "\n"
                                    << read_file(root.path() / "child.err");
        // Keeps the log's last line: the search starts before the final line end, and when there
        // is no earlier one npos + 1 wraps to 0 and the whole log is taken.
        SCOPED_TRACE(flow.name + " stopped at point " + std::to_string(n) + ": " +
                     first.sites.substr(first.sites.rfind('\n', first.sites.size() - 2) + 1));
        const Held stopped = held(data);
        const Child inside = run(data, "relaunch", 1);
        ASSERT_TRUE(crashed(inside) || finished(inside)) << read_file(root.path() / "child.err");
        ASSERT_TRUE(finished(run(data, "relaunch", std::nullopt))) << read_file(root.path() / "child.err");
        const Held settled = held(data);
        flow.check(stopped, settled);
        ASSERT_TRUE(finished(run(data, "relaunch", std::nullopt)));
        const Held again = held(data);
        EXPECT_EQ(again.journal, settled.journal) << "a further launch changed the journal";
        EXPECT_EQ(again.key, settled.key);
    }
    // Fails a flow whose points were not reached, which would otherwise pass without a single
    // stop.
    EXPECT_GT(points, 2u) << flow.name;
    std::cout << "[ points   ] " << flow.name << ": stopped at each of " << points << " crash points\n";
}

// Both states come after the service's yes; Asking and Unknown do not count, nor does a journal
// with no deletion entry.
bool confirmed(const auth::OwedParts& journal) {
    return journal.deleted_account && (journal.deleted_account->state == auth::DeleteState::Confirmed ||
                                       journal.deleted_account->state == auth::DeleteState::RecordingsGone);
}

TEST(LeavingCrash, AConfirmedDeletionIsFinishedByTheNextLaunchRecordingsFirstEveryNoteKept) {
    // Set once a run stops with the deletion confirmed and the key still stored, the window where
    // the next launch has work to finish; the last check makes sure it was hit.
    bool between = false;
    run_flow({"delete", prepare, [&between](const Held& stopped, const Held& settled) {
                  between = between || (confirmed(stopped.journal) && stopped.key);
                  // Where it stopped: recordings only after the confirmation,
                  // the keys only after the recordings.
                  if (!stopped.recording) {
                      // The second half covers a stop after the journal entry was cleared: the
                      // deletion no longer reads as confirmed, but then the key must be gone too.
                      EXPECT_TRUE(confirmed(stopped.journal) || !stopped.key)
                          << "the recordings went before the service confirmed";
                  }
                  if (!stopped.key) {
                      EXPECT_FALSE(stopped.recording) << "the keys went before the recordings";
                  }
                  // After the next launch: finished, or never confirmed.
                  EXPECT_EQ(settled.notes, 1u);
                  EXPECT_FALSE(confirmed(settled.journal)) << "a confirmed deletion outlived the next launch";
                  // The key decides which end is expected. If it is gone, the recording, the
                  // engine and the journal entry must be gone with it; if it is still there, the
                  // account was kept and the recording must have stayed.
                  if (!settled.key) {
                      EXPECT_FALSE(settled.recording);
                      EXPECT_FALSE(settled.engine);
                      EXPECT_EQ(settled.journal.deleted_account, std::nullopt);
                  } else {
                      EXPECT_TRUE(settled.recording) << "recordings removed, the account kept";
                  }
              }});
    EXPECT_TRUE(between) << "no run stopped between the confirmation and the forgetting";
}

TEST(LeavingCrash, AnOwedCutOffIsSettledOrStillListedNeverHalfForgotten) {
    bool midway = false;
    run_flow({"cut-off",
              [](const fs::path& data) {
                  prepare(data);
                  // The debt is written straight to the journal beside the notebook, after the
                  // world of prepare() has ended, so the child finds it at its start.
                  auto owed = auth::Owed::beside(notebook_file(data));
                  ASSERT_TRUE(auth::owe_for_a_cut_off(*owed, kAccount));
                  // A second entry that is no account id; the settling must clear it as well,
                  // since the list is expected empty at the end.
                  ASSERT_TRUE(owed->update([](auth::OwedParts& p) { p.cut_off_forgets.push_back("not-an-account"); }));
              },
              [&midway](const Held& stopped, const Held& settled) {
                  const auto& listed = stopped.journal.cut_off_forgets;
                  const bool owed = std::find(listed.begin(), listed.end(), kAccount) != listed.end();
                  midway = midway || (owed && !stopped.engine);
                  // Checks the order of the steps: the entry is the last thing to go, so a stop at
                  // any point before that leaves it for the next launch.
                  if (!owed) {
                      EXPECT_FALSE(stopped.key) << "the entry went before the keys did";
                      EXPECT_FALSE(stopped.engine) << "the entry went before the binding did";
                  }
                  EXPECT_TRUE(settled.journal.cut_off_forgets.empty());
                  EXPECT_FALSE(settled.key);
                  EXPECT_FALSE(settled.engine);
                  EXPECT_EQ(settled.notes, 1u);
                  EXPECT_TRUE(settled.recording) << "a cut-off removes no recording";
              }});
    EXPECT_TRUE(midway) << "no run stopped with the binding forgotten and the entry still owed";
}

}  // namespace
}  // namespace quorvane::sync_crash
