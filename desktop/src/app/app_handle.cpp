/*
 * Assembles the application handle together with the shared state and command handlers that work
 * through it. The handle is created and put into the state registry first, then given its exit
 * steps, which cancel live takes, clear a copied recovery code and settle the clipboard. Only then
 * does the table of registrations run against the dispatcher, one module after another. The
 * services over the handle and the platform come last, so a registration that fails leaves them
 * unregistered.
 */
#include "app/app_handle.hpp"

#include "app/file_dialogs.hpp"
#include "app/shell_app_control.hpp"
#include "ask/answer_command.hpp"
#include "ask/commands.hpp"
#include "browse/commands.hpp"
#include "auth/commands.hpp"
#include "auth/sign_in_commands.hpp"
#include "cleanup/commands.hpp"
#include "cleanup/provider/commands.hpp"
#include "clock_locale/commands.hpp"
#include "commands/diagnostics.hpp"
#include "commands/dictation_note/dictation_note.hpp"
#include "commands/leaving.hpp"
#include "sync_client/moves/move_commands.hpp"
#include "commands/register.hpp"
#include "dictation/deliver/commands.hpp"
#include "dictation/deliver/system_desk.hpp"
#include "dictation/history/commands.hpp"
#include "dictation/pipeline/commands.hpp"
#include "dictation/pipeline/dictation_state.hpp"
#include "emptied/commands.hpp"
#include "dictation/trigger/commands.hpp"
#include "login_item/commands.hpp"
#include "models/commands.hpp"
#include "news/commands.hpp"
#include "qr/pair_qr_matrix.hpp"
#include "notifications/alert_center/alert_center.hpp"
#include "notifications/commands.hpp"
#include "parse/command.hpp"
#include "portable/commands.hpp"
#include "settings_sync/commands.hpp"
#include "shell/windows/commands.hpp"
#include "shortcuts/commands.hpp"
#include "stt/commands.hpp"
#include "sync_client/recovery/clipboard.hpp"
#include "sync_client/turning_on/consent_command.hpp"
#include "sync_client/pairing/commands.hpp"
#include "sync_client/recovery/reminder_commands.hpp"
#include "sync_client/drive/commands.hpp"
#include "sync_client/hub/conflicts.hpp"
#include "sync_client/deleting/deleting.hpp"
#include "sync_client/wiring/device_commands.hpp"
#include "sync_client/notices/flow.hpp"
#include "sync_client/recovery/code_keeping.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/moves/prompt_commands.hpp"
#include "telemetry/commands.hpp"
#include "updates/commands.hpp"
#include "voice/commands.hpp"
#include "voice_spool/commands.hpp"

namespace quorvane::app {

namespace {

using Registration = quorvane_support::Result<void, std::string> (*)(dispatch::Dispatcher&);

// Every command of the program, one registration per owning folder; the
// shell knows only its own.
constexpr Registration kCommandTables[] = {
    shell::register_commands,
    shortcuts::register_commands,
    login_item::register_commands,
    clock_locale::register_commands,
    notifications::register_commands,
    commands::register_notebook_commands,
    commands::register_diagnostic_commands,
    portable::register_commands,
    parse::register_commands,
    telemetry::register_commands,
    models::register_commands,
    dictation::history::register_commands,
    auth::register_commands,
    auth::register_sign_in_commands,
    settings_sync::register_commands,
    dictation::deliver::register_commands,
    stt::register_commands,
    voice::register_commands,
    voice_spool::register_commands,
    emptied::register_commands,
    dictation::trigger::register_commands,
    cleanup::provider::register_commands,
    cleanup::register_commands,
    dictation::pipeline::register_commands,
    commands::dictation_note::register_commands,
    ask::register_commands,
    ask::register_answer_command,
    browse::register_commands,
    updates::register_commands,
    news::register_commands,
    sync_client::consent::register_commands,
    sync_client::reminders::register_commands,
    sync_client::register_commands,
    sync_client::conflicts::register_commands,
    sync_client::notices::register_commands,
    qr::register_commands,
    sync_client::code_clipboard::register_commands,
    sync_client::recovery::register_commands,
    sync_client::register_status_command,
    sync_client::deleting::register_commands,
    sync_client::devices_commands::register_commands,
    sync_client::pairing::register_commands,
    sync_client::moves::register_prompt_commands,
    sync_client::moves::register_move_commands,
    sync_client::leaving::register_commands,
};

}  // namespace

// On an error nothing is rolled back: the handle and the copies stay in `states`, and the modules
// registered before the failing one keep their handlers on `dispatcher`. The caller should treat
// both registries as partly filled and not call this again on them as if they were new.
quorvane_support::Result<std::shared_ptr<shell::AppHandle>, std::string> build_app_handle(
    shell::Platform& platform, dispatch::StateRegistry& states, dispatch::EventSink& events,
    dispatch::Dispatcher& dispatcher, std::vector<std::string> args) {
    auto app = std::make_shared<shell::AppHandle>(platform, states, events, std::move(args));
    // The registry shares ownership of the handle. The first exit step below captures a plain
    // pointer instead, since a shared one stored inside the handle would keep the handle alive
    // through itself; the step runs from the handle, so the pointer is valid then.
    states.manage(app);
    // Every live take is cancelled before the user's clipboard comes back: a
    // quit within a second of a paste still gives it back.
    app->at_exit_first([handle = app.get()] { dictation::pipeline::at_quit(handle->states(), handle->events()); });
    // A copied recovery code goes before the board hands what it serves to a
    // clipboard manager.
    auto copies = std::make_shared<sync_client::code_clipboard::Copies>(
        platform.board(), sync_client::code_clipboard::sleeping_timer());
    // The registry and the exit step share this one object, so the step clears exactly what the
    // commands recorded. Capturing it by value keeps it alive until the step has run.
    states.manage(copies);
    app->at_exit_first([copies] { copies->clear_at_exit(); });
    // The platform is captured by reference, as it is in PlatformDialogs, so it must outlive the
    // handle and its exit.
    app->at_exit_first([&platform] { dictation::deliver::settle_at_exit(platform); });
    // Registration follows the order of the table and stops at the first error, which is returned
    // to the caller unchanged.
    for (Registration register_table : kCommandTables) QV_TRY_VOID(register_table(dispatcher));
    // Registered under the interface type, not the concrete one, so handlers ask for AppControl
    // and a caller can supply its own beforehand. The file dialogs follow the same pattern.
    states.manage<commands::AppControl>(std::make_shared<ShellAppControl>(app));
    states.manage<dialogs::FileDialogs>(std::make_shared<PlatformDialogs>(platform));
    states.manage_new<notifications::alert_center::AlertCenter>(platform.notifications());
    return app;
}

}  // namespace quorvane::app
