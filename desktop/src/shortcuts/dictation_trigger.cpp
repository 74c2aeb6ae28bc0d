#include "shortcuts/dictation_trigger.hpp"

namespace quorvane::shortcuts {

void DictationTrigger::apply_trigger(const WantedTrigger& wanted, bool) {
    if (wanted.kind == WantedTrigger::Kind::Keep) return;
    std::lock_guard lock(mutex_);
    wanted_ = wanted;
}

void DictationTrigger::refresh_trigger() {
    std::lock_guard lock(mutex_);
    ++refreshes_;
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
