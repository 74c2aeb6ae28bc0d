/*
 * Decides which attempts are refused, and reaches into whichever side a Pairing holds to read its
 * expiry or cancel it.
 */
#include "sync_client/hub/pairing_record.hpp"

#include <type_traits>

namespace quorvane::sync_client {

bool attempt_refused(const PairAttempts& attempts, std::uint64_t attempt) {
    // With refused_below 3 and holder 5, attempt 4 is refused but 5, the holder itself, is not.
    return attempt < attempts.refused_below || attempt < attempts.holder;
}

std::int64_t Pairing::expires_at_ms() const {
    return std::visit(
        [](const auto& held) -> std::int64_t {
            // JoiningPairing has no expires_at_ms member, so the branch must be chosen at compile
            // time.
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, JoiningPairing>)
                return held.machine.session().expires_at;
            else
                return held.expires_at_ms;
        },
        side);
}

void Pairing::cancel_at(const quorvane_sync::relay::PairRelay& relay) const {
    std::visit([&](const auto& held) { (void)held.machine.cancel(relay); }, side);
}

}  // namespace quorvane::sync_client
