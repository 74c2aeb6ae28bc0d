/*
 * Turns two dispatched commands into writes of the reminder's state for the notebook's path. Each
 * handler reads its arguments and looks up the account and notebook first, so an error there
 * returns before anything is written. The write itself goes through off_thread, where current()
 * turns the page's session epoch into an account digest, or into nothing once the session has
 * moved. Success answers null.
 */
#include "sync_client/recovery/reminder_commands.hpp"

#include <chrono>

#include "auth/auth_state.hpp"
#include "dto/convert.hpp"
#include "offload/off_thread.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"
#include "sync/reminder.hpp"

namespace quorvane::sync_client::reminders {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;

Answer not_now_command(Invocation& call) {
    const auto epoch = QV_TRY(call.arg<std::uint64_t>("session"));
    auto account = QV_TRY(call.state<auth::AuthState>("account"));
    auto notebook = QV_TRY(call.state<state::NotebookState>("notebook"));
    const auto now = QV_TRY(dto::host_now());
    // Floored to whole milliseconds: 1.9996 s gives 1999, not 2000.
    const std::int64_t now_ms = std::chrono::floor<std::chrono::milliseconds>(now).time_since_epoch().count();
    // The lambda borrows this frame's locals by reference, so it must have finished before the
    // handler returns.
    QV_TRY_VOID(offload::off_thread([&]() -> quorvane_support::Result<void, BridgeError> {
        sync::reminder::not_now_with(notebook->path(), current(*account, epoch), now_ms);
        return {};
    }));
    return nullptr;
}

Answer set_off_command(Invocation& call) {
    const auto epoch = QV_TRY(call.arg<std::uint64_t>("session"));
    const bool off = QV_TRY(call.arg<bool>("off"));
    auto account = QV_TRY(call.state<auth::AuthState>("account"));
    auto notebook = QV_TRY(call.state<state::NotebookState>("notebook"));
    QV_TRY_VOID(offload::off_thread([&]() -> quorvane_support::Result<void, BridgeError> {
        sync::reminder::set_off_with(notebook->path(), current(*account, epoch), off);
        return {};
    }));
    return nullptr;
}

}  // namespace

std::optional<std::string> current(auth::AuthState& account, std::uint64_t epoch) {
    // Only equality counts: a page that read epoch 4 gets nothing at epoch 5, even with the same
    // person signed in.
    if (account.session_epoch() != epoch) return std::nullopt;
    const auto user = account.user_id();
    // Read again: a sign-in or sign-out between the two reads moved it.
    if (!user || account.session_epoch() != epoch) return std::nullopt;
    return settings_sync::store::account_digest(*user);
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    // If this registration fails, the second is not attempted.
    QV_TRY_VOID(dispatcher.register_command("sync_code_reminder_not_now", not_now_command));
    return dispatcher.register_command("sync_set_code_reminder_off", set_off_command);
}

}  // namespace quorvane::sync_client::reminders
