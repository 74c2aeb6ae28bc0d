// Account moves stopped dead at each crash point in turn, then settled by
// the next launch: a merge of four notes of another account's notebook, a
// merge back of this account's notebook after its relay fell behind, a
// bring-in over a notebook another account backed up whole, and a turn-on
// for a notebook without notes, each into an account whose relay holds no
// keyset yet, so the move mints it; and a merge of four notes into an
// account another device turned on with three, which this device joins
// with the account's recovery code when the move asks for it, so the move
// mints nothing. A child runs the move with QUORVANE_CRASH_AT=n; the next
// launch's settle runs in a second child.
//
// After each n the repair is the one the commit's crash table names: a mark
// left before the switch (the installed identity is still the one it
// recorded) is cleared with nothing else done; a mark left after it finishes
// the bookkeeping, a replacing move owing the page its replaced half and an
// identity the notebook left written to the journal. In every case the
// moving mark is gone, no stash set aside for the move is left, and no note
// is lost; a move into an account with a keyset keeps that account's key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/backup/admission.hpp>
#include <quorvane_sync/account/binding.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth_routes.hpp"
#include "child_account.hpp"
#include "folder_store.hpp"
#include "quorvane_support/faults.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync/join_stash.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/recovery/join_with_code.hpp"
#include "sync_client/moves/installed_id.hpp"
#include "sync_client/moves/launch_settle.hpp"
#include "sync_client/moves/run.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
namespace moves = sync_client::moves;
using quorvane::testing::read_file;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;

constexpr const char* kOtherAccount = "11111111-2222-4333-8444-555555555555";
constexpr const char* kOldDevice = "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA";

std::int64_t notes_in(state::NotebookState& notebook) {
    return notebook.with_conn([](state::Connection& c) {
        auto counted = quorvane_storage::repository::count(c);
        return counted ? *counted : std::int64_t{-1};
    });
}

std::string note_id(int i) {
    char id[40];
    std::snprintf(id, sizeof id, "6C7D8E9F-A0B1-4C2D-9E3F-%012d", i);
    return id;
}

void add_notes(state::NotebookState& notebook, int first, int count, const char* text) {
    for (int i = first; i < first + count; ++i) {
        ASSERT_TRUE(notebook.with_conn([&](state::Connection& c) {
            return quorvane_storage::repository::upsert(
                       c, quorvane_storage::repository::Entry::make(*Uuid::parse(note_id(i)), text, Timestamp{}))
                .has_value();
        }));
    }
}

bool holds_note(state::NotebookState& notebook, const std::string& id) {
    auto found = notebook.with_conn(
        [&](state::Connection& c) { return quorvane_storage::repository::fetch(c, *Uuid::parse(id)); });
    return found && found->has_value();
}

// Before the move of an account that has a keyset: the move asks for the
// account's key, and the recovery code the parent kept opens it.
void join_with_the_code(ChildAccount& account, const std::shared_ptr<state::NotebookState>& notebook,
                        const std::string& code_file, const moves::MoveRequest& request,
                        const moves::MoveSources& relays) {
    const auto asked = moves::move_with(account.three(notebook), request, relays, [] {}, nullptr);
    ASSERT_EQ(asked.value("outcome", std::string()), "needsJoin") << asked.dump();
    auto opened = sync_client::recover_with(account.three(notebook), read_file(code_file), account.base());
    ASSERT_TRUE(opened) << opened.error().display();
    ASSERT_EQ(opened->outcome, "moveKeyReady");
}

// The child: signed in with the tokens the parent issued, over the keychain
// folder. "move" runs the launch settle and then the move with the points
// armed; "launch" runs only the settle, unarmed.
TEST(MoveChild, Moves) {
    const char* data_var = std::getenv("QUORVANE_CRASH_DATA");
    if (!data_var) GTEST_SKIP() << "run by the runs below";
    const fs::path data(data_var);
    const std::string step = std::getenv("QUORVANE_CRASH_STEP");
    const auto kind = moves::move_kind(std::getenv("QUORVANE_CRASH_KIND"));
    ASSERT_TRUE(kind);
    const char* code_file = std::getenv("QUORVANE_CRASH_CODE_FILE");

    auto notebook = notebook_in(data);
    ASSERT_TRUE(notebook);
    ChildAccount account(data, *notebook);
    ASSERT_TRUE(account.sign_in());
    account.sync().launch_memory().note_consent(std::string(kServiceAccount));
    const std::uint64_t epoch = account.auth().session_epoch();
    const sync_client::relay::HttpStepRelay steps(account.base());
    const auto relays = moves::session_sources(account.auth(), account.base(), epoch, steps);
    const moves::MoveRequest request{epoch, *kind, false};

    if (step == "move") {
        if (code_file) join_with_the_code(account, notebook, code_file, request, relays);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    }
    moves::settle_at_launch(account.auth(), *notebook, [] {});
    if (step != "move") return;
    const auto dto = moves::move_with(account.three(notebook), request, relays, [] {}, nullptr);
    write_answer(dto.value("outcome", std::string()));
}

ChildEnd run_move(testing::ServiceFake& service, const fs::path& data, const char* kind, const char* step,
                  std::optional<std::uint64_t> crash_at, const std::optional<fs::path>& code_file) {
    std::vector<std::string> vars = {"QUORVANE_CRASH_DATA=" + data.string(),
                                     std::string("QUORVANE_CRASH_KIND=") + kind,
                                     std::string("QUORVANE_CRASH_STEP=") + step};
    if (code_file) vars.push_back("QUORVANE_CRASH_CODE_FILE=" + code_file->string());
    for (auto& v : session_variables(service)) vars.push_back(std::move(v));
    return run_child("MoveChild.Moves", data.parent_path(), crash_at, std::move(vars));
}

struct Shape {
    const char* kind;
    std::int64_t notes;     // the notebook's notes before the switch
    bool replaces;
    std::int64_t after = 0;  // a replacing move's notes after it
    std::int64_t held = 0;   // notes another device put in the account, its keyset with them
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
    auto notebook = notebook_in(data);
    ASSERT_TRUE(notebook);
    ASSERT_TRUE(sync::consent::grant(notebook->path()));
    const std::string kind = shape.kind;
    if (kind == "noNotesTurnOn") return;
    if (kind == "bringIn") return;  // turned on for the other account by the caller
    state::IdentityInstaller installer(kOldDevice);
    ASSERT_TRUE(notebook->with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& w) { return notebook->install_on_slot(slot, w, installer); }));
    bind_book(*notebook, kind == "merge" ? kOtherAccount : kServiceAccount);
    if (kind == "mergeBack") {
        ASSERT_TRUE(notebook->with_conn(
            [](state::Connection& conn) { return quorvane_sync::backup::mark_relay_behind(conn); }));
    }
    add_notes(*notebook, 1, static_cast<int>(shape.notes), "kept");
}

// What the crash left, read before the next launch.
struct Left {
    std::optional<sync::move_marks::Moving> mark;
    std::optional<std::string> installed;
};

Left left_behind(const fs::path& data) {
    auto notebook = notebook_in(data);
    if (!notebook) return {};
    return Left{sync::move_marks::moving(notebook->path()), moves::installed_id(*notebook)};
}

// `account_key`: the key of an account that held a keyset before the move.
void expect_settled(const fs::path& data, const Shape& shape, const Left& left, const std::string& original,
                    const std::optional<quorvane_sync::AccountKey>& account_key) {
    auto notebook = notebook_in(data);
    ASSERT_TRUE(notebook);
    EXPECT_FALSE(sync::move_marks::moving(notebook->path())) << "the moving mark outlived the launch";
    const auto stash = sync::join_stash::JoinStash::beside(notebook->path());
    EXPECT_TRUE(stash.moved_aside().empty()) << "a stash set aside for the move stayed";
    const auto installed = moves::installed_id(*notebook);
    ASSERT_TRUE(installed);
    const bool switched = *installed != original;
    if (switched && shape.replaces) {
        EXPECT_EQ(notes_in(*notebook), shape.after) << "the replacing move kept the wrong notes";
    } else {
        for (int i = 1; i <= shape.notes; ++i) EXPECT_TRUE(holds_note(*notebook, note_id(i))) << "note " << i << " was lost";
        // Only a merge that went through may have brought the account's notes.
        if (switched) EXPECT_LE(notes_in(*notebook), shape.notes + shape.held);
        else EXPECT_EQ(notes_in(*notebook), shape.notes);
    }
    if (account_key) {
        FolderStore store(data / "keychain");
        auto kept = auth::load_account_key(store, *auth::AccountId::parse(kServiceAccount));
        ASSERT_TRUE(kept);
        if (*kept) {
            EXPECT_TRUE(**kept == *account_key) << "the move put another key in place of the account's";
        }
    }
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

// Sync turned on for `account` in the folder's notebook with its keychain
// beside it, in this process; answers the code the turn-on minted.
std::string turn_on_as(testing::ServiceFake& service, const fs::path& data, const char* account) {
    const bool other = std::string(account) == kOtherAccount;
    if (other) service.auth().sign_in_as(testing::FakeAccount{kOtherAccount, "bo@example.com", "google"});
    const auto issued = service.auth().issue();
    if (other) service.auth().sign_in_as(testing::FakeAccount{});
    auto device = FolderDevice::sign_in(data, service.base(), account, tokens_of(issued));
    EXPECT_TRUE(device) << "the turn-on's device did not sign in";
    if (!device) return {};
    auto sync = std::make_shared<sync_client::SyncState>();
    sync->launch_memory().note_consent(std::string(account));
    auto on = sync_client::enable_with(sync_client::States{device->notebook, sync, device->auth}, service.base());
    EXPECT_TRUE(on && on->outcome == "first" && on->recovery_code) << (on ? on->outcome : on.error().display());
    return on && on->recovery_code ? on->recovery_code->format() : std::string();
}

// A notebook with one note whose sync was turned on for the other account,
// fully backed up there; the keychain is the one the children use.
void turn_on_elsewhere(testing::ServiceFake& service, const fs::path& data) {
    {
        auto notebook = notebook_in(data);
        ASSERT_TRUE(notebook);
        add_notes(*notebook, 1, 1, "theirs");
    }
    turn_on_as(service, data, kOtherAccount);
}

// The account turned on by another device with `held` notes; its code is
// kept in `code_file` for this device to join with. Answers the account key.
std::optional<quorvane_sync::AccountKey> held_elsewhere(testing::ServiceFake& service, const fs::path& creator,
                                                        std::int64_t held, const fs::path& code_file) {
    fs::create_directories(creator);
    {
        auto notebook = notebook_in(creator);
        EXPECT_TRUE(notebook && sync::consent::grant(notebook->path()));
        if (!notebook) return std::nullopt;
        add_notes(*notebook, 50, static_cast<int>(held), "held");
    }
    quorvane::testing::write_file(code_file, turn_on_as(service, creator, kServiceAccount));
    FolderStore store(creator / "keychain");
    auto key = auth::load_account_key(store, *auth::AccountId::parse(kServiceAccount));
    if (!key || !*key) return std::nullopt;
    return std::move(**key);
}

void stop_everywhere(const Shape& shape) {
    quorvane::testing::TempFolder root;
    std::map<std::string, bool> stopped_at = {
        {"move.stash_set_aside", false}, {"move.marked", false},       {"move.switched", false},
        {"move.asides_deleted", false},  {"move.mark_cleared", false}, {"move.retired_filed", false},
        {"move.landed", false}};
    if (shape.replaces) stopped_at["move.unreadables_deleted"] = false;
    else stopped_at["move.retired_kept"] = false;
    // A merge's seeds go in slices after the switch.
    if (!shape.replaces) stopped_at["merge.slice_committed"] = false;
    std::uint64_t points = 0;
    int before_switch = 0;
    int after_switch = 0;
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 1000u) << "the move never finished";
        testing::ServiceFake service;
        ASSERT_TRUE(service.listening());
        const fs::path data = root.path() / ("run-" + std::to_string(n)) / "data";
        std::optional<fs::path> code_file;
        std::optional<quorvane_sync::AccountKey> account_key;
        if (shape.held > 0) {
            code_file = root.path() / ("run-" + std::to_string(n)) / "code";
            account_key = held_elsewhere(service, root.path() / ("run-" + std::to_string(n)) / "creator", shape.held,
                                         *code_file);
            ASSERT_TRUE(account_key) << "the other device kept no account key";
        }
        prepare(data, shape);
        if (std::string(shape.kind) == "bringIn") turn_on_elsewhere(service, data);
        if (::testing::Test::HasFatalFailure()) return;
        const std::string original = left_behind(data).installed.value_or("?");
        const fs::path errors = data.parent_path() / "child.err";
        const ChildEnd first = run_move(service, data, shape.kind, "move", n, code_file);
        if (first.finished()) {
            points = n - 1;
            EXPECT_EQ(first.answer, "done\n") << read_file(errors);
            expect_settled(data, shape, Left{}, original, account_key);
            if (shape.held > 0) {
                EXPECT_GE(service.relay().model().head(kServiceAccount), static_cast<std::uint64_t>(shape.held + shape.notes))
                    << "the merged notes never reached the account";
            }
            break;
        }
        ASSERT_TRUE(first.stopped_dead()) << "n=" << n << " status " << first.status << "\n" << read_file(errors);
        const std::string site = first.last_point();
        SCOPED_TRACE("stopped at point " + std::to_string(n) + ": " + site);
        if (auto seen = stopped_at.find(site); seen != stopped_at.end()) seen->second = true;

        const Left left = left_behind(data);
        if (left.mark) ++(left.installed && *left.installed == left.mark->before ? before_switch : after_switch);
        const ChildEnd launch = run_move(service, data, shape.kind, "launch", std::nullopt, code_file);
        ASSERT_TRUE(launch.finished()) << read_file(errors);
        expect_settled(data, shape, left, original, account_key);
        if (std::string(shape.kind) == "bringIn") {
            EXPECT_GE(service.relay().model().head(kOtherAccount), 1u) << "the other account lost its note";
        }
        if (shape.held > 0) {
            EXPECT_GE(service.relay().model().head(kServiceAccount), static_cast<std::uint64_t>(shape.held))
                << "the account lost the notes it held";
        }
        if (::testing::Test::HasFailure()) break;
    }
    for (const auto& [name, seen] : stopped_at) EXPECT_TRUE(seen) << "no run stopped at " << name;
    // Both halves of the repair were met: marks left before and after the switch.
    EXPECT_GT(before_switch, 0);
    EXPECT_GT(after_switch, 0);
    std::cout << "[ points   ] " << shape.kind << (shape.held > 0 ? " (account with a keyset)" : "") << ": " << points
              << " crash points, each stopped at; " << before_switch << " left a mark before the switch, "
              << after_switch << " after it\n";
}

TEST(MoveCrash, AMergeOfFourNotesStoppedAnywhereIsSettledByTheNextLaunch) { stop_everywhere({"merge", 4, false}); }
TEST(MoveCrash, AMergeOfFourNotesIntoAnAccountHoldingThreeStoppedAnywhereIsSettledByTheNextLaunch) {
    stop_everywhere({"merge", 4, false, 0, 3});
}
TEST(MoveCrash, AMergeBackStoppedAnywhereIsSettledByTheNextLaunch) { stop_everywhere({"mergeBack", 4, false}); }
TEST(MoveCrash, ABringInOfAFullyBackedUpNotebookStoppedAnywhereIsSettledByTheNextLaunch) {
    stop_everywhere({"bringIn", 1, true, 0});
}
TEST(MoveCrash, ANoNotesTurnOnStoppedAnywhereIsSettledByTheNextLaunch) {
    stop_everywhere({"noNotesTurnOn", 0, true});
}

}  // namespace
}  // namespace quorvane::sync_crash
