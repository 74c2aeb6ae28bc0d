// shell/: the platform layer: the platform interface, its headless and GTK
// backends, the windows, the quit flow; it includes no feature module.
// The application handle: the platform, the shared state registry and the
// event sink the command layer uses, and the process's own arguments. One
// exists per process; it is registered as shared state so that command
// handlers reach the desktop through it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "shell/windows/freed_at_exit.hpp"
#include "shell/platform.hpp"
#include "shell/windows/update_installer.hpp"

namespace quorvane::shell {

// The command layer's events, delivered through the platform.
class PlatformEvents : public dispatch::EventSink {
public:
    explicit PlatformEvents(Platform& platform) : platform_(platform) {}
    void deliver(std::string_view event, const dispatch::EventTarget& target,
                 std::string payload_json) override;

private:
    Platform& platform_;
};

class AppHandle {
public:
    AppHandle(Platform& platform, dispatch::StateRegistry& states, dispatch::EventSink& events,
              std::vector<std::string> args)
        : platform_(platform), states_(states), events_(events), args_(std::move(args)) {}
    // Threads that outlive the application stop using its states and events.
    ~AppHandle() { states_.lease()->end(); }

    Platform& platform() const noexcept { return platform_; }
    dispatch::StateRegistry& states() const noexcept { return states_; }
    dispatch::EventSink& events() const noexcept { return events_; }
    const std::vector<std::string>& args() const noexcept { return args_; }

    // Process control: exit goes through the quit flow (the run-event
    // handler sees the request); restart ends the loop and starts this
    // program again with the same arguments.
    void request_exit(int code) { platform_.request_exit(code); }
    void request_restart() { platform_.request_restart(); }

    // Work that must run first at exit, before anything can wait: giving up
    // the single-instance name and the tray, so a new launch is not blocked
    // by a process that is going away.
    void at_exit_first(std::function<void()> release);
    void release_at_exit();

    // The engines released at exit under one shared deadline, in the order
    // they were handed over. The set-up step hands them over as it builds
    // them; the quit flow knows only this list.
    void free_at_exit(std::shared_ptr<FreedAtExit> engine);
    std::vector<std::shared_ptr<FreedAtExit>> freed_at_exit() const;

    // What installs a waiting update at quit; none until the set-up step
    // hands it over (then nothing is installed).
    void install_updates_with(std::shared_ptr<UpdateInstaller> installer);
    std::shared_ptr<UpdateInstaller> update_installer() const;

private:
    Platform& platform_;
    dispatch::StateRegistry& states_;
    dispatch::EventSink& events_;
    std::vector<std::string> args_;
    std::mutex release_mutex_;
    std::vector<std::function<void()>> releases_;
    mutable std::mutex quit_parts_mutex_;
    std::vector<std::shared_ptr<FreedAtExit>> engines_;
    std::shared_ptr<UpdateInstaller> updates_;
};

}  // namespace quorvane::shell
