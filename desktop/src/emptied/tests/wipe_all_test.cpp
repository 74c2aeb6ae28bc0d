/*
 * Sends the "data_wipe" command through the fixture and checks what is gone, what is still owed
 * and what was announced. Each test first puts state on disk, in the keychain or in the shared
 * objects, then calls ready(), or the other way round where the order does not matter, and sends
 * the command. The failure tests block one path each, which separates steps that stop the wipe
 * (the journal, the notebook itself) from later ones that only log. The trail, the log, the
 * emitted events and the journal serve as evidence.
 */
#include <thread>

#include "ask/ask_state.hpp"
#include "emptied/tests/emptied_fixture.hpp"
#include "models/search_pack.hpp"

namespace quorvane::emptied::testing {
namespace {

using Wipe = EmptiedTest;

TEST_F(Wipe, EmptiesSignsOutClearsTheKeysAndRunsEveryStepInOrder) {
    // Nearly every trace a wipe has to remove is planted below, so that the checks after the
    // command have something to miss.
    ready();
    stored_session(now());
    ASSERT_TRUE(state->is_signed_in());
    ASSERT_TRUE(platform.keychain().set(item_service(), "k-acct@" + auth::testing::kUser,
                                        auth::SecretBytes(68, 7)));
    add_entry(kIdA);
    add_entry(kIdB);
    std::ofstream(data / "sync-compaction") << "x";
    for (const char* marker : {"sync-candidate", "sync-code-unsaved", "sync-code-reminders", "sync-move-marks",
                               "sync-direct-writes-owed"})
        std::ofstream(data / marker) << "x";
    fs::create_directories(data / "sync-join");
    for (const char* stash : {"join-stash.json", "join-stash.unreadable-0.json", "join-stash.aside.none.json"})
        std::ofstream(data / "sync-join" / stash) << "x";
    std::ofstream(data / "dictation-cleanup-provider.json") << "{}";
    ASSERT_TRUE(platform.keychain().set("app.quorvane.desktop.dictation", "dictation-cleanup-key",
                                        auth::SecretBytes(40, 'k')));
    fs::create_directories(data / "voice-spool");
    std::ofstream(data / "voice-spool" / "take.pcm") << "x";
    std::ofstream(data / "dictation.sqlite") << "x";
    // A warning from before the wipe: its absence later proves that the old log was emptied, and
    // it would otherwise trip the check for "WARN".
    diag::warn("test", "written_before_the_wipe");
    // Counted after the sign-in, so that an unchanged number afterwards means the wipe itself sent
    // nothing.
    const auto before = service.all_requests().size();

    EXPECT_TRUE(send("data_wipe").ok);

    EXPECT_EQ(entries(), 0u);
    EXPECT_FALSE(state->is_signed_in());
    EXPECT_FALSE(record());
    EXPECT_FALSE(platform.keychain().peek(item_service(), "k-acct@" + auth::testing::kUser));
    EXPECT_EQ(service.all_requests().size(), before);  // ended locally: no logout
    for (const char* gone : {"sync-compaction", "sync-candidate", "sync-code-unsaved", "sync-code-reminders",
                             "sync-move-marks", "sync-direct-writes-owed", "sync-join/join-stash.json",
                             "sync-join/join-stash.unreadable-0.json", "sync-join/join-stash.aside.none.json",
                             "dictation-cleanup-provider.json", "voice-spool", "dictation.sqlite"})
        EXPECT_FALSE(fs::exists(data / gone)) << gone;
    // Wiping all data deletes the provider key at once, and with it the marker.
    EXPECT_FALSE(platform.keychain().peek("app.quorvane.desktop.dictation", "dictation-cleanup-key"));
    EXPECT_FALSE(fs::exists(data / "dictation-cleanup-key-owed"));
    // The order follows wipe_all: pairing is cancelled before the journal is written, and the
    // other steps run once the notebook is empty.
    EXPECT_EQ(trail(), (std::vector<std::string>{
                           "sync::cancel_pairing_now",
                           "sync::forget_compaction_marks",
                           "settings_sync::SettingsBridge::forget",
                           "settings_sync::SettingsStore::forget_sync_state",
                           "cleanup::ProviderCleanup::wipe(now)",
                           "dictation::cancel_all",
                           "dictation::clear_spool",
                       }));
    EXPECT_EQ(emitted(kEmptiedEvent), 1u);
    EXPECT_EQ(emitted("settings-sync:status"), 1u);
    EXPECT_EQ(events.named(kEmptiedEvent)[0].target, dispatch::EventTarget::all());
    EXPECT_EQ(events.named(kEmptiedEvent)[0].payload_json, "null");
    const auto logged = log();
    EXPECT_EQ(logged.find("written_before_the_wipe"), std::string::npos);
    EXPECT_NE(logged.find("data_deleted"), std::string::npos);
    // No step fails in this set-up, so a single warning means that one of them could not finish;
    // the log is printed to show which.
    EXPECT_EQ(logged.find("WARN"), std::string::npos) << logged;

    // The emptying itself is settled, while the page's share stays owed until the page has done
    // its part.
    const auto journal = owed->read();
    EXPECT_FALSE(journal.emptying);
    EXPECT_TRUE(journal.page);
    EXPECT_TRUE(journal.page_wiped);
    EXPECT_EQ(send("leaving_page_owed").value, "wiped");
    // The nudge comes after the drive gate is released, once per wipe.
    EXPECT_EQ(states.get<sync::DriveSeam>()->nudges(), 1u);
    add_entry(kIdA);  // the door is open again
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Wipe, TheQuestionPipelineForgetsTheOldNotebooksWordsAndEndsItsSweep) {
    // The test keeps its own pointer to the store it hands to the ask state, so it can set and
    // read the sweep's counters directly.
    auto packs = std::make_shared<models::PackStore>(data, models::EnglishPackLocation{}, false);
    auto ask = std::make_shared<ask::AskState>(data / "models", packs);
    states.manage(ask);
    ready();
    // One round with a sweep under way and one without: both must reset the store, but the event
    // is due only in the first.
    for (const bool sweeping : {true, false}) {
        add_entry(kIdA);
        ask->set_vocabulary({{"flowerpot", 2}});
        // What a sweep's thread leaves in the store while it runs.
        packs->running = sweeping;
        // Values other than zero, so that the zeros expected below come from the wipe and not from
        // a fresh store.
        packs->done = 3;
        packs->total = 7;
        const auto generation = packs->generation.load();
        events.clear();

        EXPECT_TRUE(send("data_wipe").ok);
        EXPECT_TRUE(ask->engine()->vocabulary.empty()) << sweeping;
        // A newer generation ends a sweep after its page.
        EXPECT_EQ(packs->generation.load(), generation + 1) << sweeping;
        EXPECT_EQ(packs->done.load(), 0u) << sweeping;
        EXPECT_EQ(packs->total.load(), 0u) << sweeping;
        const auto told = events.named("ask:reembed");
        ASSERT_EQ(told.size(), sweeping ? 1u : 0u);
        if (sweeping) {
            // The event reports the sweep as ended and its 3 of 7 as 0 of 0.
            EXPECT_EQ(told[0].payload_json, R"({"pack":"english","running":false,"done":0,"total":0})");
        }
    }
}

TEST_F(Wipe, WithTheServiceDownItCompletesLocally) {
    // The account state is replaced before ready(), by one that points away from the test service.
    state = make("http://127.0.0.1:1");
    ready();
    stored_session(now());
    add_entry(kIdA);
    EXPECT_TRUE(send("data_wipe").ok);
    EXPECT_EQ(entries(), 0u);
    EXPECT_FALSE(state->is_signed_in());
    EXPECT_TRUE(service.all_requests().empty());
}

TEST_F(Wipe, ASecondWipeWhileOneRunsIsBusy) {
    ready();
    add_entry(kIdA);
    std::optional<state::WriteInFlight> write;
    // The first wipe closes the door and then waits for writes already begun, so this one keeps it
    // inside the wipe for as long as the test needs.
    write.emplace(notebook->write_in_flight());  // holds the first wipe at its wait
    // launch::async forces a separate thread; a deferred call would not start before get(), and
    // the loop below would spin forever.
    auto first = std::async(std::launch::async, [&] { return send("data_wipe"); });
    while (notebook->write_if_open()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above ends once no new write is let in, so the door is known to be closed when the
    // second command is sent.
    const Sent second = send("data_wipe");
    // Must come before first.get(), which would otherwise wait for a wipe that is itself waiting
    // for this write.
    write.reset();
    EXPECT_TRUE(first.get().ok);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.value["kind"], "busy");
    EXPECT_EQ(second.value["message"], "busy: the notebook is being emptied");
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(emitted(kEmptiedEvent), 1u);
}

TEST_F(Wipe, AVoiceSpoolThatCannotBeClearedIsLoggedAndTheWipeGoesOn) {
    // A spool below a plain file cannot be removed, whoever runs the test.
    std::ofstream(data / "blocker") << "x";
    // Set before ready(), with the blocker file standing where a parent folder would have to be.
    voice_dir = data / "blocker" / "voice-spool";
    ready();
    add_entry(kIdA);
    EXPECT_TRUE(send("data_wipe").ok);
    EXPECT_EQ(entries(), 0u);
    EXPECT_NE(log().find("recordings_waiting_outlive_emptying"), std::string::npos) << log();
    EXPECT_EQ(emitted(kEmptiedEvent), 1u);
}

TEST_F(Wipe, AProviderSetUpThatCannotBeMarkedIsLoggedByKind) {
    ready();
    // A folder with something in it takes the marker's temporary name, so no file can be written
    // there.
    fs::create_directories(data / "dictation-cleanup-key-owed.tmp" / "in-the-way");
    std::ofstream(data / "dictation-cleanup-provider.json") << "{}";
    add_entry(kIdA);
    EXPECT_TRUE(send("data_wipe").ok);
    EXPECT_EQ(entries(), 0u);
    const auto logged = log();
    const auto at = logged.find("ai_provider_setup_outlives_emptying");
    ASSERT_NE(at, std::string::npos) << logged;
    // The search is cut to the rest of the same log line, so a kind logged by another message
    // cannot satisfy it.
    EXPECT_NE(logged.substr(at, logged.find('\n', at) - at).find("kind=storage"), std::string::npos)
        << logged;
    EXPECT_EQ(emitted(kEmptiedEvent), 1u);
}

TEST_F(Wipe, AJournalThatCannotBeWrittenStopsTheWipeBeforeTheNotebook) {
    ready();
    add_entry(kIdA);
    // The journal's temporary name is blocked by a folder. The wipe must not delete anything it
    // could not first record, so it has to fail here.
    fs::create_directories(data / "leaving-owed.tmp" / "in-the-way");
    const auto refused = send("data_wipe");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value["kind"], "path") << refused.value;
    EXPECT_EQ(entries(), 1u);
    // Cancelling the pairing comes before the journal, so it is the one step that has already run.
    EXPECT_TRUE(trail() == std::vector<std::string>{"sync::cancel_pairing_now"});
    EXPECT_EQ(emitted(kEmptiedEvent), 0u);
    add_entry(kIdB);  // the door reopened
    EXPECT_EQ(entries(), 2u);
}

TEST_F(Wipe, AStrandedNotebookAsksForARestartAndTheJournalKeepsTheEmptying) {
    ready();
    add_entry(kIdA);
    // The file goes and a folder takes its name: the wipe cannot open a
    // fresh notebook there.
    fs::remove(data / "quorvane.db");
    fs::create_directories(data / "quorvane.db" / "in-the-way");
    const auto failed = send("data_wipe");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(notebook->is_stranded());
    EXPECT_TRUE(fs::exists(data / "show-at-next-start"));
    // The quit cause is recorded before the restart is asked for.
    EXPECT_EQ(control->requests(), (std::vector<std::string>{"quit_cause:restart", "restart"}));
    const auto journal = owed->read();
    ASSERT_TRUE(journal.emptying);
    // The commit is journaled only after the notebook was emptied, so the next start finds an
    // emptying that began and did not finish.
    EXPECT_FALSE(journal.emptying->committed);
    EXPECT_EQ(emitted(kEmptiedEvent), 0u);
}

}  // namespace
}  // namespace quorvane::emptied::testing
