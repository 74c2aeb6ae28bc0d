// Every flow over the sync files beside the notebook, stopped dead at each
// of its crash points in turn. A child runs the flow with
// QUORVANE_CRASH_AT=n; then the launch repairs run twice, the first time
// stopped at their own first point, and once more to settle. After each n:
// no note or category lost (in the notebook, at the relay or in a stash
// file), the bytes of a stash this build cannot read kept somewhere, every
// marker file whole, and a further repair changing nothing.
//
// The flows that talk to the account run over the product's own set-up
// (child_account.hpp): before each run the notebook is turned on against
// the service fake in this process, its keys kept in a keychain folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <iostream>
#include <filesystem>
#include <map>
#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <set>
#include <string>

#include "app/headless.hpp"
#include "auth/key_slots.hpp"
#include "auth/owed.hpp"
#include "child_account.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/events.hpp"
#include "quorvane_support/faults.hpp"
#include "relay_records.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync/forgets.hpp"
#include "sync/join_stash.hpp"
#include "sync/move_marks.hpp"
#include "sync/reminder.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/deleting/forget_confirmed.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/hub/join_path.hpp"
#include "test_support/temp_folder.hpp"
#include "test_child.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane::testing::ServiceFake;
using quorvane::testing::write_file;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using sync::join_stash::JoinStash;

constexpr const char* kDevice = "5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
constexpr const char* kNoteA = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
constexpr const char* kNoteB = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kNoteC = "3C4D5E6F-7081-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kCategory = "2B3C4D5E-6F70-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kUnreadable = R"({"version":9,"rows":[{"type":"note","mood":"later"}]})";
constexpr int kCrashed = 137;

std::unique_ptr<state::NotebookState> open_notebook(const fs::path& data) {
    auto opened = state::NotebookState::open(data / "quorvane.db");
    if (!opened) return nullptr;
    return std::move(*opened);
}

const auth::AccountId& service_account() {
    static const auth::AccountId id = *auth::AccountId::parse(kServiceAccount);
    return id;
}

void arm() { ASSERT_TRUE(quorvane_support::faults::arm_from_environment()); }

// The flows, each as the product runs it.

// Before every run of the account's flows, unarmed: sync turned on for the
// notebook's notes, which reach the relay; the keys go to the keychain.
void turn_on_flow(const fs::path& data) {
    std::shared_ptr<state::NotebookState> notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    ChildAccount account(data, *notebook);
    ASSERT_TRUE(account.sign_in());
    account.sync().launch_memory().note_consent(std::string(kServiceAccount));
    auto answer = sync_client::enable_with(account.three(notebook), account.base());
    ASSERT_TRUE(answer) << answer.error().display();
    ASSERT_EQ(answer->outcome, "first");
    ASSERT_FALSE(answer->failure);
}

// One sync pass as the drive loop runs it; a stash waiting beside the
// engine is rebuilt when unreadable and joined before the pass itself.
void drive(ChildAccount& account, const std::shared_ptr<state::NotebookState>& notebook) {
    auto ran = sync_client::drive_checked(account.three(notebook), account.base());
    ASSERT_TRUE(ran) << ran.error().error.display();
    ASSERT_FALSE(JoinStash::beside(notebook->path()).is_pending()) << "the joined stash stayed";
}

void pass_flow(const fs::path& data) {
    std::shared_ptr<state::NotebookState> notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    ChildAccount account(data, *notebook);
    ASSERT_TRUE(account.sign_in());
    arm();
    drive(account, notebook);
}

// The next launch of a signed-in device: its repairs, then the first pass.
void relaunch_pass(const fs::path& data) {
    std::shared_ptr<state::NotebookState> notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    ChildAccount account(data, *notebook);
    ASSERT_TRUE(account.sign_in());
    arm();
    sync_client::join_path::repair_at_launch(*notebook);
    drive(account, notebook);
}

// An account the service confirmed deleted, finished on this device: the
// stash folded back into the notes, the binding and the keys forgotten.
sync_client::deleting::Confirmed forget(ChildAccount& account, const std::shared_ptr<state::NotebookState>& notebook) {
    return sync_client::deleting::forget_if_confirmed(
        account.three(notebook), [](const std::vector<std::string>&) { return std::optional<std::string>(); });
}

void forget_flow(const fs::path& data) {
    std::shared_ptr<state::NotebookState> notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    ChildAccount account(data, *notebook);
    ASSERT_TRUE(account.sign_in());
    arm();
    EXPECT_EQ(forget(account, notebook), sync_client::deleting::Confirmed::Forgotten);
}

// The next launch after it, on the session the keychain restores (none once
// the deletion ended it): the join repair, then the deletion's finishing.
void relaunch_forget(const fs::path& data) {
    std::shared_ptr<state::NotebookState> notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    ChildAccount account(data, *notebook);
    arm();
    sync_client::join_path::repair_at_launch(*notebook);
    (void)forget(account, notebook);
}

void markers_flow(const fs::path& data) {
    arm();
    const fs::path book = data / "quorvane.db";
    ASSERT_TRUE(sync::candidate::remember_minting(book, "acct", kDevice));
    ASSERT_TRUE(sync::candidate::mark_code_unsaved(book, "acct"));
    ASSERT_TRUE(sync::reminder::stamp(book, "digest", 5));
    ASSERT_TRUE(sync::move_marks::start_moving(book, {kDevice, true, std::string("acct"), std::nullopt}));
    sync::move_marks::Ledger(book, "digest").started();
    ASSERT_TRUE(sync::candidate::code_handed_back(book, "acct"));
    sync::move_marks::stop_moving(book);
}

void wipe_flow(const fs::path& data) {
    arm();
    sync::forget_turn_on_marks(data / "quorvane.db");
}

// What the next launch runs for the markers: the join repair and, for a
// wipe the journal records, the wipe's forgetting again.
void relaunch(const fs::path& data, bool wiping) {
    arm();
    auto notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    if (wiping) sync::forget_turn_on_marks(notebook->path());
    sync_client::join_path::repair_at_launch(*notebook);
}

// The application's own set-up (its launch repairs included) and one
// command, as the command runner runs them.
void app_flow(const fs::path& data, const std::string& command, const nlohmann::json& args) {
    arm();
    static dispatch::StateRegistry states;
    static dispatch::NullEventSink events;
    static dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};
    auto ready = app::set_up_headless(data, states, events, dispatcher);
    ASSERT_TRUE(ready) << ready.error();
    if (command.empty()) return;
    auto promise = std::make_shared<std::promise<dispatch::Reply>>();
    auto reply = promise->get_future();
    dispatch::guarded(dispatcher, dispatch::Call{command, dispatch::Payload::json(args.dump()), "main",
                                                 dispatch::Responder([promise](dispatch::Reply r) {
                                                     promise->set_value(std::move(r));
                                                 })});
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto answered = reply.get();
    ASSERT_TRUE(answered.ok) << command << ": " << answered.json;
}

nlohmann::json note_args(const char* id) {
    return {{"entry",
             {{"id", id}, {"text", "a note"}, {"createdAt", "2025-03-01T08:30:00.000Z"},
              {"updatedAt", "2025-03-01T08:30:00.000Z"}}}};
}

// The child's failures go to its standard error, which the parent shows.
struct FailuresToStderr : ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed())
            std::cerr << (result.file_name() ? result.file_name() : "") << ":" << result.line_number() << ": "
                      << result.message() << std::endl;
    }
};

TEST(Child, Runs) {
    const char* data = std::getenv("QUORVANE_CRASH_DATA");
    if (!data) GTEST_SKIP() << "run by the flows below";
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailuresToStderr);
    const std::string flow = std::getenv("QUORVANE_CRASH_FLOW");
    if (flow == "turn-on") turn_on_flow(data);
    if (flow == "pass") pass_flow(data);
    if (flow == "relaunch-pass") relaunch_pass(data);
    if (flow == "forget") forget_flow(data);
    if (flow == "relaunch-forget") relaunch_forget(data);
    if (flow == "markers") markers_flow(data);
    if (flow == "wipe") wipe_flow(data);
    if (flow == "relaunch") relaunch(data, false);
    if (flow == "relaunch-wipe") relaunch(data, true);
    if (flow == "app-note-a") app_flow(data, "entry_upsert", note_args(kNoteA));
    if (flow == "app-note-b") app_flow(data, "entry_upsert", note_args(kNoteB));
    if (flow == "app-wipe") app_flow(data, "data_wipe", nlohmann::json::object());
    if (flow == "app-relaunch") app_flow(data, "", nullptr);
}

// The parent's side.
struct Child {
    int status = -1;
    std::string sites;
};

// `service`: the flow talks to the account, each child on a session of its own.
Child run(const fs::path& data, const std::string& flow, std::optional<std::uint64_t> crash_at,
          ServiceFake* service = nullptr) {
    const fs::path log = data.parent_path() / "points.log";
    std::error_code ec;
    fs::remove(log, ec);
    std::vector<std::string> vars = {"QUORVANE_CRASH_DATA=" + data.string(), "QUORVANE_CRASH_FLOW=" + flow,
                                     "QUORVANE_FAULT_LOG=" + log.string()};
    if (crash_at) vars.push_back("QUORVANE_CRASH_AT=" + std::to_string(*crash_at));
    if (service)
        for (auto& v : session_variables(*service)) vars.push_back(std::move(v));
    Child c;
    c.status = quorvane::testing::run_test_in_child("Child.Runs", vars, data.parent_path() / "child.err");
    c.sites = read_file(log);
    return c;
}

bool crashed(const Child& c) { return WIFEXITED(c.status) && WEXITSTATUS(c.status) == kCrashed; }
bool finished(const Child& c) { return WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0; }

// Every file under the folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& data) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        const std::string name = fs::relative(e.path(), data).string();
        if (!e.is_regular_file() || name.rfind("quorvane.db", 0) == 0 || name.rfind("logs", 0) == 0) continue;
        files[name] = read_file(e.path());
    }
    return files;
}

std::map<std::string, std::string> sync_files(const fs::path& data) {
    auto files = snapshot(data);
    std::erase_if(files, [](const auto& file) { return file.first.rfind("sync", 0) != 0; });
    return files;
}

// Two notes and a category, agreed to be sent.
void seed_notebook(const fs::path& data) {
    auto notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    ASSERT_TRUE(notebook->with_conn([](state::Connection& c) {
        const auto at = Timestamp{} + std::chrono::hours(24 * 20000);
        return quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(kNoteA), "a", at)).has_value() &&
               quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(kNoteB), "b", at)).has_value() &&
               quorvane_storage::categories::upsert_with_order(
                   c, {*Uuid::parse(kCategory), "Work", "w", "#112233", ""}, 1)
                   .has_value();
    }));
    ASSERT_TRUE(sync::consent::grant(notebook->path()));
}

struct Flow {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::function<void(const fs::path&)> check;  // after the settle
    std::string relaunch = "relaunch";
    // When set, the flow talks to the account at this service: each run
    // starts from the seeded notebook turned on against it.
    ServiceFake* service = nullptr;
};

// Runs the flow stopped at n = 1, 2, ... until a run passes every point;
// answers every site a run stopped at.
std::set<std::string> run_flow(const Flow& flow) {
    quorvane::testing::TempFolder root;
    std::set<std::string> stopped_at;
    // A copied notebook reads as moved and keeps no engine, so each run turns
    // its own on, the relay first set back to an account that holds nothing.
    std::uint64_t empty_relay = 0;
    if (flow.service) empty_relay = flow.service->relay().save(kServiceAccount);
    std::uint64_t points = 0;
    for (std::uint64_t n = 1;; ++n) {
        if (n >= 200u) {
            ADD_FAILURE() << flow.name << ": the flow never finished";
            break;
        }
        const fs::path data = root.path() / ("run-" + std::to_string(n));
        fs::create_directories(data);
        if (flow.service) {
            EXPECT_TRUE(flow.service->relay().restore(kServiceAccount, empty_relay));
            seed_notebook(data);
            const Child on = run(data, "turn-on", std::nullopt, flow.service);
            if (!finished(on)) {
                ADD_FAILURE() << "turning sync on failed\n" << read_file(root.path() / "child.err");
                break;
            }
        }
        flow.prepare(data);
        const Child first = run(data, flow.name, n, flow.service);
        if (finished(first)) {
            points = n - 1;
            break;
        }
        if (!crashed(first)) {
            ADD_FAILURE() << flow.name << " n=" << n << " status " << first.status << "\n"
                          << read_file(root.path() / "child.err");
            break;
        }
        const std::string site = first.sites.substr(first.sites.rfind('\n', first.sites.size() - 2) + 1);
        stopped_at.insert(site.substr(0, site.find_last_not_of('\n') + 1));
        SCOPED_TRACE(flow.name + " stopped at point " + std::to_string(n) + ": " + site);
        const std::string& relaunch = flow.relaunch;
        const Child inside = run(data, relaunch, 1, flow.service);  // stopped inside its own repairs
        EXPECT_TRUE(crashed(inside) || finished(inside)) << read_file(root.path() / "child.err");
        const Child settle = run(data, relaunch, std::nullopt, flow.service);
        EXPECT_TRUE(finished(settle)) << read_file(root.path() / "child.err");
        flow.check(data);
        // The sync files' repairs are done in one launch; other owed work
        // (a provider key's deletion) may finish a launch later.
        const auto settled = sync_files(data);
        EXPECT_TRUE(finished(run(data, relaunch, std::nullopt, flow.service)))
            << read_file(root.path() / "child.err");
        EXPECT_EQ(sync_files(data), settled) << "a further repair changed sync files";
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(points, 0u) << flow.name << " passed no crash point";
    std::cout << "[ points   ] " << flow.name << ": stopped at each of " << points << " crash points\n";
    return stopped_at;
}

// Every id the notebook holds, notes and categories.
std::set<std::string> in_notebook(const fs::path& data) {
    std::set<std::string> ids;
    auto notebook = open_notebook(data);
    if (!notebook) return ids;
    auto entries = notebook->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    if (entries)
        for (const auto& e : *entries) ids.insert(e.id.text());
    auto categories = notebook->with_conn([](state::Connection& c) { return quorvane_storage::categories::all(c); });
    if (categories)
        for (const auto& c : *categories) ids.insert(c.id.text());
    return ids;
}

// Every record the account holds alive at the relay, opened with the
// account key the keychain folder keeps.
std::set<std::string> at_relay(ServiceFake& service, const fs::path& data) {
    FolderStore store(data / "keychain");
    auto key = auth::load_account_key(store, service_account());
    if (!key || !*key) {
        ADD_FAILURE() << "the keychain keeps no account key";
        return {};
    }
    return records_at_relay(service, kServiceAccount, **key);
}

void expect_everywhere(const std::set<std::string>& ids, std::initializer_list<const char*> wanted, const char* where) {
    for (const char* id : wanted) EXPECT_TRUE(ids.contains(id)) << id << " is not " << where;
}

bool engine_installed(const fs::path& data) {
    auto notebook = open_notebook(data);
    return notebook && notebook->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) {
        return slot.has_value();
    });
}

void expect_stopped_at(const std::set<std::string>& stopped_at, std::initializer_list<const char*> sites) {
    for (const char* site : sites) {
        EXPECT_TRUE(std::any_of(stopped_at.begin(), stopped_at.end(),
                                [&](const std::string& s) { return s.find(site) != std::string::npos; }))
            << "no run stopped at " << site;
    }
}

// A stash written as a join leaves it, holding a note only it has.
void stash_note_c(const fs::path& data) {
    const auto at = Timestamp{} + std::chrono::hours(24 * 20001);
    const sync::join_stash::Rows stashed{
        sync::join_stash::Rows::value_type{Entry::make(*Uuid::parse(kNoteC), "c", at), {}, {}}};
    ASSERT_TRUE(JoinStash::beside(data / "quorvane.db").save(stashed));
}

TEST(SyncFilesCrash, APassJoiningTheWaitingStashLosesNoRow) {
    ServiceFake service;
    ASSERT_TRUE(service.listening());
    const auto stopped_at = run_flow({"pass", stash_note_c,
                                      [&service](const fs::path& data) {
                                          EXPECT_FALSE(JoinStash::beside(data / "quorvane.db").is_pending());
                                          expect_everywhere(in_notebook(data), {kNoteA, kNoteB, kNoteC, kCategory},
                                                            "in the notebook");
                                          expect_everywhere(at_relay(service, data),
                                                            {kNoteA, kNoteB, kNoteC, kCategory}, "at the relay");
                                          EXPECT_TRUE(engine_installed(data));
                                      },
                                      "relaunch-pass", &service});
    expect_stopped_at(stopped_at, {"relay.send", "relay.answered", "storage.commit", "join_stash.unlink"});
}

// A stash this build cannot read waits beside the engine: the pass keeps
// its bytes as a copy, rebuilds the stash from the notebook and joins it.
TEST(SyncFilesCrash, AnUnreadableStashRebuiltByThePassLosesNothing) {
    ServiceFake service;
    ASSERT_TRUE(service.listening());
    const auto stopped_at = run_flow({"pass",
              [](const fs::path& data) {
                  fs::create_directories(data / "sync-join");
                  write_file(data / "sync-join" / "join-stash.json", kUnreadable);
              },
              [&service](const fs::path& data) {
                  EXPECT_FALSE(JoinStash::beside(data / "quorvane.db").is_pending());
                  expect_everywhere(in_notebook(data), {kNoteA, kNoteB, kCategory}, "in the notebook");
                  expect_everywhere(at_relay(service, data), {kNoteA, kNoteB, kCategory}, "at the relay");
                  // The unreadable stash's bytes survive, in the stash or in a copy.
                  bool kept = false;
                  for (const auto& [name, bytes] : snapshot(data)) kept = kept || bytes == kUnreadable;
                  EXPECT_TRUE(kept) << "the bytes of the unreadable stash are gone";
              },
              "relaunch-pass", &service});
    // The copy of the unreadable bytes and the rebuilt stash are each written whole.
    expect_stopped_at(stopped_at, {"durable.replace_whole", "join_stash.write", "join_stash.unlink", "relay.answered"});
}

TEST(SyncFilesCrash, ForgettingADeletedAccountLosesNoStashedRow) {
    ServiceFake service;
    ASSERT_TRUE(service.listening());
    const auto stopped_at = run_flow({"forget",
              [](const fs::path& data) {
                  stash_note_c(data);
                  auto owed = auth::Owed::beside(data / "quorvane.db");
                  ASSERT_TRUE(owed->update([](auth::OwedParts& p) {
                      p.deleted_account = auth::DeletedAccount{kServiceAccount, auth::DeleteState::Confirmed};
                  }));
              },
              [](const fs::path& data) {
                  expect_everywhere(in_notebook(data), {kNoteA, kNoteB, kNoteC, kCategory}, "in the notebook");
                  EXPECT_FALSE(engine_installed(data)) << "the binding outlived the deletion";
                  for (const auto& [name, bytes] : sync_files(data))
                      EXPECT_EQ(name.find("join-stash"), std::string::npos) << name << " outlived the forgetting";
                  FolderStore store(data / "keychain");
                  auto key = auth::load_account_key(store, service_account());
                  ASSERT_TRUE(key);
                  EXPECT_FALSE(*key) << "the account key outlived the deletion";
                  EXPECT_EQ(auth::Owed::beside(data / "quorvane.db")->read().deleted_account, std::nullopt);
              },
              "relaunch-forget", &service});
    expect_stopped_at(stopped_at, {"storage.commit", "join_stash.unlink", "forget.folded", "forget.keys"});
}

TEST(SyncFilesCrash, MarkerFilesAreNeverTorn) {
    run_flow({"markers", [](const fs::path&) {},
              [](const fs::path& data) {
                  for (const char* name : {"sync-candidate", "sync-code-unsaved"}) {
                      if (!fs::exists(data / name)) continue;
                      EXPECT_TRUE(sync::candidate::entry(data / "quorvane.db", "acct")) << name;
                  }
                  if (fs::exists(data / "sync-candidate")) {
                      EXPECT_TRUE(sync::candidate::parse(read_file(data / "sync-candidate")));
                  }
                  if (fs::exists(data / "sync-code-reminders")) {
                      EXPECT_TRUE(sync::reminder::parse(read_file(data / "sync-code-reminders")));
                  }
                  if (fs::exists(data / "sync-move-marks")) {
                      EXPECT_TRUE(sync::move_marks::parse(read_file(data / "sync-move-marks")));
                  }
                  for (const auto& e : fs::directory_iterator(data))
                      EXPECT_EQ(e.path().filename().string().find(".damaged-"), std::string::npos);
              }});
}

TEST(SyncFilesCrash, AWipeInterruptedAnywhereIsFinishedByTheNextLaunch) {
    run_flow({"wipe",
              [](const fs::path& data) {
                  for (const char* name : {"sync-candidate", "sync-code-unsaved", "sync-code-reminders",
                                           "sync-move-marks", "sync-direct-writes-owed"})
                      write_file(data / name, "x");
                  fs::create_directories(data / "sync-join");
                  for (const char* name : {"join-stash.json", "join-stash.unreadable-0.json", "join-stash.aside.D.json"})
                      write_file(data / "sync-join" / name, "x");
              },
              [](const fs::path& data) {
                  for (const auto& [name, bytes] : snapshot(data)) {
                      if (name != "sync-join/CACHEDIR.TAG") ADD_FAILURE() << name << " outlived the wipe";
                  }
              },
              "relaunch-wipe"});
}

std::size_t notes_in(const fs::path& data) {
    auto notebook = open_notebook(data);
    if (!notebook) return 0;
    auto entries = notebook->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    return entries ? entries->size() : 0;
}

// The whole emptying as the product runs it, stopped anywhere: the next
// launch either keeps everything (nothing was emptied) or finishes it (the
// notebook was), and the turn-on and move markers go only with the notes.
TEST(SyncFilesCrash, AnEmptyingStoppedAnywhereKeepsAllOrFinishesAtTheNextLaunch) {
    run_flow({"app-wipe",
              [](const fs::path& data) {
                  for (const char* step : {"app-note-a", "app-note-b"}) {
                      ASSERT_TRUE(finished(run(data, step, std::nullopt))) << step;
                  }
                  for (const char* name : {"sync-candidate", "sync-code-unsaved"}) write_file(data / name, "x");
                  // The launch reads the move marks and keeps a damaged file aside,
                  // so they are written as the product writes them.
                  write_file(data / "sync-move-marks",
                             R"({"answered":[],"lastSignedIn":null,"moving":null,"mergeBackMinted":[],"ledger":{}})");
              },
              [](const fs::path& data) {
                  const std::size_t notes = notes_in(data);
                  const bool markers = fs::exists(data / "sync-candidate") || fs::exists(data / "sync-code-unsaved") ||
                                       fs::exists(data / "sync-move-marks");
                  if (notes == 0) {
                      EXPECT_FALSE(markers) << "the notebook was emptied and its markers stayed";
                  } else {
                      EXPECT_EQ(notes, 2u);
                      for (const char* name : {"sync-candidate", "sync-code-unsaved", "sync-move-marks"})
                          EXPECT_TRUE(fs::exists(data / name)) << name << " went while the notes stayed";
                  }
              },
              "app-relaunch"});
}

}  // namespace
}  // namespace quorvane::sync_crash
