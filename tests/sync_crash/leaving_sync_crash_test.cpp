// Leaving sync, stopped dead at every crash point in turn: a sign-out that
// removes this device's notes, the removal of a damaged sync, and a start
// over. A child runs the flow with QUORVANE_CRASH_AT=n against the service
// fake, which runs in this process and so outlives it; the next launch runs
// its repairs twice (the first time stopped at its own first point), and
// the identity left behind is then filed and its left rows taken off the
// relay, as later runs of the product do.
//
// The sign-out starts from a notebook turned on here for real, its note
// backed up, and shows the removal no unbacked change.
//
// After each n: nothing of an emptying is still recorded; the notes are all
// there or all gone (a start over keeps them always); a sign-out whose
// emptying went through leaves no "leavingSession" and no stored session,
// and the note it removed is at the relay of the account it was bound to,
// read there with the account key the device kept;
// a removal of a damaged sync never signs out; at most one retired identity
// is pending, it names the old device, and once filed no row of it stays
// at the relay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/account/binding.hpp>
#include <quorvane_sync/store/cursor.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/stored_session.hpp"
#include "auth_routes.hpp"
#include "child_account.hpp"
#include "dispatch/events.hpp"
#include "emptied/halves.hpp"
#include "emptied/host.hpp"
#include "emptied/launch.hpp"
#include "folder_store.hpp"
#include "quorvane_support/faults.hpp"
#include "relay_records.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/app.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/devices/retired.hpp"
#include "sync_client/signing_out/removal.hpp"
#include "sync_client/start_over/confirmed.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "test_support/temp_folder.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::sync_crash {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;

constexpr const char* kAccount = kServiceAccount;
constexpr const char* kDevice = "5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
constexpr const char* kNote = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";

fs::path notebook_file(const fs::path& data) { return data / "quorvane.db"; }

// The states the program registers over the data folder, its account state
// talking to the service at `base`.
struct Launch {
    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry registry;
    dispatch::RecordingEventSink events;
    std::shared_ptr<shell::AppHandle> app =
        std::make_shared<shell::AppHandle>(platform, registry, events, std::vector<std::string>{});
    std::shared_ptr<state::NotebookState> notebook;
    std::optional<ChildAccount> account;
    emptied::Host host{registry, events, {}};

    // `restore`: the stored session is read at once; a relaunch reads it
    // after its repairs, as the program's set-up does.
    Launch(const fs::path& data, std::optional<std::string> base = std::nullopt,
           ChildAccount::Restore restore = ChildAccount::Restore::Now)
        : notebook(notebook_in(data)) {
        if (!notebook) return;
        account.emplace(data, *notebook, restore, std::move(base));
        registry.manage(notebook);
        registry.manage(account->shared_sync());
        registry.manage(account->shared_auth());
        registry.manage(std::make_shared<voice_spool::VoiceSpool>(data / "voice-spool"));
        registry.manage(app);
    }
    auth::AuthState& auth() { return account->auth(); }
    sync_client::States three() const { return {notebook, account->shared_sync(), account->shared_auth()}; }
};

// The notebook synced from this device, registered at the relay as `row`:
// an engine, one note and, unless `unproven`, the account's binding;
// `damaged` drops part of the sync store.
void prepare(const fs::path& data, const std::string& base, const std::string& row, bool unproven, bool damaged) {
    Launch launch(data, base);
    ASSERT_TRUE(launch.notebook);
    auto& notebook = *launch.notebook;
    state::IdentityInstaller installer(kDevice);
    ASSERT_TRUE(notebook.with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& w) { return notebook.install_on_slot(slot, w, installer); }));
    notebook.with_conn([&](state::Connection& conn) {
        const auto at = quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000));
        ASSERT_TRUE(quorvane_sync::store::cursor::set_relay_device(conn, row));
        if (!unproven) {
            const auto session =
                quorvane_sync::backup::Session::signed_in(*auth::AccountId::parse(kAccount), "google", std::nullopt);
            ASSERT_TRUE(quorvane_sync::backup::enrol(conn, session, at));
        }
        ASSERT_TRUE(quorvane_storage::repository::upsert(
            conn, quorvane_storage::repository::Entry::make(*quorvane_storage::domain::Uuid::parse(kNote), "kept", at)));
        if (damaged) {
            ASSERT_TRUE(conn.execute_batch("DROP TABLE \"sync_outbox\""));
        }
    });
}

// The notebook with one note, sync turned on for it here against the fake:
// the note is backed up at the relay and nothing is left unbacked. Answers
// this device's relay row.
std::string turned_on(testing::ServiceFake& service, const fs::path& data) {
    Launch launch(data, service.base());
    EXPECT_TRUE(launch.notebook);
    if (!launch.notebook) return {};
    auto& notebook = *launch.notebook;
    const auto at = quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000));
    EXPECT_TRUE(notebook.with_conn([&](state::Connection& conn) {
        return quorvane_storage::repository::upsert(
                   conn, quorvane_storage::repository::Entry::make(*quorvane_storage::domain::Uuid::parse(kNote), "kept", at))
            .has_value();
    }));
    EXPECT_TRUE(sync::consent::grant(notebook.path()));
    EXPECT_TRUE(launch.account->sign_in(tokens_of(service.auth().issue())));
    launch.account->sync().launch_memory().note_consent(std::string(kAccount));
    auto answer = sync_client::enable_with(launch.three(), service.base());
    EXPECT_TRUE(answer && answer->outcome == "first") << (answer ? answer->outcome : answer.error().display());
    auto row = notebook.with_conn([](state::Connection& c) { return quorvane_sync::store::cursor::load(c); });
    EXPECT_TRUE(row && row->has_value() && (*row)->relay_device);
    return row && row->has_value() && (*row)->relay_device ? *(*row)->relay_device : std::string();
}

// The child: signed in with the tokens the parent issued, the points armed
// for the flow alone; or the next launch's repairs.
TEST(LeavingSyncChild, Runs) {
    const char* data_var = std::getenv("QUORVANE_CRASH_DATA");
    if (!data_var) GTEST_SKIP() << "run by the runs below";
    const fs::path data(data_var);
    const std::string flow = std::getenv("QUORVANE_CRASH_FLOW");
    Launch launch(data, std::nullopt, flow == "relaunch" ? ChildAccount::Restore::Later : ChildAccount::Restore::Now);
    ASSERT_TRUE(launch.notebook);
    if (flow == "relaunch") {
        ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
        emptied::repair_at_launch(launch.host);
        launch.account->restore();
        return;
    }
    ASSERT_TRUE(launch.account->sign_in());
    const std::string& base = launch.account->base();
    const std::uint64_t epoch = launch.auth().session_epoch();
    const sync_client::signing_out::HostHalf host_half = [&launch] { emptied::host_half(launch.host); };
    std::string outcome;
    ASSERT_TRUE(quorvane_support::faults::arm_from_environment());
    if (flow == "sign-out") {
        // Shown no unbacked change: only a notebook the relay holds whole goes.
        const auto answer = sync_client::signing_out::remove_with(launch.three(), base, epoch, 0, host_half,
                                                                  [](const sync_client::States&) {});
        outcome = sync_client::signing_out::remove_dto(answer)["outcome"];
    } else if (flow == "damaged") {
        const auto answer = sync_client::signing_out::damaged_remove_with(launch.three(), base, epoch, host_half);
        outcome = sync_client::signing_out::remove_dto(answer)["outcome"];
    } else {
        outcome = sync_client::start_over::run_confirmed(launch.three(), base, epoch, {0, 0})["outcome"];
    }
    write_answer(outcome);
}

ChildEnd run(testing::ServiceFake& service, const fs::path& data, const std::string& flow,
             std::optional<std::uint64_t> crash_at) {
    std::vector<std::string> vars = {"QUORVANE_CRASH_DATA=" + data.string(), "QUORVANE_CRASH_FLOW=" + flow};
    for (auto& v : session_variables(service)) vars.push_back(std::move(v));
    return run_child("LeavingSyncChild.Runs", data.parent_path(), crash_at, std::move(vars));
}

// What the folder holds, read without a session.
struct Held {
    auth::OwedParts journal;
    std::size_t notes = 0;
    bool session = false;
    bool engine = false;
    std::optional<quorvane_sync::AccountKey> account_key;
};

Held held(const fs::path& data) {
    FolderStore keychain(data / "keychain");
    Held h;
    h.journal = auth::Owed::beside(notebook_file(data))->read();
    auto item = keychain.get(auth::kSessionItem);
    h.session = item && item->has_value();
    if (auto key = auth::load_account_key(keychain, *auth::AccountId::parse(kAccount)); key && *key)
        h.account_key = std::move(**key);
    auto opened = state::NotebookState::open(notebook_file(data));
    if (!opened) return h;
    auto& notebook = **opened;
    auto all = notebook.with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c); });
    h.notes = all ? all->size() : 0;
    h.engine = notebook.with_conn([](state::Connection& c) {
        auto row = quorvane_sync::store::cursor::load(c);
        return row && row->has_value();
    });
    return h;
}

// This device's id in the notebook's sync state.
std::string device_of(const fs::path& data) {
    auto opened = state::NotebookState::open(notebook_file(data));
    if (!opened) return {};
    auto row = (*opened)->with_conn([](state::Connection& c) { return quorvane_sync::store::cursor::load(c); });
    return row && row->has_value() ? (*row)->device.text() : std::string();
}

// Files the identity the journal still holds and takes the account's left
// rows off the relay, as the next removal and the drive loop do.
void file_and_take_off(testing::ServiceFake& service, const fs::path& data) {
    FolderStore keychain(data / "keychain");
    auto owed = auth::Owed::beside(notebook_file(data));
    ASSERT_TRUE(sync_client::file_retired(*owed, keychain, std::nullopt));
    EXPECT_FALSE(owed->read().retired.has_value()) << "a filed identity stayed in the journal";
    sync_client::remove_left_rows(service.relay().model().account(kAccount), keychain, kAccount, std::nullopt);
}

// Makes the notebook the flow starts from; answers this device's relay row.
using Prepare = std::function<std::string(testing::ServiceFake&, const fs::path&)>;

// Registered at the fake by hand: `unproven` without a binding, `damaged`
// with part of the sync store gone.
Prepare registered(bool unproven, bool damaged) {
    return [unproven, damaged](testing::ServiceFake& service, const fs::path& data) {
        auto row = service.relay().model().account(kAccount).register_device({});
        EXPECT_TRUE(row);
        if (!row) return std::string();
        prepare(data, service.base(), row->value, unproven, damaged);
        return row->value;
    };
}

// What one stopped run of a flow saw: the folder as the flow began, as the
// stop left it and as the next launch settled it.
struct Seen {
    const ChildEnd& first;
    Held start;
    Held stopped;
    Held settled;
};

struct Flow {
    std::string name;
    std::string answer;  // of a run that passes every point
    Prepare prepare;
    std::function<void(testing::ServiceFake& service, const Seen& seen)> check;
};

// Runs the flow stopped at n = 1, 2, ... until a run passes every point.
// Returns the sites the runs stopped at.
std::set<std::string> run_flow(const Flow& flow) {
    quorvane::testing::TempFolder root;
    std::set<std::string> stopped_at;
    std::uint64_t points = 0;
    for (std::uint64_t n = 1;; ++n) {
        if (n >= 300) {
            ADD_FAILURE() << flow.name << ": the flow never finished";
            break;
        }
        testing::ServiceFake service;
        EXPECT_TRUE(service.listening());
        const fs::path data = root.path() / ("run-" + std::to_string(n));
        fs::create_directories(data);
        const std::string row = flow.prepare(service, data);
        if (row.empty()) break;
        const std::string device = device_of(data);
        Held start = held(data);
        const ChildEnd first = run(service, data, flow.name, n);
        const fs::path errors = root.path() / "child.err";
        if (first.finished()) {
            points = n - 1;
            EXPECT_EQ(first.answer, flow.answer + "\n") << flow.name << ": the whole run";
            break;
        }
        if (!first.stopped_dead()) {
            ADD_FAILURE() << flow.name << " n=" << n << " status " << first.status << "\n" << read_file(errors);
            break;
        }
        const std::string site = first.last_point();
        stopped_at.insert(site);
        SCOPED_TRACE(flow.name + " stopped at point " + std::to_string(n) + ": " + site);
        Held stopped = held(data);
        const ChildEnd inside = run(service, data, "relaunch", 1);
        EXPECT_TRUE(inside.stopped_dead() || inside.finished()) << read_file(errors);
        EXPECT_TRUE(run(service, data, "relaunch", std::nullopt).finished()) << read_file(errors);
        const Seen seen{first, std::move(start), std::move(stopped), held(data)};
        const Held& settled = seen.settled;

        EXPECT_FALSE(settled.journal.emptying.has_value()) << "an emptying outlived the next launch";
        const auto& retired = settled.journal.retired;
        if (retired) {
            EXPECT_EQ(retired->account, kAccount);
            EXPECT_EQ(retired->device, device);
            if (retired->left_row) {
                EXPECT_EQ(*retired->left_row, row);
            }
        }
        flow.check(service, seen);
        file_and_take_off(service, data);
        const auto rows = service.relay().model().device_rows(kAccount);
        if (!settled.engine && retired) {
            EXPECT_TRUE(rows.empty()) << "the old row stayed at the relay once filed";
        }
    }
    EXPECT_GT(points, 2u) << flow.name;
    std::cout << "[ points   ] " << flow.name << ": stopped at each of " << points << " crash points\n";
    return stopped_at;
}

TEST(LeavingSyncCrash, ASignOutRemovalStoppedAnywhereEndsSignedOutWithTheNotesGoneOrKeepsBoth) {
    const auto sites = run_flow({"sign-out", "removed", turned_on, [](testing::ServiceFake& service, const Seen& seen) {
                                     const Held& settled = seen.settled;
                                     EXPECT_TRUE(settled.notes == 0 || settled.notes == 1);
                                     if (settled.notes == 0) {
                                         EXPECT_FALSE(settled.journal.leaving_session.has_value())
                                             << "a sign-out owed after the next launch";
                                         EXPECT_FALSE(settled.session) << "the session outlived its removal";
                                         // The note that went from here is at the relay of the
                                         // account it was bound to.
                                         ASSERT_TRUE(seen.start.account_key) << "the turn-on kept no account key";
                                         EXPECT_TRUE(records_at_relay(service, kAccount, *seen.start.account_key)
                                                         .contains(kNote))
                                             << "a note removed that the relay does not hold";
                                     } else {
                                         EXPECT_TRUE(settled.session) << "signed out with the notes kept";
                                         EXPECT_FALSE(seen.stopped.journal.retired.has_value());
                                     }
                                 }});
    for (const char* site : {"signing_out.notes_removed", "signing_out.committed", "signing_out.host_half",
                             "signing_out.emptied", "signing_out.signed_out", "relay.answered", "owed.update"})
        EXPECT_TRUE(sites.contains(site)) << "no run stopped at " << site;
}

TEST(LeavingSyncCrash, ADamagedRemovalStoppedAnywhereNeverSignsOut) {
    const auto sites = run_flow({"damaged", "removed", registered(false, true),
                                 [](testing::ServiceFake&, const Seen& seen) {
                                     const Held& settled = seen.settled;
                                     EXPECT_TRUE(settled.notes == 0 || settled.notes == 1);
                                     EXPECT_TRUE(settled.session) << "removing a damaged sync signed out";
                                     EXPECT_FALSE(settled.journal.leaving_session.has_value());
                                 }});
    EXPECT_TRUE(sites.contains("signing_out.committed"));
}

TEST(LeavingSyncCrash, AStartOverStoppedAnywhereKeepsTheNoteAndAtMostOneWayBack) {
    std::size_t way_back_lost = 0;
    const auto sites = run_flow({"start-over", "startedOver", registered(true, false),
                                 [&way_back_lost](testing::ServiceFake&, const Seen& seen) {
                                     const Held& settled = seen.settled;
                                     const ChildEnd& first = seen.first;
                                     EXPECT_EQ(settled.notes, 1u) << "a start over lost the note";
                                     EXPECT_TRUE(settled.session);
                                     if (settled.engine) {
                                         EXPECT_FALSE(settled.journal.retired.has_value())
                                             << "a way back written before the reset";
                                     } else if (!settled.journal.retired) {
                                         // Only a stop between the reset's commit and the way
                                         // back's write, the next step, loses the old row.
                                         EXPECT_NE(first.sites.find("start_over.reset"), std::string::npos);
                                         EXPECT_EQ(first.sites.find("start_over.markers_cleared"), std::string::npos)
                                             << "the way back was not written right after the reset";
                                         ++way_back_lost;
                                     }
                                 }});
    for (const char* site : {"start_over.reset", "start_over.markers_cleared", "start_over.candidates_forgotten",
                             "start_over.stash_deleted", "start_over.asides_deleted", "relay.answered"})
        EXPECT_TRUE(sites.contains(site)) << "no run stopped at " << site;
    std::cout << "[ points   ] start-over: " << way_back_lost << " runs stopped between the reset and its way back\n";
}

}  // namespace
}  // namespace quorvane::sync_crash
