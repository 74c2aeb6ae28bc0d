#include "shortcuts/tray_icon.hpp"

#include <array>

namespace quorvane::shortcuts {

namespace {

constexpr std::size_t kBytes = static_cast<std::size_t>(kTrayIconSize) * kTrayIconSize * 4;

// A ring with a short tail at its lower right, drawn at compile time so the
// image is a constant of the program like any other.
constexpr std::array<std::uint8_t, kBytes> draw() {
    std::array<std::uint8_t, kBytes> pixels{};
    constexpr int c = kTrayIconSize / 2;
    for (int y = 0; y < kTrayIconSize; ++y) {
        for (int x = 0; x < kTrayIconSize; ++x) {
            const int dx = x - c, dy = y - c;
            const int d2 = dx * dx + dy * dy;
            const bool ring = d2 >= 13 * 13 && d2 <= 17 * 17;
            const bool tail =
                dx >= 6 && dy >= 6 && dx <= 19 && dy <= 19 && (dx - dy <= 2 && dy - dx <= 2);
            if (!ring && !tail) continue;
            const std::size_t at = (static_cast<std::size_t>(y) * kTrayIconSize + x) * 4;
            pixels[at] = pixels[at + 1] = pixels[at + 2] = 0x20;
            pixels[at + 3] = 0xff;
        }
    }
    return pixels;
}

constexpr std::array<std::uint8_t, kBytes> kIcon = draw();

}  // namespace

std::span<const std::uint8_t> tray_icon_rgba() {
    return kIcon;
}

}  // namespace quorvane::shortcuts
