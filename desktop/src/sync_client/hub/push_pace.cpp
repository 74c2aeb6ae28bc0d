#include "sync_client/hub/push_pace.hpp"

#include <algorithm>
#include <limits>

namespace quorvane::sync_client {

std::optional<quorvane_sync::relay::RelayError> PushPace::holding(Steady now) const {
    std::lock_guard lock(mutex_);
    if (!refusal_ || now >= until_) return std::nullopt;
    return refusal_;
}

std::optional<std::chrono::milliseconds> PushPace::held_for(Steady now) const {
    std::lock_guard lock(mutex_);
    if (!refusal_ || now >= until_) return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(until_ - now);
}

std::uint32_t PushPace::streak_of(quorvane_sync::relay::RelayError::Kind kind) const {
    std::lock_guard lock(mutex_);
    return refusal_ && refusal_->kind == kind ? streak_ : 0;
}

void PushPace::hold(const quorvane_sync::relay::RelayError& refusal, Steady until) {
    std::lock_guard lock(mutex_);
    const bool same = refusal_ && refusal_->kind == refusal.kind;
    streak_ = same ? (streak_ < std::numeric_limits<std::uint32_t>::max() ? streak_ + 1 : streak_) : 1;
    refusal_ = refusal;
    until_ = until;
}

bool PushPace::too_large(std::uint64_t ops) const {
    std::lock_guard lock(mutex_);
    return refused_size_ && ops >= *refused_size_;
}

void PushPace::mark_too_large(std::uint64_t ops) {
    std::lock_guard lock(mutex_);
    // One op refused alone can only wait: the size of two is the least that
    // is never offered, so the op is still sent on its own once the wait is over.
    const std::uint64_t size = std::max<std::uint64_t>(ops, 2);
    if (!refused_size_ || size < *refused_size_) refused_size_ = size;
}

void PushPace::accepted() {
    std::lock_guard lock(mutex_);
    refusal_.reset();
    streak_ = 0;
}

void PushPace::drained() {
    std::lock_guard lock(mutex_);
    refused_size_.reset();
}

}  // namespace quorvane::sync_client
