// What the sync client calls of the flows built beside it: enrolment and
// consent, the turn-on candidate, account moves and joins, and compaction.
// Each call's own body is the product's (neighbours.cpp,
// neighbours_into_flows.cpp); the device flows override theirs
// (device_neighbours.hpp), and a test overrides what it must watch or steer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "error/bridge_error.hpp"
#include "sync/consent.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync.hpp"

namespace quorvane::auth {
class AuthState;
}

namespace quorvane::sync_client {

struct States;

inline constexpr const char* kConsentMarker = sync::consent::kMarker;

class Neighbours {
public:
    virtual ~Neighbours() = default;

    // The account key in the account's keychain slot: none when the slot is
    // empty, the keychain's failure when it refused.
    virtual quorvane_support::Result<std::optional<quorvane_sync::AccountKey>, error::BridgeError> read_slot_key(
        auth::AuthState& auth, const quorvane_sync::AccountId& account);
    // Whether the consent marker lies beside the notebook.
    virtual bool has_consent(const std::filesystem::path& notebook);
    // The device id of the turn-on candidate recorded for `account` beside
    // the notebook; none without one, and none when the file cannot be read.
    virtual std::optional<std::string> candidate_device(const std::filesystem::path& notebook,
                                                        const std::string& account);
    // Forgets the candidate of `account`, whose device has landed; a failure
    // is logged.
    virtual void forget_this_sessions_turn_on(const std::filesystem::path& notebook, const std::string& account);
    // This device's label in the account.
    virtual std::string device_label();
    // Whether a join stash waits beside the notebook.
    virtual bool join_stash_waits(const std::filesystem::path& notebook);
    // The relay rows of departed devices and the older key names, on a
    // quick client of the session.
    virtual void remove_left_rows(const quorvane_sync::relay::SyncRelay& relay, auth::AuthState& auth,
                                  const quorvane_sync::AccountId& account, const std::optional<std::string>& device);
    virtual void prove_old_names(const quorvane_sync::relay::SyncRelay& relay, auth::AuthState& auth,
                                 const quorvane_sync::AccountId& account);
    // The drive loop's compaction step.
    virtual void compaction_step(const States& three);
    // Turns sync on for the signed-in account: the turn-on's answer.
    virtual quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> enable_with(const States& three,
                                                                                          std::uint64_t epoch);
};

}  // namespace quorvane::sync_client
