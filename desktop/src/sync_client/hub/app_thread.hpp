// Work of the sync client that runs with the application on a thread of its
// own, never joined: the forgetting of a deleted account and the settling of
// owed cut-offs.
//
//   on_an_app_thread(app, [](shell::AppHandle& app) { settle(app); }, "not_settled_yet");
//
// The thread keeps the application's handle alive while the registry holds
// it. Work that throws, or a thread that cannot start, is logged as the
// warning `event` in the "sync" area; what the work was to do stays owed for
// its next chance (a launch, a session change).
#pragma once

#include <functional>

#include "diag/value.hpp"

namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::sync_client {

void on_an_app_thread(shell::AppHandle& app, std::function<void(shell::AppHandle&)> work, diag::Word event);

}  // namespace quorvane::sync_client
