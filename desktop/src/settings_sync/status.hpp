// The settings-sync status the front end is shown, built afresh for every
// answer, cycle and change of session, and its announcement. "seq" ranks
// statuses by the order they were built in, since statuses built on
// different threads can reach the windows out of order.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/invocation.hpp"
#include "settings_sync/bridge.hpp"

namespace quorvane::settings_sync {

inline constexpr std::string_view kSettingsSyncStatus = "settings-sync:status";

struct SettingsSyncStatusDto {
    std::uint64_t seq = 0;
    std::uint64_t session = 0;
    bool supported = true;
    bool include = true;
    bool acknowledged = false;
    bool notice_due = false;
    bool active = false;
    bool driving = false;
    bool enrolled = false;
    std::optional<std::vector<Conflict>> prompt;
    std::optional<std::vector<std::string>> undoable;  // storage keys
    std::uint64_t undo_id = 0;
    std::vector<Collision> collisions;
    std::vector<std::string> replaced;  // storage keys

    nlohmann::ordered_json to_json() const;
    friend bool operator==(const SettingsSyncStatusDto&, const SettingsSyncStatusDto&) = default;
};

// The status with the highest "seq" announced so far.
struct AnnouncedStatus {
    std::mutex mutex;
    std::optional<SettingsSyncStatusDto> status;
};

// Equal in every field but "seq".
bool same_status(const SettingsSyncStatusDto& a, const SettingsSyncStatusDto& b);

// The signed-in account id; none when nobody is signed in.
std::optional<std::string> signed_in(dispatch::StateRegistry& states);
// The signed-in account and whether this notebook syncs for it.
std::optional<std::pair<std::string, bool>> signed_in_and_synced(dispatch::StateRegistry& states);

using BridgeWork = std::function<void(SettingsBridge&, const BridgeContext&)>;
// Runs `work` on the bridge with a context built now; false, with nothing
// done, when the store, the notebook or the bridge is missing.
bool with_bridge(dispatch::StateRegistry& states, const BridgeWork& work);

SettingsSyncStatusDto status_of(dispatch::StateRegistry& states);
// Broadcasts the status and keeps it when it is the newest announced.
void tell(dispatch::Services app, const SettingsSyncStatusDto& status);
// Both of the above.
void announce_status(dispatch::Services app);

}  // namespace quorvane::settings_sync
