// The account's devices as the settings page lists them, removing another
// device (behind a device pass), and the words the page reads for why the
// relay could not be asked.
//
// The relay keeps one row per device with a label sealed with the account
// key: only when the notebook's backup admits the signed-in account and the
// key is at hand are the names shown. The roster never fails: every failure
// is a word in "failure".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/auth_state.hpp"
#include "quorvane_sync/relay.hpp"
#include "sync_client/devices/pass.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

namespace wire = quorvane_sync::relay;

struct SyncDeviceDto {
    std::string id;
    std::optional<std::string> label;  // null when hidden or when it does not open
    std::uint64_t cursor = 0;
    std::int64_t last_seen_ms = 0;
    bool this_device = false;
    friend bool operator==(const SyncDeviceDto&, const SyncDeviceDto&) = default;
};

struct SyncRosterDto {
    std::vector<SyncDeviceDto> devices;
    bool names_hidden = false;
    std::optional<std::string> failure;  // "signedOut", "syncClosed", "offline", "other"
    std::optional<std::uint32_t> device_limit;
};

struct SyncForgetDto {
    bool removed = false;
    std::optional<std::string> failure;
};

// The wire forms, keys in their fixed order.
nlohmann::ordered_json to_json(const SyncDeviceDto& device);
nlohmann::ordered_json to_json(const SyncRosterDto& roster);
nlohmann::ordered_json to_json(const SyncForgetDto& forget);

// Why a relay client could not be built: "signedOut" for SyncGated,
// "offline" for Offline and SessionNotRenewed (the person can retry later),
// "other" else.
std::string_view failure_word(const error::BridgeError& error);
// Why the relay refused: "signedOut" for Unauthorized, "syncClosed",
// "offline" for RateLimited, Unavailable and Transport, "other" else.
std::string_view failure_word(const wire::RelayError& error);

// Lends the signed-in session's relay client to one task, or
// answers why it could not be built.
class RelayLender {
public:
    virtual ~RelayLender() = default;
    virtual quorvane_support::Result<void, error::BridgeError> lend(
        const std::function<void(const wire::SyncRelay&)>& work) const = 0;
};

// The client of the service at the set-up's base, with no margin on the
// bearer (client_with_margin(auth, base, 0)).
class SessionRelay final : public RelayLender {
public:
    SessionRelay(auth::AuthState& auth, std::string api_base) : auth_(&auth), api_base_(std::move(api_base)) {}
    quorvane_support::Result<void, error::BridgeError> lend(
        const std::function<void(const wire::SyncRelay&)>& work) const override;

private:
    auth::AuthState* auth_;
    std::string api_base_;
};

// The account key, when the sync client has it (none when it cannot be read).
using AccountKeyRead = std::function<std::optional<auth::AccountKey>(const auth::AccountId&)>;

// The roster: this device first, then the most recently seen first, equal
// times in the relay's order.
SyncRosterDto devices(auth::AuthState& auth, state::NotebookState& notebook, const RelayLender& relay,
                      const AccountKeyRead& account_key);

// What removing needs of the sync client beyond the relay: its pass slot,
// and the drive loop's restart after it halted on the device limit.
struct ForgetSync {
    DevicePassSlot* passes = nullptr;
    std::function<void()> start_if_stopped_on_the_limit;
};

// Removing or cutting off once the pass was spent: `act` runs on the client
// `relay` lends and answers whether the device went (or the relay's error,
// its failure word in the answer); a refusal leaves the drive loop as it
// is, anything else restarts it if it stopped on the device limit.
template <class Lender, class Act>
SyncForgetDto acted_on_device(const Lender& relay, const ForgetSync& sync, Act&& act) {
    SyncForgetDto answer;
    auto lent = relay.lend([&](const auto& client) {
        auto done = act(client);
        if (!done) {
            answer = {false, std::string(failure_word(done.error()))};
            return;
        }
        if (sync.start_if_stopped_on_the_limit) sync.start_if_stopped_on_the_limit();
        answer = {*done, std::nullopt};
    });
    if (!lent) return SyncForgetDto{false, std::string(failure_word(lent.error()))};
    return answer;
}

// Removes another device of the account. This device's own id answers
// {removed: false, failure: "other"} without spending the pass; no
// signed-in account fails SyncGated "sign in to sync"; no valid pass for
// this id and "remove" fails Lock "cancelled". Relay trouble is a word.
quorvane_support::Result<SyncForgetDto, error::BridgeError> forget_device(auth::AuthState& auth,
                                                                          state::NotebookState& notebook,
                                                                          const RelayLender& relay,
                                                                          const ForgetSync& sync,
                                                                          const std::string& id);

}  // namespace quorvane::sync_client
