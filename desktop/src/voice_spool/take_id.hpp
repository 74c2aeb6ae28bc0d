// Which ids name a take. An id is checked before any path is built from it,
// so a stray "../" or "/" can never address a file outside the spool.
#pragma once

#include <string_view>

namespace quorvane::voice_spool {

// 36 characters, "-" at 8, 13, 18 and 23, a hexadecimal digit elsewhere.
bool is_uuid_shaped(std::string_view text) noexcept;

// "take-" followed by a decimal take number: the dictation spool's ids.
bool is_dictation_take_id(std::string_view text) noexcept;

}  // namespace quorvane::voice_spool
