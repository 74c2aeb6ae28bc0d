// Running a move against the service fake's relay: what each run answers,
// what it leaves in the notebook, the keychain and the marks, and the
// refusals before the door.
#include "sync_client/moves/tests/move_fixture.hpp"

#include <atomic>
#include <future>

#include "auth/key_slots.hpp"
#include "sync/candidate.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/moves/installed_id.hpp"
#include <quorvane_sync/pairing.hpp>
#include "shell/services/polkit_owner_check.hpp"
#include "test_support/eventually.hpp"
#include "test_support/private_bus.hpp"

namespace quorvane::sync_client::moves::testing {
namespace {

namespace marks = sync::move_marks;

// The relay starts with no keyset for this account, so the merge has to mint one before the four
// notes can go up.
TEST_F(MoveTest, AMergeIntoAnAccountWithoutAKeysetMintsItAndAnswersItsCodeOnce) {
    foreign_notebook(4);
    bool held_at_switch = false;
    // Sampled in the middle of the run, since the hold is released by the time run() returns and
    // could not be seen from outside.
    neighbours->at_switch = [&] { held_at_switch = awake.sleep_held() == 1; };
    const Json dto = run(MoveKind::Merge);
    ASSERT_EQ(dto["outcome"], "done") << dto.dump();
    EXPECT_TRUE(dto["failure"].is_null());
    ASSERT_TRUE(dto["recoveryCode"].is_string());
    const std::string code = dto["recoveryCode"];
    // rfind with position 0 can match only at the start, so this asks whether the code begins with
    // the prefix.
    EXPECT_EQ(code.rfind("QV1-", 0), 0u);
    // False although a keyset was minted: for a plain merge the recovery code alone tells of it. A
    // person's merge back is the kind that answers true.
    EXPECT_EQ(dto["newKeyset"], false);
    EXPECT_TRUE(relay_model().keyset(auth::testing::kUser).has_value());
    EXPECT_EQ(notes(), 4);
    // A lower bound, not an equality: four notes need at least four entries, and the head may
    // count others.
    EXPECT_GE(relay_model().head(auth::testing::kUser), 4u) << "the notes went up to the account";
    EXPECT_EQ(dto["status"]["countsAsThisAccount"], true);
    EXPECT_FALSE(marks::moving(notebook->path()));
    EXPECT_EQ(logged().find(code), std::string::npos) << "the code reaches no log line";
    EXPECT_EQ(logged_count("sync.move_stopped"), 0u);
    // The person's run kept the computer awake, and only while it ran.
    EXPECT_TRUE(held_at_switch);
    EXPECT_EQ(awake.sleep_held(), 0);
    // Comparing the whole list also proves that the run took a single hold, not several in a row.
    EXPECT_EQ(awake.sleep_holds(), std::vector<std::string>{"Quorvane: A sync call the person clicked"});
}

TEST_F(MoveTest, RunsAreRefusedBeforeTheDoorWithTheirOwnWords) {
    foreign_notebook(1);
    // Each row blocks the run in one way with make, runs it with go, and lifts the block with undo
    // so that the next row meets only its own obstacle. signed_out has nothing to undo it and so
    // must stay last.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::function<Json()> go;
        const char* outcome;
        std::function<void()> undo;
    };
    // These live outside the table so that what make takes is still held while go runs. undo lets
    // go of it by resetting them.
    std::optional<MoveRun> held;
    std::optional<state::Door> closed;
    const Case cases[] = {
        {"another_move_runs", [&] { held.emplace(*sync->moves().begin()); }, [&] { return run(MoveKind::Merge); }, "gone",
         [&] { held.reset(); }},
        {"an_older_epoch", [] {}, [&] { return run(MoveKind::Merge, false, state->session_epoch() - 1); }, "gone",
         [] {}},
        {"consent_withdrawn", [&] { ASSERT_TRUE(sync::consent::withdraw(notebook->path())); },
         [&] { return run(MoveKind::Merge); }, "needsConsent",
         [&] { ASSERT_TRUE(sync::consent::grant(notebook->path())); }},
        {"the_notebook_being_emptied",
         [&] {
             // The notebook counts as closed for as long as the returned door is kept, hence the
             // move into closed rather than a local that would end with this lambda.
             auto door = notebook->close_door();
             ASSERT_TRUE(door);
             closed.emplace(std::move(*door));
         },
         [&] { return run(MoveKind::Merge); }, "gone", [&] { closed.reset(); }},
        {"signed_out", [&] { state->sign_out_locally(); }, [&] { return run(MoveKind::Merge); }, "signIn", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT inside make leaves only the lambda. The failure is recorded, but go and
        // undo still run for that row.
        c.make();
        const Json dto = c.go();
        EXPECT_EQ(dto["outcome"], c.outcome) << dto.dump();
        // Checked after every refusal, before undo, so a count left raised is reported under the
        // row that caused it.
        EXPECT_EQ(sync->drive_memory().flows_under_way(), 0u) << "the moves-under-way count is back";
        c.undo();
    }
    // A merge that got past the refusals would have minted a keyset here, as the test above shows,
    // so its absence covers all five rows at once.
    EXPECT_FALSE(relay_model().keyset(auth::testing::kUser).has_value()) << "no run reached the relay";
    EXPECT_EQ(notes(), 1);
}

TEST_F(MoveTest, AnAutomaticMergeBackWithoutAKeysetNeedsThePersonAndMintsNothing) {
    behind_notebook();
    const Json dto = auto_run();
    EXPECT_EQ(dto["outcome"], "needsPerson") << dto.dump();
    EXPECT_TRUE(dto["recoveryCode"].is_null());
    EXPECT_FALSE(relay_model().keyset(auth::testing::kUser).has_value());
    auto key = auth::load_device_key(state->keychain(), account);
    // Two layers: the outer result says whether the keychain could be read, the inner optional
    // whether it holds a key. The first must succeed before an empty second means anything.
    ASSERT_TRUE(key);
    EXPECT_FALSE(*key) << "nothing minted, nothing stored";
    // The ledger saw the run end needing the person; no run is under way.
    const auto entry = marks::read(notebook->path().parent_path() / marks::kMarker).ledger.at(digest());
    // at() throws for a missing key, so getting here already shows that the run wrote an entry for
    // this account.
    EXPECT_TRUE(entry.ended_this_pause);
    EXPECT_FALSE(entry.started);
    EXPECT_FALSE(sync->drive_memory().auto_merge_back_running());
    EXPECT_TRUE(awake.sleep_holds().empty()) << "an unattended run keeps nothing awake";

    // The same unattended run through the runner with a sleep door at hand.
    EXPECT_EQ(run(MoveKind::MergeBack, true)["outcome"], "needsPerson");
    EXPECT_TRUE(awake.sleep_holds().empty());
}

TEST_F(MoveTest, APersonsMergeBackMintsAKeysetAndSaysSo) {
    // The same notebook state that made the automatic run answer "needsPerson". Only who asked
    // differs, and here the missing keyset is minted.
    behind_notebook();
    add_notes(2);
    const Json dto = run(MoveKind::MergeBack);
    ASSERT_EQ(dto["outcome"], "done") << dto.dump();
    EXPECT_TRUE(dto["recoveryCode"].is_string());
    EXPECT_EQ(dto["newKeyset"], true);
    const marks::Marks left = marks::read(notebook->path().parent_path() / marks::kMarker);
    EXPECT_TRUE(left.merge_back_minted.empty()) << "the keyset mark is settled by the answer";
    EXPECT_FALSE(left.moving);
    EXPECT_EQ(notes(), 2);
}

TEST_F(MoveTest, AStopAtTheSwitchAnswersStoppedWithTheCodeItMinted) {
    foreign_notebook(4);
    // The stop comes from inside the run, on its own thread, so it lands after the keyset was
    // minted and before the commit has spoken to the relay.
    neighbours->at_switch = [&] { sync->moves().stop_running(); };
    const Json dto = run(MoveKind::Merge);
    EXPECT_EQ(dto["outcome"], "stopped") << dto.dump();
    ASSERT_TRUE(dto["recoveryCode"].is_string()) << "a minted keyset's code is never lost";
    EXPECT_TRUE(relay_model().keyset(auth::testing::kUser).has_value());
    // With four notes waiting, a finished merge would have brought the head to at least 4.
    EXPECT_EQ(relay_model().head(auth::testing::kUser), 0u) << "the commit's relay calls answered stopped";
    EXPECT_FALSE(marks::moving(notebook->path())) << "a switch that did not happen leaves no mark";
    EXPECT_EQ(dto["status"]["countsAsThisAccount"], false) << "the notebook is as it was";
    EXPECT_EQ(notes(), 4);
}

// The stop raised while the commit's first relay call (the account's state,
// asked just after the switch begins) waits at the relay: whatever that call
// then answers, the run answers "stopped", no later call reaches the relay,
// and the code minted on the way is handed back.
TEST_F(MoveTest, AStopWhileTheCommitsFirstRelayCallHangsAnswersStoppedWithTheCodeItMinted) {
    using quorvane::testing::RelayFault;
    using quorvane::testing::RelayRoute;
    foreign_notebook(4);
    auto& routes = service.relay();
    // Written by at_switch on the run's thread and read by the test thread while it polls, hence
    // atomics.
    std::atomic<bool> switching{false};
    std::atomic<std::size_t> asked_before{0};
    std::atomic<std::size_t> listed_before{0};
    neighbours->at_switch = [&] {
        // The order matters. Both counts are stored and the fault is set before switching turns
        // true, so a poller that sees the flag also sees the right baseline. With asked_before
        // still 0, a State call made before the switch would pass for the commit's own.
        asked_before = routes.calls(RelayRoute::State);
        listed_before = routes.calls(RelayRoute::Devices);
        routes.fault(RelayRoute::State, RelayFault::of(RelayFault::Kind::Hang));
        switching = true;
    };
    // The run blocks on the hanging call, so it needs a thread of its own while this one raises
    // the stop.
    auto running = std::async(std::launch::async, [&] { return run(MoveKind::Merge); });
    // A wait of zero seconds only polls. It can report ready because the launch policy is async; a
    // deferred task would never do so.
    const auto ended = [&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // If State had been called three times at the switch, the fourth call satisfies this. A run
    // that ends early satisfies it too, so the wait does not last the full minute, and the check
    // below tells the two apart.
    ASSERT_TRUE(quorvane::testing::eventually(
        [&] { return ended() || (switching && routes.calls(RelayRoute::State) > asked_before); },
        std::chrono::seconds(60)))
        << "the commit never asked the relay";
    ASSERT_FALSE(ended()) << "the run ended before its first relay call answered";
    sync->moves().stop_running();
    // The hanging answer goes only once the stop is up; again until the run
    // ends, in case the call began waiting after the first release.
    ASSERT_TRUE(quorvane::testing::eventually(
        [&] {
            routes.let_hanging_go();
            return ended();
        },
        std::chrono::seconds(60)));
    // get() also rethrows on this thread anything the run threw, and can be called only once.
    const Json dto = running.get();
    EXPECT_EQ(dto["outcome"], "stopped") << dto.dump();
    ASSERT_TRUE(dto["recoveryCode"].is_string()) << "a minted keyset's code is never lost";
    EXPECT_EQ(dto["recoveryCode"].get<std::string>().rfind("QV1-", 0), 0u);
    EXPECT_TRUE(relay_model().keyset(auth::testing::kUser).has_value());
    // The device list stands for the calls that follow State: its count must be what it was at the
    // switch. The head of 0 below shows that no notes went up either.
    EXPECT_EQ(routes.calls(RelayRoute::Devices), listed_before.load()) << "a call after the stop reached the relay";
    EXPECT_EQ(relay_model().head(auth::testing::kUser), 0u);
    EXPECT_FALSE(marks::moving(notebook->path())) << "a switch that did not happen leaves no mark";
    EXPECT_EQ(dto["status"]["countsAsThisAccount"], false) << "the notebook is as it was";
    EXPECT_EQ(notes(), 4);
    // A stopped run gives its slot back, so a later move can begin.
    EXPECT_FALSE(sync->moves().runs());
}

TEST_F(MoveTest, TheAutomaticMergeBackIsNotDueOffTheGateOrWhileOneRuns) {
    foreign_notebook(1);  // the gate is "otherAccount"
    Json dto = auto_run();
    EXPECT_EQ(dto["outcome"], "notDue");
    // The ledger lives in the marker file, so the file not existing proves that nothing was
    // recorded for a merge back that was not due.
    EXPECT_FALSE(std::filesystem::exists(notebook->path().parent_path() / marks::kMarker)) << "no ledger change";

    // The flag is taken by hand, with no run behind it. A call that answers "notDue" must leave it
    // as it found it, since it belongs to whoever set it.
    ASSERT_TRUE(sync->drive_memory().begin_auto_merge_back());
    dto = auto_run();
    EXPECT_EQ(dto["outcome"], "notDue");
    EXPECT_TRUE(sync->drive_memory().auto_merge_back_running()) << "the running one keeps its flag";
    EXPECT_FALSE(std::filesystem::exists(notebook->path().parent_path() / marks::kMarker));
}

// A candidate naming an identity this notebook already retired: the first
// commit is refused, and the second pass enrolls a new identity with the
// account key the first pass found.
TEST_F(MoveTest, ACommitMetByARetiredIdentityGoesAgainUnderANewOne) {
    foreign_notebook(2);
    // This first merge makes the notebook the account's own, installs an identity and puts the
    // device and account keys in the keychain. The rest of the test needs all three.
    ASSERT_EQ(run(MoveKind::Merge)["outcome"], "done");
    const std::string merged = installed_id(*notebook).value_or("");
    // If the merge had settled on the retired id, the candidate below would name the identity in
    // use and the commit would have nothing to refuse.
    ASSERT_NE(merged, "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
    ASSERT_TRUE(notebook->with_conn(
        [](state::Connection& conn) { return quorvane_sync::backup::mark_relay_behind(conn); }));

    // The keyset also opens for the retired identity with this device's key,
    // and the candidate names it.
    auto device_key = auth::load_device_key(state->keychain(), account);
    auto account_key = auth::load_account_key(state->keychain(), account);
    // Both layers are checked for each key, because the double dereference below is undefined on a
    // failed read or an empty slot.
    ASSERT_TRUE(device_key && *device_key && account_key && *account_key);
    const auto retired = *quorvane_sync::DeviceId::parse("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");  // install_engine's
    ASSERT_TRUE(quorvane_sync::pairing::publish_wrap(client(), **account_key, retired, **device_key));
    ASSERT_TRUE(sync::candidate::remember(notebook->path(), auth::testing::kUser, retired.text()));

    const Json dto = run(MoveKind::MergeBack);
    ASSERT_EQ(dto["outcome"], "done") << dto.dump();
    const std::string now_installed = installed_id(*notebook).value_or("");
    // The new identity must be a third one: neither the retired candidate nor the id that the
    // first merge installed.
    EXPECT_NE(now_installed, retired.text());
    EXPECT_NE(now_installed, merged);
    auto candidate = sync::candidate::entry(notebook->path(), auth::testing::kUser);
    // The outer value says that the marks could be read; the inner one, checked next, that no
    // candidate is left for this account.
    ASSERT_TRUE(candidate);
    EXPECT_FALSE(*candidate) << "the refused candidate is forgotten";
    EXPECT_EQ(notes(), 2);
}

// Against python3-dbusmock's logind on a private system bus: the desktop's
// sleep door holds one inhibitor through a person's run and none through an
// unattended one.
TEST_F(MoveTest, APersonsRunHoldsALogindInhibitorThroughoutAndAnUnattendedOneNone) {
    using quorvane::testing::PrivateBus;
    PrivateBus system{PrivateBus::Kind::System};
    ASSERT_TRUE(system.ready());
    system.spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"});
    // spawn returns before the mock has claimed its name, and a call made earlier would find
    // nobody to answer it.
    ASSERT_TRUE(PrivateBus::wait_for([&] { return system.owned("org.freedesktop.login1"); }, std::chrono::seconds(60)));
    // The status of a pipeline is that of its last command, so this is true when grep finds the
    // text. The text stands between double quotes in the shell, where single quotes pass through
    // literally but a double quote or a dollar sign would not.
    const auto inhibitors = [&](const char* text) {
        return system.run({"/usr/bin/sh", "-c",
                           std::string("gdbus call --system --dest org.freedesktop.login1 --object-path "
                                       "/org/freedesktop/login1 --method org.freedesktop.login1.Manager.ListInhibitors "
                                       "| grep -q \"") + text + "\""}) == 0;
    };
    shell::PolkitOwnerCheck desktop_door;
    foreign_notebook(1);
    bool listed_at_switch = false;
    neighbours->at_switch = [&] {
        // logind lists what is blocked, who asked, why and the mode, in that order, so one string
        // checks all four. It is read at the switch because the entry is gone once the run ends.
        listed_at_switch = inhibitors("'idle:sleep', 'Quorvane', 'A sync call the person clicked', 'block'");
    };
    ASSERT_EQ(run(MoveKind::Merge, false, std::nullopt, &desktop_door)["outcome"], "done");
    EXPECT_TRUE(listed_at_switch);
    // Polled because an inhibitor ends when its file descriptor closes, which the service notices
    // in its own time.
    EXPECT_TRUE(PrivateBus::wait_for([&] { return !inhibitors("idle:sleep"); }, std::chrono::seconds(60)))
        << "the inhibitor went with the run";

    // An unattended merge back never asks logind: still the one Inhibit call.
    const auto inhibit_calls = [&](int n) {
        // Counts the recorded Inhibit calls rather than the locks now held, so one taken and
        // quickly released would show as well. grep -o puts each match on its own line for wc to
        // count.
        return system.run({"/usr/bin/sh", "-c",
                           std::string("test \"$(gdbus call --system --dest org.freedesktop.login1 --object-path "
                                       "/org/freedesktop/login1 --method org.freedesktop.DBus.Mock.GetMethodCalls "
                                       "Inhibit | grep -o idle:sleep | wc -l)\" = ") +
                               std::to_string(n)}) == 0;
    };
    // The baseline left by the person's run. Had the unattended run asked too, the second check
    // would find 2.
    ASSERT_TRUE(inhibit_calls(1));
    ASSERT_TRUE(notebook->with_conn(
        [](state::Connection& conn) { return quorvane_sync::backup::mark_relay_behind(conn); }));
    run(MoveKind::MergeBack, true, std::nullopt, &desktop_door);
    EXPECT_TRUE(inhibit_calls(1));
}

}  // namespace
}  // namespace quorvane::sync_client::moves::testing
