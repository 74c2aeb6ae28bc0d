// The name the settings layer gives an account without keeping its id: the
// lower-case hexadecimal SHA-256 of the lower-cased account id.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::settings_sync::store {

std::string account_digest(std::string_view account_id);

}  // namespace quorvane::settings_sync::store
