/*
 * Answers a push from the shared PushPace where it can, and otherwise updates that pace from the
 * inner relay's answer. The steady clock times the hold, while the wall clock only feeds the
 * fraction in back_off.
 */
#include "sync_client/drive/paced_relay.hpp"

#include <algorithm>

#include "sync_client/drive/loop.hpp"
#include "sync_client/hub/health.hpp"

namespace quorvane::sync_client {

using quorvane_sync::relay::RelayError;

std::chrono::milliseconds asked_wait(const RelayError& refusal, std::uint32_t streak,
                                     std::chrono::system_clock::time_point wall) {
    const DriveFailure failure = classify(quorvane_sync::relay::DriveError(refusal));
    // back_off raises the count it is given, so it gets a copy.
    std::uint32_t before = streak;
    std::chrono::milliseconds wait = back_off(failure.health, before, wall);
    if (refusal.retry_after_secs) {
        // Limited before the conversion to seconds: 3,600 asked becomes 600, and 2 asked loses to
        // the back-off's 5 s floor.
        const auto asked = std::chrono::seconds(std::min<std::uint64_t>(
            *refusal.retry_after_secs, static_cast<std::uint64_t>(kMostAsked.count())));
        wait = std::max<std::chrono::milliseconds>(wait, asked);
    }
    return wait;
}

quorvane_sync::relay::RelayResult<std::uint64_t> PacedRelay::push(const quorvane_sync::relay::PushRequest& request) const {
    const auto ops = static_cast<std::uint64_t>(request.ops.size());
    if (auto held = pace_.holding(steady_())) return quorvane_support::fail(std::move(*held));
    // A single op is still sent at a refused size, since it cannot be halved.
    if (ops > 1 && pace_.too_large(ops)) return quorvane_support::fail(RelayError::too_large(0));
    auto head = inner_.push(request);
    if (head) {
        pace_.accepted();
        return head;
    }
    const RelayError& refusal = head.error();
    if (refusal.kind == RelayError::Kind::TooLarge) pace_.mark_too_large(ops);
    // A batch of more than one op refused as too large is halved at once;
    // every other refusal the outbox waits behind holds the pushes.
    const bool halved = refusal.kind == RelayError::Kind::TooLarge && ops > 1;
    if (!halved && quorvane_sync::relay::push_waits_after(refusal)) {
        // The streak is read before hold records this refusal, so it counts only the earlier ones.
        const auto wait = asked_wait(refusal, pace_.streak_of(refusal.kind), wall_());
        pace_.hold(refusal, steady_() + wait);
    }
    return head;
}

}  // namespace quorvane::sync_client
