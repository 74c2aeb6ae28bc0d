/*
 * Records the latest trigger choice and counts refreshes under one mutex, then passes each request
 * to the callbacks given to connect, if there are any.
 */
#include "shortcuts/dictation_trigger.hpp"

namespace quorvane::shortcuts {

void DictationTrigger::apply_trigger(const WantedTrigger& wanted, bool) {
    OnSettings on_settings;
    {
        // The callback is copied under the lock and called after it is released, so a callback may
        // call wanted() or held_combination() without deadlocking on the non-recursive mutex.
        std::lock_guard lock(mutex_);
        // Keep is not stored, but it is still passed on below.
        if (wanted.kind != WantedTrigger::Kind::Keep) wanted_ = wanted;
        on_settings = on_settings_;
    }
    if (on_settings) on_settings(wanted);
}

void DictationTrigger::refresh_trigger() {
    OnRefresh on_refresh;
    {
        std::lock_guard lock(mutex_);
        ++refreshes_;
        on_refresh = on_refresh_;
    }
    if (on_refresh) on_refresh();
}

void DictationTrigger::connect(OnSettings on_settings, OnRefresh on_refresh) {
    std::lock_guard lock(mutex_);
    on_settings_ = std::move(on_settings);
    on_refresh_ = std::move(on_refresh);
}

WantedTrigger DictationTrigger::wanted() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

std::optional<std::string> DictationTrigger::held_combination() const {
    std::lock_guard lock(mutex_);
    if (wanted_.kind != WantedTrigger::Kind::Combination) return std::nullopt;
    return wanted_.accelerator;
}

unsigned DictationTrigger::refreshes() const {
    std::lock_guard lock(mutex_);
    return refreshes_;
}

}  // namespace quorvane::shortcuts
