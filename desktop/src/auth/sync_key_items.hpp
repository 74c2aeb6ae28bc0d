// The keychain items that hold sync keys, which the guarded store treats
// apart from the session and the device binding.
#pragma once

#include <string_view>

namespace quorvane::auth {

bool is_sync_key_item(std::string_view item);

}  // namespace quorvane::auth
