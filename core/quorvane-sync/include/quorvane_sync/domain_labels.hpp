// The fixed ASCII labels mixed into hashes, key derivations and associated
// data. Each has a fixed width; none may ever change, on any device or in any
// version, and no two are equal.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvane_sync::labels {

// Hashed in front of every conflict copy's id: 20 bytes.
inline constexpr std::string_view kConflictCopy = "quorvane.conflict.v1";
inline constexpr std::size_t kConflictCopyWidth = 20;

struct Label {
    std::string_view text;
    std::size_t width;
};

// Every label with the width it must have.
inline constexpr std::array<Label, 1> kAll = {{
    {kConflictCopy, kConflictCopyWidth},
}};

}  // namespace quorvane_sync::labels
