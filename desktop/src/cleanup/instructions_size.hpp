// How much of the model's room the user's own instructions take, for the
// settings view: model tokens when the local model's vocabulary can be read,
// else UTF-8 bytes. It only reports; nothing refuses instructions above the
// limit.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quorvane::cleanup {

namespace local {
class LocalCleanup;
}

struct InstructionsSize {
    static constexpr std::uint64_t kLimit = 600;

    std::uint64_t used = 0;
    std::uint64_t limit = kLimit;
    bool exact = false;  // "used" counts model tokens, not bytes

    nlohmann::ordered_json json() const;
};

// Blank `text` measures the built-in instructions. `local` may be absent
// (the notebook is closed).
InstructionsSize instructions_size(std::string_view text, const local::LocalCleanup* local);

}  // namespace quorvane::cleanup
