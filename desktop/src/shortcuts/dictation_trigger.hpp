// The dictation trigger as the global shortcuts see it: it records what was
// asked of it, so the shortcuts' choices can be read back, and hands each
// request on to the trigger itself once the set-up step connected it. It is
// registered as shared state by the set-up step.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quorvane::shortcuts {

struct WantedTrigger {
    enum class Kind { None, Fn, RightOption, Combination, Keep };
    Kind kind = Kind::None;
    std::string accelerator;  // for Combination
    friend bool operator==(const WantedTrigger&, const WantedTrigger&) = default;
};

class DictationTrigger {
public:
    // Keep leaves the current trigger as it is.
    void apply_trigger(const WantedTrigger& wanted, bool listening_refused);
    void refresh_trigger();

    WantedTrigger wanted() const;
    // The key combination the trigger holds, if it holds one.
    std::optional<std::string> held_combination() const;
    unsigned refreshes() const;

    // Where requests go on: new settings (with the new choice, or Keep) and
    // refreshes. Called outside the lock.
    using OnSettings = std::function<void(const WantedTrigger&)>;
    using OnRefresh = std::function<void()>;
    void connect(OnSettings on_settings, OnRefresh on_refresh);

private:
    OnSettings on_settings_;
    OnRefresh on_refresh_;
    mutable std::mutex mutex_;
    WantedTrigger wanted_;
    unsigned refreshes_ = 0;
};

}  // namespace quorvane::shortcuts
