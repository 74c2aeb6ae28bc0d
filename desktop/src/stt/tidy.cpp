#include "stt/tidy.hpp"

namespace quorvane::stt {

namespace {

// The byte length of the White_Space character at the start of `text`, or
// 0 when it starts with anything else (invalid UTF-8 included).
std::size_t space_at(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto c = byte(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (c == 0xc2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
    if (text.size() < 3) return 0;
    const auto b1 = byte(1), b2 = byte(2);
    if (c == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;  // U+1680
    // U+2000 to U+200A, U+2028, U+2029, U+202F
    if (c == 0xe2 && b1 == 0x80 &&
        ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf))
        return 3;
    if (c == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    return 0;
}

}  // namespace

std::string tidy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    while (!text.empty()) {
        if (const auto width = space_at(text)) {
            pending = true;
            text.remove_prefix(width);
            continue;
        }
        if (pending && !out.empty()) out += ' ';
        pending = false;
        out += text.front();
        text.remove_prefix(1);
    }
    return out;
}

}  // namespace quorvane::stt
