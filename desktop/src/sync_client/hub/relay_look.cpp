/*
 * Asks the relay for its state once and reduces the outcome to a RelayLook. ask_relay_state keeps
 * a client that could not be made apart from an answer that came back, and the relay_look
 * overloads judge each by its own rules.
 */
#include "sync_client/hub/relay_look.hpp"

#include <utility>

namespace quorvane::sync_client::moves {

using error::BridgeError;
using relay::RelayError;

const char* look_word(RelayLook look) noexcept {
    switch (look) {
        case RelayLook::HasBackup: return "hasBackup";
        case RelayLook::NothingBackedUp: return "nothingBackedUp";
        case RelayLook::Offline: return "offline";
        case RelayLook::SyncClosed: return "syncClosed";
        case RelayLook::CouldNotCheck: return "couldNotCheck";
    }
    return "couldNotCheck";
}

RelayLook relay_look(const relay::RelayResult<relay::wire::RelayState>& answer) noexcept {
    // Both must be zero: op_count 0 with generation 3 is still a backup.
    if (answer) return answer->op_count == 0 && answer->generation == 0 ? RelayLook::NothingBackedUp : RelayLook::HasBackup;
    switch (answer.error().kind) {
        case RelayError::Kind::SyncClosed: return RelayLook::SyncClosed;
        case RelayError::Kind::Transport: return RelayLook::Offline;
        default: return RelayLook::CouldNotCheck;
    }
}

RelayLook relay_look(const BridgeError& unmade) noexcept {
    if (unmade.is(BridgeError::Variant::SyncGated) || unmade.is(BridgeError::Variant::SessionNotRenewed))
        return RelayLook::CouldNotCheck;
    return RelayLook::Offline;
}

RelayLook relay_look(const StateAsked& asked) noexcept {
    // Picks the overload by what the variant holds.
    return std::visit([](const auto& either) { return relay_look(either); }, asked);
}

StateAsked ask_relay_state(auth::AuthState& auth, const std::string& api_base) {
    auto made = relay::client_with_margin(auth, api_base, 0);
    // Index 0 holds the failure to make a client; index 1 holds the relay's result, which may
    // itself be an error.
    if (!made) return StateAsked(std::in_place_index<0>, std::move(made).error());
    const relay::RelayHttp prompt = std::move(*made).without_retries();
    return StateAsked(std::in_place_index<1>, prompt.state());
}

}  // namespace quorvane::sync_client::moves
