#include "settings_sync/snapshot_dto.hpp"

namespace quorvane::settings_sync {

nlohmann::json snapshot_dto(const Snapshot& snapshot) {
    // nlohmann::json keeps object members sorted by key, byte by byte, which
    // is the order the front end is promised.
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [setting, value] : snapshot.values) values[std::string(setting->storage_key)] = value.to_json();
    return {{"revision", snapshot.revision}, {"values", std::move(values)}};
}

}  // namespace quorvane::settings_sync
