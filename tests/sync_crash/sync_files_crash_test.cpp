// Every flow over the sync files beside the notebook, stopped dead at each
// of its crash points in turn. A child runs the flow with
// QUORVANE_CRASH_AT=n; then the launch repairs run twice, the first time
// stopped at their own first point, and once more to settle. After each n:
// no note or category lost (in the notebook or in a stash file), the bytes
// of a stash this build cannot read kept somewhere, every marker file whole,
// and a further repair changing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <future>
#include <iostream>
#include <filesystem>
#include <map>
#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <string>

#include "app/headless.hpp"
#include "fake_relay.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/events.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/backup_binding.hpp"
#include "quorvane_sync/backup_session.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/forgets.hpp"
#include "sync/join_stash.hpp"
#include "sync/move_marks.hpp"
#include "sync/reminder.hpp"
#include "sync_client/cycle.hpp"
#include "sync_client/join_path.hpp"
#include "test_support/temp_folder.hpp"
#include "test_child.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane::testing::write_file;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using sync::join_stash::JoinStash;

constexpr const char* kDevice = "5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
constexpr const char* kNoteA = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
constexpr const char* kNoteB = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kNoteC = "3C4D5E6F-7081-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kAccount = "6F1C2B3A-0000-4000-8000-0000000000E7";
constexpr const char* kCategory = "2B3C4D5E-6F70-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kUnreadable = R"({"version":9,"rows":[{"type":"note","mood":"later"}]})";
constexpr int kCrashed = 137;

// The child's side: only with the parent's variables set.
const char* child_data() { return std::getenv("QUORVANE_CRASH_DATA"); }

std::unique_ptr<state::NotebookState> open_notebook(const fs::path& data) {
    auto opened = state::NotebookState::open(data / "quorvane.db");
    if (!opened) return nullptr;
    return std::move(*opened);
}

Timestamp now() { return quorvane_storage::domain::to_timestamp(std::chrono::system_clock::now()); }

sync::join_stash::RowsOf rows_of(state::NotebookState& notebook) {
    return [&notebook]() -> quorvane_support::Result<sync::join_stash::Rows, std::string> {
        auto rows = notebook.with_conn([](state::Connection& c) { return sync_client::join_path::rows(c, now()); });
        if (!rows) return quorvane_support::fail(rows.error().display());
        return std::move(*rows);
    };
}

// The flows, each as the product runs it.
void stash_flow(const fs::path& data) {
    auto notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    const JoinStash stash = JoinStash::beside(notebook->path());
    ASSERT_TRUE(stash.set_aside_and_rebuild(rows_of(*notebook)));
    ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) { return stash.holding(c, now()).has_value(); }));
    ASSERT_TRUE(stash.drop_entry(kNoteA));
}

void markers_flow(const fs::path& data) {
    const fs::path book = data / "quorvane.db";
    ASSERT_TRUE(sync::candidate::remember_minting(book, "acct", kDevice));
    ASSERT_TRUE(sync::candidate::mark_code_unsaved(book, "acct"));
    ASSERT_TRUE(sync::reminder::stamp(book, "digest", 5));
    ASSERT_TRUE(sync::move_marks::start_moving(book, {kDevice, true, std::string("acct"), std::nullopt}));
    sync::move_marks::Ledger(book, "digest").started();
    ASSERT_TRUE(sync::candidate::code_handed_back(book, "acct"));
    sync::move_marks::stop_moving(book);
}

// An account deleted at the service: the stash folded back into the notes
// and the binding forgotten; the next launch asks again.
void forget_flow(const fs::path& data) {
    auto notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    auto forgot = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
        return sync_client::join_path::forget_folding(*notebook, slot, conn, kAccount, now());
    });
    ASSERT_TRUE(forgot) << forgot.error().display();
}

// A sync pass finding the stash waiting beside an installed engine: it
// joins the stash into an empty account on an in-memory relay before the
// pass itself. The next launch leaves the stash for a later pass.
void pass_flow(const fs::path& data) {
    auto notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    const auto account = *quorvane_sync::AccountId::parse(kAccount);
    notebook->session()->set(quorvane_sync::backup::Session::signed_in(account, "apple", std::nullopt));
    quorvane::testing::ManualClock clock;
    quorvane::testing::FakeRelay relay(clock.source());
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(7);
    const auto key = quorvane_sync::AccountKey::of(bytes);
    auto sync = std::make_shared<sync_client::SyncState>();
    const sync_client::PassRun pass = [](quorvane_sync::engine::Engine&, quorvane_storage::Connection&,
                                         const quorvane_sync::relay::SyncRelay&, const quorvane_sync::AccountKey&,
                                         const std::string&, Timestamp) {
        return quorvane_sync::relay::DriveResult<quorvane_sync::relay::SyncOutcome>(
            quorvane_sync::relay::SyncOutcome{});
    };
    auto ran = sync_client::cycle(*sync, *notebook, relay.account(kAccount), account, key, "desk", now(), pass);
    ASSERT_TRUE(ran) << ran.error().error.display();
    ASSERT_FALSE(JoinStash::beside(notebook->path()).waits()) << "the joined stash stayed";
}

void wipe_flow(const fs::path& data) { sync::forget_turn_on_marks(data / "quorvane.db"); }

// What the next launch runs: the join repair and, for a wipe the journal
// records, the wipe's forgetting again; a waiting stash is rebuilt by the
// next sync pass.
void relaunch(const fs::path& data, bool wiping) {
    auto notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    if (wiping) sync::forget_turn_on_marks(notebook->path());
    sync_client::join_path::repair_at_launch(*notebook);
    const JoinStash stash = JoinStash::beside(notebook->path());
    if (stash.is_pending()) {
        ASSERT_TRUE(stash.set_aside_and_rebuild(rows_of(*notebook)));
    }
}

// The application's own set-up (its launch repairs included) and one
// command, as the command runner runs them.
void app_flow(const fs::path& data, const std::string& command, const nlohmann::json& args) {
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

TEST(Child, Runs) {
    const char* data = child_data();
    if (!data) GTEST_SKIP() << "run by the flows below";
    ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    const std::string flow = std::getenv("QUORVANE_CRASH_FLOW");
    if (flow == "stash") stash_flow(data);
    if (flow == "markers") markers_flow(data);
    if (flow == "wipe") wipe_flow(data);
    if (flow == "forget") forget_flow(data);
    if (flow == "pass") pass_flow(data);
    if (flow == "relaunch-forget") {
        relaunch(data, false);
        forget_flow(data);
    }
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

Child run(const fs::path& data, const std::string& flow, std::optional<std::uint64_t> crash_at) {
    const fs::path log = data.parent_path() / "points.log";
    std::error_code ec;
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

void seed_notebook(const fs::path& data) {
    auto notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    state::IdentityInstaller installer(kDevice);
    ASSERT_TRUE(notebook->with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& w) { return notebook->install_on_slot(slot, w, installer); }));
    ASSERT_TRUE(notebook->with_conn([](state::Connection& c) {
        const auto at = Timestamp{} + std::chrono::hours(24 * 20000);
        return quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(kNoteA), "a", at)).has_value() &&
               quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(kNoteB), "b", at)).has_value() &&
               quorvane_storage::categories::upsert_with_order(
                   c, {*Uuid::parse(kCategory), "Work", "w", "#112233", ""}, 1)
                   .has_value();
    }));
}

struct Flow {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::function<void(const fs::path&)> check;  // after the settle
    std::string relaunch = "relaunch";
};

// Runs the flow stopped at n = 1, 2, ... until a run passes every point.
void run_flow(const Flow& flow) {
    quorvane::testing::TempFolder root;
    std::uint64_t points = 0;
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 200u) << flow.name << ": the flow never finished";
        const fs::path data = root.path() / ("run-" + std::to_string(n));
        fs::create_directories(data);
        flow.prepare(data);
        const Child first = run(data, flow.name, n);
        if (finished(first)) {
            points = n - 1;
            break;
        }
        ASSERT_TRUE(crashed(first)) << flow.name << " n=" << n << " status " << first.status << "\n"
                                    << read_file(root.path() / "child.err");
        const std::string& relaunch = flow.relaunch;
        const Child inside = run(data, relaunch, 1);  // stopped inside its own repairs
        ASSERT_TRUE(crashed(inside) || finished(inside)) << flow.name << " n=" << n;
        ASSERT_TRUE(finished(run(data, relaunch, std::nullopt))) << flow.name << " n=" << n;
        SCOPED_TRACE(flow.name + " stopped at point " + std::to_string(n) + ": " +
                     first.sites.substr(first.sites.rfind('\n', first.sites.size() - 2) + 1));
        flow.check(data);
        // The sync files' repairs are done in one launch; other owed work
        // (a provider key's deletion) may finish a launch later.
        const auto settled = sync_files(data);
        ASSERT_TRUE(finished(run(data, relaunch, std::nullopt)));
        EXPECT_EQ(sync_files(data), settled) << "a further repair changed sync files";
    }
    EXPECT_GT(points, 0u) << flow.name << " passed no crash point";
    std::cout << "[ points   ] " << flow.name << ": stopped at each of " << points << " crash points\n";
}

void expect_rows_kept(const fs::path& data) {
    auto notebook = open_notebook(data);
    ASSERT_TRUE(notebook);
    auto entries = notebook->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);
    auto stash = JoinStash::beside(notebook->path()).load();
    ASSERT_TRUE(stash) << stash.error().text();
    ASSERT_TRUE(*stash);
    std::vector<std::string> ids;
    for (const auto& r : **stash) {
        if (const auto* e = std::get_if<Entry>(&r.body)) ids.push_back(e->id.text());
        if (const auto* c = std::get_if<quorvane_sync::migrate::CategoryBody>(&r.body)) ids.push_back(c->category.id.text());
    }
    for (const char* id : {kNoteB, kCategory}) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    // The unreadable stash's bytes survive, in the stash or in a copy.
    bool kept = false;
    for (const auto& [name, bytes] : snapshot(data)) kept = kept || bytes == kUnreadable;
    EXPECT_TRUE(kept);
}

TEST(SyncFilesCrash, AnUnreadableStashRebuiltAndARowDroppedLoseNothing) {
    run_flow({"stash",
              [](const fs::path& data) {
                  seed_notebook(data);
                  fs::create_directories(data / "sync-join");
                  write_file(data / "sync-join" / "join-stash.json", kUnreadable);
              },
              expect_rows_kept});
}

// Every row the notebook or a readable stash holds, by id.
std::vector<std::string> rows_anywhere(const fs::path& data) {
    std::vector<std::string> ids;
    auto notebook = open_notebook(data);
    if (!notebook) return ids;
    auto entries = notebook->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    if (entries)
        for (const auto& e : *entries) ids.push_back(e.id.text());
    auto categories = notebook->with_conn([](state::Connection& c) { return quorvane_storage::categories::all(c); });
    if (categories)
        for (const auto& c : *categories) ids.push_back(c.id.text());
    auto stash = JoinStash::beside(notebook->path()).load();
    if (stash && *stash) {
        for (const auto& r : **stash) {
            if (const auto* e = std::get_if<Entry>(&r.body)) ids.push_back(e->id.text());
        }
    }
    return ids;
}

TEST(SyncFilesCrash, ForgettingADeletedAccountLosesNoStashedRow) {
    run_flow({"forget",
              [](const fs::path& data) {
                  seed_notebook(data);
                  auto notebook = open_notebook(data);
                  ASSERT_TRUE(notebook);
                  notebook->session()->set(quorvane_sync::backup::Session::signed_in(
                      *quorvane_sync::AccountId::parse(kAccount), "apple", std::nullopt));
                  ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) {
                      return quorvane_sync::backup::enrol(c, notebook->session()->get(), Timestamp{});
                  }));
                  const auto at = Timestamp{} + std::chrono::hours(24 * 20001);
                  const sync::join_stash::Rows stashed{
                      sync::join_stash::Rows::value_type{Entry::make(*Uuid::parse(kNoteC), "c", at), {}, {}}};
                  ASSERT_TRUE(JoinStash::beside(notebook->path()).save(stashed));
              },
              [](const fs::path& data) {
                  const auto ids = rows_anywhere(data);
                  for (const char* id : {kNoteA, kNoteB, kNoteC, kCategory})
                      EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id << " is nowhere";
              },
              "relaunch-forget"});
}

TEST(SyncFilesCrash, APassJoiningTheWaitingStashLosesNoRow) {
    run_flow({"pass",
              [](const fs::path& data) {
                  seed_notebook(data);
                  const auto at = Timestamp{} + std::chrono::hours(24 * 20001);
                  const sync::join_stash::Rows stashed{
                      sync::join_stash::Rows::value_type{Entry::make(*Uuid::parse(kNoteC), "c", at), {}, {}}};
                  ASSERT_TRUE(JoinStash::beside(data / "quorvane.db").save(stashed));
              },
              [](const fs::path& data) {
                  const auto ids = rows_anywhere(data);
                  for (const char* id : {kNoteA, kNoteB, kNoteC, kCategory})
                      EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id << " is nowhere";
              }});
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
