#include "quorvane_support/dumped_json.hpp"

#include <cstdint>
#include <cstring>

#include "quorvane_support/utf8.hpp"

namespace quorvane_support::json {

namespace {

// Whether each of eight bytes is written as itself: ASCII, neither a control
// character nor a quote nor a backslash.
bool written_as_itself(std::uint64_t word) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    if ((word & kHighs) != 0) return false;
    const auto below = [&](unsigned char n) { return ((word - kOnes * n) & ~word & kHighs) != 0; };
    const auto holds = [&](unsigned char c) {
        const std::uint64_t x = word ^ (kOnes * c);
        return ((x - kOnes) & ~x & kHighs) != 0;
    };
    return !below(0x20) && !holds('"') && !holds('\\');
}

}  // namespace

bool append_dumped_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (at + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            if (written_as_itself(word)) {
                at += 8;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const auto decoded = utf8::decode(text, at);
            if (!decoded.valid) return false;
            at += decoded.length;
            continue;
        }
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ++at;
            continue;
        }
        out.append(text.data() + run, at - run);
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0x0F];
                break;
        }
        run = ++at;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
    return true;
}

}  // namespace quorvane_support::json
