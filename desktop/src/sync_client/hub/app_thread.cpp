/*
 * Hands work to a detached thread; a throw from the work and a failure to start the thread end in
 * the same warning, and the caller is told of neither.
 */
#include "sync_client/hub/app_thread.hpp"

#include <memory>
#include <thread>
#include <utility>

#include "diag/log.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::sync_client {

void on_an_app_thread(shell::AppHandle& app, std::function<void(shell::AppHandle&)> work, diag::Word event) {
    std::shared_ptr<shell::AppHandle> held = app.states().get<shell::AppHandle>();
    try {
        std::thread([held, handle = &app, work = std::move(work), event] {
            // An exception leaving the thread function would end the process through
            // std::terminate.
            try {
                work(*handle);
            } catch (...) {
                diag::warn("sync", event);
            }
        }).detach();
    } catch (...) {
        diag::warn("sync", event);
    }
}

}  // namespace quorvane::sync_client
