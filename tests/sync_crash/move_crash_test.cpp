// Account moves stopped dead at each crash point in turn, then settled by
// the next launch: a merge of four notes of another account's notebook, a
// merge back of this account's notebook after its relay fell behind, a
// bring-in over a notebook another account backed up whole, and a turn-on
// for a notebook without notes, each into an account whose relay holds no
// keyset yet, so the move mints it. A child runs the move with
// QUORVANE_CRASH_AT=n; the next launch's settle runs in a second child.
//
// After each n the repair is the one the commit's crash table names: a mark
// left before the switch (the installed identity is still the one it
// recorded) is cleared with nothing else done; a mark left after it finishes
// the bookkeeping, a replacing move owing the page its replaced half and an
// identity the notebook left written to the journal. In every case the
// moving mark is gone, no stash set aside for the move is left, and no note
// is lost.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/backup_admission.hpp>
#include <quorvane_sync/backup_binding.hpp>

#include "auth/auth_state.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "auth_routes.hpp"
#include "folder_store.hpp"
#include "quorvane_support/faults.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync/join_stash.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/enable.hpp"
#include "sync_client/moves/installed_id.hpp"
#include "sync_client/moves/launch_settle.hpp"
#include "sync_client/moves/run.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/sync_state.hpp"
#include "test_child.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
namespace moves = sync_client::moves;
using quorvane::testing::read_file;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

constexpr const char* kMoveAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kOtherAccount = "11111111-2222-4333-8444-555555555555";
constexpr const char* kOldDevice = "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA";
constexpr int kMoveCrashed = 137;

std::shared_ptr<state::NotebookState> open_book(const fs::path& data) {
    auto opened = state::NotebookState::open(data / "quorvane.db");
    if (!opened) return nullptr;
    return std::move(*opened);
}

std::int64_t notes_in(state::NotebookState& notebook) {
    return notebook.with_conn([](state::Connection& c) {
        auto counted = quorvane_storage::repository::count(c);
        return counted ? *counted : std::int64_t{-1};
    });
}

// The child: signed in with the tokens the parent issued, over the keychain
// folder. "move" runs the launch settle and then the move with the points
// armed; "launch" runs only the settle, unarmed.
TEST(MoveChild, Moves) {
    const char* data_var = std::getenv("QUORVANE_CRASH_DATA");
    if (!data_var) GTEST_SKIP() << "run by the runs below";
    const fs::path data(data_var);
    std::istringstream tokens(std::getenv("QUORVANE_CRASH_TOKENS"));
    auth::TokenPair pair;
    tokens >> pair.access_token >> pair.refresh_token >> pair.session_id;
    pair.expires_in = 3600;
    pair.user_id = kMoveAccount;
    const std::string base = std::getenv("QUORVANE_CRASH_BASE");
    const std::string step = std::getenv("QUORVANE_CRASH_STEP");
    const auto kind = moves::move_kind(std::getenv("QUORVANE_CRASH_KIND"));
    ASSERT_TRUE(kind);

    auto notebook = open_book(data);
    ASSERT_TRUE(notebook);
    auth::testing::FakeApiClock clock;
    auth::Budgets budgets;
    auth::AuthSources sources{auth::AuthApi(auth::Endpoint{base, "linux"}, clock.clock(), budgets),
                              std::make_unique<FolderStore>(data / "keychain"),
                              auth::Owed::beside(data / "quorvane.db")};
    auto signed_in = std::make_shared<auth::AuthState>(std::move(sources));
    signed_in->install_session_cell(notebook->session());
    ASSERT_TRUE(signed_in->route({auth::LoginOutcome::Session{{pair, "ada@example.com", "google"}}},
                                 {auth::Proof::Identity{"google", "id-token", std::nullopt}}));
    sync_client::SyncState sync;
    sync.note_consent(std::string(kMoveAccount));

    if (step == "move") {
        ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    }
    moves::settle_at_launch(*signed_in, *notebook, [] {});
    if (step != "move") return;
    const std::uint64_t epoch = signed_in->session_epoch();
    const sync_client::relay::HttpStepRelay steps(base);
    const auto relays = moves::session_sources(*signed_in, base, epoch, steps);
    const auto dto = moves::move_with(*signed_in, sync, *notebook, moves::MoveRequest{epoch, *kind, false}, relays,
                                      [] {}, nullptr);
    std::ofstream(data.parent_path() / "answer") << dto.value("outcome", std::string()) << '\n';
}

struct MoveRun {
    int status = -1;
    std::string sites;
    std::string answer;
};

MoveRun run_child(testing::ServiceFake& service, const fs::path& data, const char* kind, const char* step,
                  std::optional<std::uint64_t> crash_at) {
    const fs::path log = data.parent_path() / "points.log";
    const fs::path answer = data.parent_path() / "answer";
    std::error_code ec;
    fs::remove(log, ec);
    fs::remove(answer, ec);
    const auto issued = service.auth().issue();
    std::vector<std::string> vars = {
        "QUORVANE_CRASH_DATA=" + data.string(), "QUORVANE_FAULT_LOG=" + log.string(),
        "QUORVANE_CRASH_BASE=" + service.base(), std::string("QUORVANE_CRASH_KIND=") + kind,
        std::string("QUORVANE_CRASH_STEP=") + step,
        "QUORVANE_CRASH_TOKENS=" + issued.access_token + " " + issued.refresh_token + " " + issued.session_id};
    if (crash_at) vars.push_back("QUORVANE_CRASH_AT=" + std::to_string(*crash_at));
    MoveRun r;
    r.status = quorvane::testing::run_test_in_child("MoveChild.Moves", vars, data.parent_path() / "child.err");
    r.sites = fs::exists(log) ? read_file(log) : std::string();
    if (fs::exists(answer)) r.answer = read_file(answer);
    return r;
}

bool move_crashed(const MoveRun& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == kMoveCrashed; }
bool move_finished(const MoveRun& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

struct Shape {
    const char* kind;
    std::int64_t notes;     // the notebook's notes before the switch
    bool replaces;
    std::int64_t after = 0;  // a replacing move's notes after it
};

void bind_book(state::NotebookState& notebook, const char* account) {
    ASSERT_TRUE(notebook.with_conn([&](state::Connection& conn) {
        return quorvane_sync::backup::bind(
            conn, quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(account), "google", std::nullopt),
            quorvane_sync::backup::BoundBy::Enrolled, Timestamp(std::chrono::seconds(1'772'000'000)));
    }));
}

void prepare(const fs::path& data, const Shape& shape) {
    fs::create_directories(data);
    auto notebook = open_book(data);
    ASSERT_TRUE(notebook);
    ASSERT_TRUE(sync::consent::grant(notebook->path()));
    const std::string kind = shape.kind;
    if (kind == "noNotesTurnOn") return;
    if (kind == "bringIn") return;  // turned on for the other account by the caller
    state::IdentityInstaller installer(kOldDevice);
    ASSERT_TRUE(notebook->with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& w) { return notebook->install_on_slot(slot, w, installer); }));
    bind_book(*notebook, kind == "merge" ? kOtherAccount : kMoveAccount);
    if (kind == "mergeBack") {
        ASSERT_TRUE(notebook->with_conn(
            [](state::Connection& conn) { return quorvane_sync::backup::mark_relay_behind(conn); }));
    }
    for (int i = 0; i < shape.notes; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "6C7D8E9F-A0B1-4C2D-9E3F-%012d", i + 1);
        ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) {
            return quorvane_storage::repository::upsert(
                       c, quorvane_storage::repository::Entry::make(*Uuid::parse(id), "kept", Timestamp{}))
                .has_value();
        }));
    }
}

// What the crash left, read before the next launch.
struct Left {
    std::optional<sync::move_marks::Moving> mark;
    std::optional<std::string> installed;
};

Left left_behind(const fs::path& data) {
    auto notebook = open_book(data);
    if (!notebook) return {};
    return Left{sync::move_marks::moving(notebook->path()), moves::installed_id(*notebook)};
}

void expect_settled(const fs::path& data, const Shape& shape, const Left& left, const std::string& original) {
    auto notebook = open_book(data);
    ASSERT_TRUE(notebook);
    EXPECT_FALSE(sync::move_marks::moving(notebook->path())) << "the moving mark outlived the launch";
    const auto stash = sync::join_stash::JoinStash::beside(notebook->path());
    EXPECT_TRUE(stash.moved_aside().empty()) << "a stash set aside for the move stayed";
    const auto installed = moves::installed_id(*notebook);
    ASSERT_TRUE(installed);
    const bool switched = *installed != original;
    EXPECT_EQ(notes_in(*notebook), switched && shape.replaces ? shape.after : shape.notes) << "a note was lost";
    if (!left.mark) return;
    const auth::OwedParts owed = auth::Owed::beside(data / "quorvane.db")->read();
    if (left.installed && *left.installed == left.mark->before) {
        // Not switched: cleared, nothing else.
        EXPECT_EQ(*installed, left.mark->before);
        EXPECT_FALSE(owed.page_replaced);
        return;
    }
    // Switched: the bookkeeping was finished.
    EXPECT_NE(*installed, left.mark->before);
    if (shape.replaces) {
        EXPECT_TRUE(owed.page_replaced) << "the page's replaced half is not owed";
    }
    if (left.mark->before != moves::kNoIdentity) {
        ASSERT_TRUE(owed.retired) << "the identity the notebook left is not in the journal";
        EXPECT_EQ(owed.retired->device, left.mark->before);
    }
}

// A notebook with one note whose sync was turned on for the other account,
// fully backed up there; the keychain is the one the children use.
void turn_on_elsewhere(testing::ServiceFake& service, const fs::path& data) {
    auto notebook = open_book(data);
    ASSERT_TRUE(notebook);
    ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) {
        return quorvane_storage::repository::upsert(
                   c, quorvane_storage::repository::Entry::make(*Uuid::parse("6C7D8E9F-A0B1-4C2D-9E3F-000000000099"),
                                                                "theirs", Timestamp{}))
            .has_value();
    }));
    service.auth().sign_in_as(testing::FakeAccount{kOtherAccount, "bo@example.com", "google"});
    const auto issued = service.auth().issue();
    service.auth().sign_in_as(testing::FakeAccount{});
    auth::TokenPair pair{issued.access_token, issued.refresh_token, issued.session_id, 3600, kOtherAccount};
    auth::testing::FakeApiClock clock;
    auth::Budgets budgets;
    auth::AuthSources sources{auth::AuthApi(auth::Endpoint{service.base(), "linux"}, clock.clock(), budgets),
                              std::make_unique<FolderStore>(data / "keychain"),
                              auth::Owed::beside(data / "quorvane.db")};
    auto other = std::make_shared<auth::AuthState>(std::move(sources));
    other->install_session_cell(notebook->session());
    ASSERT_TRUE(other->route({auth::LoginOutcome::Session{{pair, "bo@example.com", "google"}}},
                             {auth::Proof::Identity{"google", "id-token", std::nullopt}}));
    sync_client::SyncState sync;
    sync.note_consent(std::string(kOtherAccount));
    auto on = sync_client::enable_with(*other, sync, *notebook, service.base());
    ASSERT_TRUE(on && on->outcome == "first");
}

void stop_everywhere(const Shape& shape) {
    quorvane::testing::TempFolder root;
    std::map<std::string, bool> stopped_at = {
        {"move.stash_set_aside", false}, {"move.marked", false},       {"move.switched", false},
        {"move.asides_deleted", false},  {"move.mark_cleared", false}, {"move.retired_filed", false},
        {"move.landed", false}};
    if (shape.replaces) stopped_at["move.unreadables_deleted"] = false;
    else stopped_at["move.retired_kept"] = false;
    std::uint64_t points = 0;
    int before_switch = 0;
    int after_switch = 0;
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 1000u) << "the move never finished";
        testing::ServiceFake service;
        ASSERT_TRUE(service.listening());
        const fs::path data = root.path() / ("run-" + std::to_string(n)) / "data";
        prepare(data, shape);
        if (std::string(shape.kind) == "bringIn") turn_on_elsewhere(service, data);
        const std::string original = left_behind(data).installed.value_or("?");
        const MoveRun first = run_child(service, data, shape.kind, "move", n);
        if (move_finished(first)) {
            points = n - 1;
            EXPECT_EQ(first.answer, "done\n") << read_file(data.parent_path() / "child.err");
            expect_settled(data, shape, Left{}, original);
            break;
        }
        ASSERT_TRUE(move_crashed(first)) << "n=" << n << " status " << first.status << "\n"
                                         << read_file(data.parent_path() / "child.err");
        const std::string site = first.sites.substr(first.sites.rfind('\n', first.sites.size() - 2) + 1);
        SCOPED_TRACE("stopped at point " + std::to_string(n) + ": " + site);
        for (auto& [name, seen] : stopped_at) seen = seen || site.find(name + "\n") != std::string::npos;

        const Left left = left_behind(data);
        if (left.mark) ++(left.installed && *left.installed == left.mark->before ? before_switch : after_switch);
        const MoveRun launch = run_child(service, data, shape.kind, "launch", std::nullopt);
        ASSERT_TRUE(move_finished(launch)) << read_file(data.parent_path() / "child.err");
        expect_settled(data, shape, left, original);
        if (std::string(shape.kind) == "bringIn") {
            EXPECT_GE(service.relay().model().head(kOtherAccount), 1u) << "the other account lost its note";
        }
        if (::testing::Test::HasFailure()) break;
    }
    for (const auto& [name, seen] : stopped_at) EXPECT_TRUE(seen) << "no run stopped at " << name;
    // Both halves of the repair were met: marks left before and after the switch.
    EXPECT_GT(before_switch, 0);
    EXPECT_GT(after_switch, 0);
    std::cout << "[ points   ] " << shape.kind << ": " << points << " crash points, each stopped at; " << before_switch
              << " left a mark before the switch, " << after_switch << " after it\n";
}

TEST(MoveCrash, AMergeOfFourNotesStoppedAnywhereIsSettledByTheNextLaunch) { stop_everywhere({"merge", 4, false}); }
TEST(MoveCrash, AMergeBackStoppedAnywhereIsSettledByTheNextLaunch) { stop_everywhere({"mergeBack", 4, false}); }
TEST(MoveCrash, ABringInOfAFullyBackedUpNotebookStoppedAnywhereIsSettledByTheNextLaunch) {
    stop_everywhere({"bringIn", 1, true, 0});
}
TEST(MoveCrash, ANoNotesTurnOnStoppedAnywhereIsSettledByTheNextLaunch) {
    stop_everywhere({"noNotesTurnOn", 0, true});
}

}  // namespace
}  // namespace quorvane::sync_crash
