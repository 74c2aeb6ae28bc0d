#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "shell/windows/app.hpp"
#include "sync_client/hub/app_thread.hpp"
#include "sync_client/deleting/deleting.hpp"

namespace quorvane::sync_client::deleting {

namespace {

bool finishable(const std::optional<auth::DeletedAccount>& deleted) {
    return deleted && (deleted->state == auth::DeleteState::Confirmed ||
                       deleted->state == auth::DeleteState::RecordingsGone ||
                       deleted->state == auth::DeleteState::Said);
}

// An unnamed thread over the application's states. A thread that cannot
// start leaves the deletion recorded for the next launch.
void start_forgetting(shell::AppHandle& app) {
    on_an_app_thread(app, [](shell::AppHandle& handle) { forget_and_tell(handle.states()); },
                     "deleted_account_not_forgotten_yet");
}

}  // namespace

void wire(shell::AppHandle& app) {
    auto auth = app.states().get<auth::AuthState>();
    if (!auth) return;
    if (finishable(auth->owed().read().deleted_account)) start_forgetting(app);
    auth->on_deletion_confirmed([&app] { start_forgetting(app); });
}

}  // namespace quorvane::sync_client::deleting
