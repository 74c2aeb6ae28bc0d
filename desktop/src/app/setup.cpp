#include "app/setup.hpp"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "app/ask_host.hpp"
#include "app/launch_repairs.hpp"
#include "app/model_hooks.hpp"
#include "app/notebook_step.hpp"
#include "app_context/context.hpp"
#include "ask/core_warnings.hpp"
#include "ask/embedding.hpp"
#include "ask/reembed.hpp"
#include "auth/auth_state.hpp"
#include "auth/keepalive.hpp"
#include "auth/keyring.hpp"
#include "cleanup/local_cleanup.hpp"
#include "cleanup/provider_cleanup.hpp"
#include "clock_locale/clock_locale.hpp"
#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "diag/sys.hpp"
#include "dictation/history/retention.hpp"
#include "dictation/history_store.hpp"
#include "dictation/pipeline/install.hpp"
#include "dictation/trigger/connect.hpp"
#include "dictation/trigger/install.hpp"
#include "login_item/autostart.hpp"
#include "login_item/markers.hpp"
#include "models/download.hpp"
#include "models/ml_models.hpp"
#include "models/model_state.hpp"
#include "models/search_pack.hpp"
#include "models/stt_models.hpp"
#include "net/api_base.hpp"
#include "news/news.hpp"
#include "notifications/alert_open.hpp"
#include "notifications/ringing.hpp"
#include "notifications/session_wake.hpp"
#include "notifications/usage_counter.hpp"
#include "panics/panics.hpp"
#include "settings_sync/bridge.hpp"
#include "settings_sync/status.hpp"
#include "settings_sync/store.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/quick_capture.hpp"
#include "shell/windows/shell_state.hpp"
#include "shortcuts/dictation_trigger.hpp"
#include "shortcuts/tray.hpp"
#include "stt/stt_state.hpp"
#include "state/notebook_state.hpp"
#include "sync/drive_seam.hpp"
#include "sync_client/cut_off/cut_off.hpp"
#include "sync_client/wiring/device_neighbours.hpp"
#include "sync_client/settings/wiring.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "telemetry/telemetry.hpp"
#include "updates/check.hpp"
#include "updates/updates.hpp"
#include "voice/pulse_source.hpp"
#include "voice/voice_state.hpp"
#include "voice_spool/commands.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::app {

namespace fs = std::filesystem;
using quorvane_support::fail;

namespace {

std::uint64_t now_ms_or_zero() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

std::vector<std::string> preferred_languages() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view rest(list);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            if (auto tag = clock_locale::language_tag(rest.substr(0, colon))) languages.push_back(*tag);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        if (!languages.empty()) return languages;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        if (auto tag = clock_locale::language_tag(value)) languages.push_back(*tag);
        break;
    }
    return languages;
}

namespace {

// The data folder and the diagnostic log, before anything can log. A data
// folder that cannot be made private is no reason to end here: the notebook
// step says why on the page, and the log keeps the system's words. Answers
// that refusal.
std::optional<std::string> start_data_folder_and_log(const SetupInputs& inputs) {
    const fs::path& data = inputs.folders.data;
    auto made = ensure_private_folder(data);
    const auto languages = preferred_languages();
    fs::path logs = inputs.folders.logs;
    if (!ensure_private_folder(logs)) logs = data / "logs";
    std::optional<fs::path> crashes;
    if (inputs.folders.state) crashes = panics::default_crash_folder(*inputs.folders.state);
    std::optional<std::string_view> language;
    if (!languages.empty()) language = languages.front();
    diag::install(diag::Log::start(logs, crashes, diag::sys::header(language)));
    durable::tell_folder_flush_failures([](const std::error_code& failure) {
        diag::warn("durable", "folder_sync_failed", {{"error", diag::Value::error(failure.message())}});
    });
    ask::install_core_warnings();
    if (made) return std::nullopt;
    diag::error("app", "data_folder_refused", {{"error", diag::Value::error(made.error())}});
    return std::move(made).error();
}

// Whether the main window shows at this start, and the login-item markers;
// answers whether this start keeps the window hidden.
bool login_item_markers(shell::AppHandle& app, const fs::path& data) {
    const bool hidden = login_item::hidden_at_this_start(data, app.args());
    if (!hidden) shell::show_main(app.platform());
    app.states().manage_new<login_item::ShowAtNextStart>(data / login_item::kShowAtNextStartFile);
    auto chose = std::make_shared<login_item::ChoseStartAtLogin>(
        login_item::ChoseStartAtLogin{data / login_item::kChoseStartAtLoginFile});
    app.states().manage(chose);
    app.states().manage_new<login_item::ShowWindowAtLogin>(data / login_item::kShowWindowAtLoginFile);
    login_item::keep_pointing_here(chose);
    return hidden;
}

// Dictation: the history, the spool left by a crash, the state.
void dictation_history_spool_and_state(shell::AppHandle& app, const fs::path& data) {
    app.states().manage_new<dictation::HistoryStore>(dictation::HistoryStore::beside(data));
    dictation::keep_retention(app);
    dictation::pipeline::install(app, data);
}

// Provider clean-up, before the notebook so that it exists without one.
// A key removal an emptying could not finish is done now, off this
// thread: the keychain may ask the user.
void provider_cleanup_before_the_notebook(shell::AppHandle& app, const fs::path& data) {
    app.states().manage_new<cleanup::ProviderCleanup>(
        data / "dictation-cleanup-provider.json", data / "dictation-cleanup-key-owed", std::chrono::seconds(10),
        std::make_unique<auth::Keyring>(app.platform(), std::string(auth::kKeychainService) + ".dictation"));
    cleanup::provider::finish_owed_removal_soon(app.states().get<cleanup::ProviderCleanup>());
}

// The updater: its stash lives in the cache folder only when this copy
// can replace itself, and only then does the updater thread start.
void updater_and_news(shell::AppHandle& app, const SetupInputs& inputs, const fs::path& data) {
    const fs::path stash_parent = inputs.folders.cache && updates::may_update() ? *inputs.folders.cache : data;
    app.states().manage_new<updates::Updates>(data, stash_parent);
    // The registered one: a state registered ahead of the set-up wins.
    auto updater = app.states().get<updates::Updates>();
    updater->attach(app);
    if (inputs.update_source) {
        updates::Source source = *inputs.update_source;
        source.running_version = updater->running_version();
        updater->use_source(std::move(source));
    }
    app.install_updates_with(updater);
    if (auto handle = app.states().get<shell::AppHandle>()) updates::start(handle);
    app.states().manage_new<news::NewsSource>(news::NewsSource{inputs.api_base, {}});
}

// The model download store, the speech state, local clean-up, search
// packs and the ask host; no engine is loaded yet. The engines are handed
// to the quit flow, which releases them at exit.
void models_speech_and_ask(shell::AppHandle& app, const SetupInputs& inputs, const fs::path& data) {
    const fs::path models = data / "models";
    auto model_state = std::make_shared<models::ModelState>(data);
    app.states().manage_new<stt::SttState>(models);
    app.states().manage_new<cleanup::LocalCleanup>(models / "Qwen3.5-2B-Q4_K_M.gguf");
    app.free_at_exit(app.states().get<cleanup::LocalCleanup>());
    app.free_at_exit(app.states().get<stt::SttState>());
    app.states().manage(model_state);
    app.states().manage_new<stt_models::DeviceLanguages>(stt_models::DeviceLanguages{&preferred_languages});
    connect_model_hooks(app.states());
    app.states().manage_new<models::MlModelState>(models);
    models::EnglishPackLocation english;
    if (inputs.resources) {
        english.model = models::locate(*inputs.resources, models::kEnglishFiles[0].name);
        english.vocab = models::locate(*inputs.resources, models::kEnglishFiles[1].name);
    }
    auto packs = models::PackStore::for_launch(data, std::move(english));
    app.states().manage_new<ask::AskState>(models, packs);
    app.states().get<ask::AskState>()->set_host(application_ask_host(inputs.api_base));
    app.states().manage(packs);
    ask::resume_reembed({app.states(), app.events()});
}

// Usage counters and voice.
std::shared_ptr<telemetry::Telemetry> usage_counters_and_voice(shell::AppHandle& app, const SetupInputs& inputs,
                                                               const fs::path& data) {
    auto counters = std::make_shared<telemetry::Telemetry>(
        telemetry::Telemetry::open(data, std::string(app_context::compiled_version()), kPlatformWord));
    app.states().manage_new<voice::VoiceState>(counters);
    app.states().manage<voice::AudioSource>(voice::pulse_audio_source());
    auto voice_notes = std::make_shared<voice_spool::VoiceSpool>(data / "voice-spool");
    voice_notes->recover(app_context::compiled_version(), static_cast<std::int64_t>(now_ms_or_zero()));
    app.states().manage(voice_notes);
    voice_spool::start_ticker(app);
    app.states().manage(counters);
    app.states().manage<telemetry::TelemetryRecorder>(counters);
    if (!inputs.api_base.empty()) counters->flush_in_background(inputs.api_base);
    return counters;
}

// Accounts, sync and settings sync. The account state's journal sits
// beside the notebook; it follows the notebook's session cell.
void accounts_sync_and_settings_sync(shell::AppHandle& app, const SetupInputs& inputs, const fs::path& data) {
    if (!inputs.api_base.empty() && !net::allowed_base(inputs.api_base))
        diag::info("net", "test_api_base", {{"loopback", diag::Value::flag(true)}});
    if (inputs.test_sign_in) diag::info("auth", "test_sign_in", {{"loopback", diag::Value::flag(true)}});
    auto settings = settings_sync::SettingsStore::open(data);
    auto account = auth::AuthState::with_owed(auth::Owed::beside(data / kNotebookFile), app.platform(),
                                              inputs.api_base, kPlatformWord, inputs.test_sign_in);
    if (auto notebook = app.states().get<state::NotebookState>()) account->install_session_cell(notebook->session());
    account->install_last_account_digest(settings->last_account());
    app.states().manage(account);
    // The sync client's state, also under its low seam's type; it holds the
    // account key the account state empties when a session ends.
    auto sync_client_state = std::make_shared<sync_client::SyncState>();
    app.states().manage(sync_client_state);
    app.states().manage<sync::DriveSeam>(sync_client_state);
    // A note or category write that queued ops asks for a pass itself.
    if (auto notebook = app.states().get<state::NotebookState>()) {
        notebook->install_ops_queued([seam = std::weak_ptr<sync::DriveSeam>(sync_client_state)] {
            if (auto held = seam.lock()) held->nudge();
        });
    }
    account->adopt_sync_cache(sync_client_state->keys().account_cache());
    app.states().manage(settings);
    app.states().manage_new<settings_sync::SettingsBridge>();
    app.states().manage_new<settings_sync::AnnouncedStatus>();
    // The cycle hook, the account's two hooks (the session's also reaches
    // the sync client and the cut-off check) and the bridge's start.
    sync_client::wire_settings_sync({app.states(), app.events()}, [handle = app.states().get<shell::AppHandle>()] {
                                          if (handle) sync_client::cut_off::session_changed(*handle);
                                      });
}

// The shell's state and its windows other than the main one.
quorvane_support::Result<void, std::string> shell_state_and_other_windows(shell::AppHandle& app) {
    app.states().manage_new<shell::ShellState>();
    if (auto built = shell::create_quick_capture_window(app.platform()); !built)
        return fail("invalid window: " + built.error());
    auto trigger_requests = std::make_shared<shortcuts::DictationTrigger>();
    app.states().manage(trigger_requests);
    auto trigger = dictation::trigger::TriggerHost::create(app.platform(), app.states().get<shell::ShellState>());
    dictation::trigger::connect_shortcuts(*trigger_requests, trigger);
    app.states().manage(trigger);
    if (auto installed = dictation::trigger::install(app, trigger); !installed)
        return fail(installed.error().display());
    if (auto built = shortcuts::create_tray(app); !built) return fail(built.error().display());
    if (auto set = shortcuts::install_app_menu(app); !set) return fail(set.error().display());
    return {};
}

// Reminders and opening an entry named by this launch.
void reminders_and_opening_an_entry(shell::AppHandle& app, const fs::path& data,
                                     const std::shared_ptr<telemetry::Telemetry>& counters) {
    app.states().manage_new<notifications::NotificationScheduler>(notifications::NotificationScheduler::beside(data));
    app.states().manage<notifications::DeliveryCounter>(
        std::make_shared<notifications::UsageDeliveryCounter>(counters));
    // What fell due while the machine slept rings once the user is back.
    notifications::wake_on_return(app.platform().session_events(),
                                  *app.states().get<notifications::NotificationScheduler>());
    app.states().manage_new<notifications::AlertOpens>();
    notifications::attach(app);
}

// Background workers, last: the reminder thread, the session keepalive,
// the resumption of a model download cut short by quitting, then the two
// sync threads over the service the set-up chose.
void background_workers(shell::AppHandle& app, const SetupInputs& inputs) {
    if (auto scheduler = app.states().get<notifications::NotificationScheduler>()) scheduler->spawn(app);
    auth::spawn_keepalive(app.states().get<auth::AuthState>());
    models::resume_at_launch(app.states().get<shell::AppHandle>());
    if (auto client = app.states().get<sync_client::SyncState>()) {
        client->adopt_neighbours(
            std::make_shared<sync_client::DeviceNeighbours>(app.states().get<state::NotebookState>()));
        client->spawn(app, inputs.api_base);
    }
}

}  // namespace

quorvane_support::Result<void, std::string> setup(shell::AppHandle& app, const SetupInputs& inputs) {
    // The clock style is read ahead: the page waits for it before it paints.
    clock_locale::warm_up();
    auto refused = start_data_folder_and_log(inputs);
    const fs::path& data = inputs.folders.data;
    const bool hidden_start = login_item_markers(app, data);
    dictation_history_spool_and_state(app, data);
    provider_cleanup_before_the_notebook(app, data);
    updater_and_news(app, inputs, data);

    // The notebook; without it nothing further is created.
    if (refused) {
        refuse_notebook(app, data / kNotebookFile, std::move(*refused));
        shell::show_main(app.platform());
        return {};
    }
    if (!open_notebook(app, data / kNotebookFile)) {
        shell::show_main(app.platform());
        return {};
    }

    models_speech_and_ask(app, inputs, data);
    const auto counters = usage_counters_and_voice(app, inputs, data);
    accounts_sync_and_settings_sync(app, inputs, data);
    QV_TRY_VOID(shell_state_and_other_windows(app));
    if (hidden_start) shell::keep_reachable_after_hidden_start(app.platform());
    reminders_and_opening_an_entry(app, data, counters);

    // Work a stopped process left behind, before any worker starts.
    repair_everything_at_launch(app);

    background_workers(app, inputs);
    return {};
}

}  // namespace quorvane::app
