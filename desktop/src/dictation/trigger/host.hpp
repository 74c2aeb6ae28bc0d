// The dictation trigger on the desktop: the trigger state, its registrar
// over the platform's hot keys and the single-key listener, and the one way
// a change is applied. Every change runs on the event-loop thread; a change
// asked elsewhere is refused and logged, and the listener's news is posted
// there with the generation it was started with.
//
// Locks: the trigger lock is held while reconciling; the listener slot has
// its own lock, taken inside the trigger lock and never the other way, and
// a listener is stopped outside the slot lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "dictation/single_key/tap.hpp"
#include "dictation/trigger/dictate_trigger.hpp"
#include "shell/platform.hpp"
#include "shell/windows/shell_state.hpp"

namespace quorvane::dictation::trigger {

class TriggerHost : public std::enable_shared_from_this<TriggerHost> {
public:
    static std::shared_ptr<TriggerHost> create(shell::Platform& platform,
                                               std::shared_ptr<shell::ShellState> shell);
    ~TriggerHost();

    // The one way the trigger changes; answers the status after it.
    TriggerStatus apply_trigger(const Change& change);
    // Re-reads whether the desktop lets us listen.
    TriggerStatus refresh_trigger();
    // New settings: the new choice (none keeps it) with a fresh answer on
    // listening.
    TriggerStatus settings_changed(std::optional<Setting> wanted);

    TriggerStatus status() const { return trigger_.status(); }
    const DictateTrigger& trigger() const { return trigger_; }
    shell::Platform& platform() { return platform_; }
    shell::ShellState& shell() { return *shell_; }

    // Called after every change: what Escape holds depends on what is in
    // force.
    void set_poke(std::function<void()> poke);

    // Stops the listener, at exit.
    void stop_listening();

private:
    class Live;
    TriggerHost(shell::Platform& platform, std::shared_ptr<shell::ShellState> shell);

    shell::Platform& platform_;
    std::shared_ptr<shell::ShellState> shell_;
    DictateTrigger trigger_;
    std::unique_ptr<Live> live_;
    std::mutex poke_mutex_;
    std::function<void()> poke_;
};

}  // namespace quorvane::dictation::trigger
