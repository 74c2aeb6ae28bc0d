// A signed-in account state over the service fake, a notebook beside its
// journal, every neighbouring state the emptying reaches, the notebook, auth
// and emptying commands on a dispatcher of their own, and the one
// diagnostic log of the test program.
#pragma once

#include <fstream>
#include <future>
#include <quorvane_storage/repository.hpp>
#include <sstream>

#include "auth/commands.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/session_fixture.hpp"
#include "cleanup/provider_cleanup.hpp"
#include "commands/app_control.hpp"
#include "commands/register.hpp"
#include "diag/log.hpp"
#include "dictation/history_store.hpp"
#include "dispatch/dispatcher.hpp"
#include "emptied/commands.hpp"
#include "emptied/host.hpp"
#include "emptied/tests/step_record.hpp"
#include "notifications/scheduler.hpp"
#include "settings_sync/bridge.hpp"
#include "state/notebook_state.hpp"
#include "sync/drive_seam.hpp"
#include "voice/voice_state.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::emptied::testing {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not a failure, so a check for absent text
// passes on a missing file too.
inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The default, ok false with a null value, is what send returns when no reply came in time.
struct Sent {
    bool ok = false;
    nlohmann::json value;
};

// Members are built in the order they are declared, and later ones use earlier ones: the
// dispatcher takes states and events, voice_dir is made from data. SetUp opens the notebook and
// registers the commands but leaves the application's states to ready(), which a test calls once
// it has changed what it needs to.
class EmptiedTest : public auth::testing::SessionTest {
protected:
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};
    std::shared_ptr<state::NotebookState> notebook;
    std::shared_ptr<commands::RecordingAppControl> control =
        std::make_shared<commands::RecordingAppControl>();
    fs::path data = dir.path();
    fs::path voice_dir = data / "voice-spool";
    StepRecord steps;

    void SetUp() override {
        // Built once, by the first test that runs. The log is installed at most once here, so the
        // tests share one file and its text builds up from test to test.
        static quorvane::testing::TempFolder log_folder;  // outlives every test of the program
        if (!diag::installed())
            diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
        steps.watch(states);
        auto opened = state::NotebookState::open(data / "quorvane.db");
        // A fatal failure in SetUp keeps the test body from running, so tests can use notebook
        // without checking it.
        ASSERT_TRUE(opened) << opened.error().display();
        notebook = std::move(*opened);
        ASSERT_TRUE(commands::register_notebook_commands(dispatcher));
        ASSERT_TRUE(auth::register_commands(dispatcher));
        ASSERT_TRUE(emptied::register_commands(dispatcher));
    }
    // Registers every state; a test changes `state` or `voice_dir` first.
    // The registry keeps the first object of each type.
    void ready() {
        states.manage(notebook);
        states.manage(state);
        // Registered under the interface type, so code that asks for AppControl gets the recording
        // one.
        states.manage<commands::AppControl>(control);
        states.manage_new<sync::DriveSeam>();
        states.manage_new<voice::VoiceState>();
        states.manage(std::make_shared<voice_spool::VoiceSpool>(voice_dir));
        states.manage_new<dictation::DictationState>(data);
        states.manage_new<dictation::HistoryStore>(dictation::HistoryStore::beside(data));
        states.manage_new<cleanup::ProviderCleanup>(
            data / "dictation-cleanup-provider.json", data / "dictation-cleanup-key-owed",
            std::chrono::seconds(10),
            std::make_unique<auth::Keyring>(platform, "app.quorvane.desktop.dictation"));
        states.manage_new<settings_sync::SettingsStore>();
        states.manage_new<settings_sync::SettingsBridge>();
        states.manage_new<notifications::NotificationScheduler>(
            notifications::NotificationScheduler::beside(data));
    }
    void TearDown() override { notebook.reset(); }

    // The restart function is empty, and both references point into the fixture, so a Host must
    // not outlive the test.
    Host host() { return Host{states, events, {}}; }

    Sent send(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        // The responder shares ownership of the promise, so a reply that comes after the timeout
        // below still has a live promise to set.
        auto promise = std::make_shared<std::promise<dispatch::Reply>>();
        auto reply = promise->get_future();
        dispatch::guarded(dispatcher,
                          dispatch::Call{command, dispatch::Payload::json(args.dump()), "main",
                                         dispatch::Responder([promise](dispatch::Reply r) {
                                             promise->set_value(std::move(r));
                                         })});
        // The null value returned here also reads as a proper null answer, so the failure is
        // recorded now instead of being left to the caller's checks.
        if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << command << " was never answered";
            return {};
        }
        auto r = reply.get();
        // A reply that is not valid JSON throws from parse, which fails the test.
        return {r.ok, nlohmann::json::parse(r.json)};
    }

    void add_entry(const std::string& id) {
        const nlohmann::json entry{{"id", id},
                                   {"text", "note " + id},
                                   {"createdAt", "2025-03-01T08:30:00.000Z"},
                                   {"updatedAt", "2025-03-01T08:30:00.000Z"}};
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(send("entry_upsert", {{"entry", entry}}).ok);
    }
    std::size_t entries() {
        auto all = notebook->with_conn(
            [](quorvane_storage::Connection& c) { return quorvane_storage::repository::all(c); });
        // A failed read counts as 0, the same as an empty notebook.
        return all ? all->size() : 0;
    }
    std::string log() const { return slurp(diag::installed()->folder() / "diagnostic.log"); }
    std::vector<std::string> trail() const { return steps.calls(); }
    std::size_t emitted(std::string_view event) const { return events.named(event).size(); }
};

inline constexpr const char* kIdA = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
inline constexpr const char* kIdB = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";

}  // namespace quorvane::emptied::testing
