// Sixteen bytes as a UUID's text: 8-4-4-4-12 hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quorvane_sync::detail {

// Writes two digits a byte, high half first, with a dash before bytes 4, 6, 8 and 10: 32 digits
// and 4 dashes fill the 36 reserved characters, and `upper` picks the letter case.
inline std::string uuid_text(const std::array<std::uint8_t, 16>& bytes, bool upper) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(hex[bytes[i] >> 4]);
        text.push_back(hex[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace quorvane_sync::detail
