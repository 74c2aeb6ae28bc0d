/*
 * Appends a text to a string as a JSON string literal, escaping quotes, backslashes and control
 * characters and leaving well-formed non-ASCII text as it is. Bytes that need no escape are only
 * passed over, eight at a time where possible, and are copied as one run when an escape or the end
 * of the text is reached.
 */
#include "quorvane_support/dumped_json.hpp"

#include <cstdint>

#include "quorvane_support/utf8.hpp"
#include "quorvane_support/word_scan.hpp"

namespace quorvane_support::json {

namespace {

// Whether each of eight bytes is written as itself: ASCII, neither a control
// character nor a quote nor a backslash.
bool written_as_itself(std::uint64_t word) noexcept {
    using namespace word_scan;
    return !any_high(word) && !any_below(word, 0x20) && !holds(word, '"') && !holds(word, '\\');
}

}  // namespace

bool append_dumped_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the bytes passed over but not yet appended; nothing from here up to `at` needs an
    // escape.
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (at + word_scan::kWidth <= text.size() && written_as_itself(word_scan::word_at(text, at))) {
            at += word_scan::kWidth;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const auto decoded = utf8::decode(text, at);
            // Ill-formed UTF-8 refuses the whole text. `out` then keeps the opening quote and any
            // runs already appended, so a caller has to drop them.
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
