// The tray's icon: 44 × 44 pixels, RGBA, row by row, compiled into the
// program. A dark glyph on a transparent ground, so a tray host that tints
// symbolic icons can recolour it for light and dark panels.
#pragma once

#include <cstdint>
#include <span>

namespace quorvane::shortcuts {

inline constexpr int kTrayIconSize = 44;

std::span<const std::uint8_t> tray_icon_rgba();

}  // namespace quorvane::shortcuts
