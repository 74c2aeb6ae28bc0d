// Transcript white space: every run of Unicode white space becomes one ASCII
// space, and none is left at either end. Nothing else changes.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::stt {

std::string tidy(std::string_view text);

}  // namespace quorvane::stt
