// The sign-in methods and signed-in devices of the account as the front end
// receives them. Nothing here is kept: every call asks the service anew.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/api_types.hpp"

namespace quorvane::auth {

struct AuthIdentityDto {
    std::string id, provider, email, linked_at;
};

struct AuthDeviceDto {
    std::string id, label, platform, client, created_at, last_seen_at;
    bool current = false;
};

AuthIdentityDto dto_of(const IdentityRow& row);
AuthDeviceDto dto_of(const DeviceRow& row);

nlohmann::ordered_json to_json(const AuthIdentityDto& dto);
nlohmann::ordered_json to_json(const AuthDeviceDto& dto);

}  // namespace quorvane::auth
