#include "text.hpp"

#include <algorithm>
#include <array>

#include "phrases.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::text {

namespace utf8 = quorvane_support::utf8;

namespace {

// Each byte's class: an ASCII white-space character, any other ASCII
// character, or the lead or continuation of a longer sequence.
enum : unsigned char { kOther = 0, kSpace = 1, kBeyondAscii = 2 };
constexpr std::array<unsigned char, 256> kByteClass = [] {
    std::array<unsigned char, 256> out{};
    for (unsigned b = 0; b < 256; ++b) {
        out[b] = b >= 0x80 ? kBeyondAscii : ((b >= 0x09 && b <= 0x0D) || b == 0x20) ? kSpace : kOther;
    }
    return out;
}();

// The end of the run at `i` of characters that are white space exactly when
// `space` is; ASCII bytes are read without decoding.
std::size_t run_end(std::string_view text, std::size_t i, bool space) noexcept {
    const unsigned char same = space ? kSpace : kOther;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    while (i < text.size()) {
        const unsigned char c = kByteClass[bytes[i]];
        if (c == same) {
            ++i;
            continue;
        }
        if (c != kBeyondAscii) break;
        const auto d = utf8::decode(text, i);
        if (phrases::is_whitespace(d.scalar) != space) break;
        i += d.length;
    }
    return i;
}

}  // namespace

std::vector<Unit> units(std::string_view text) { return first_units(text, text.size()); }

std::vector<Unit> first_units(std::string_view text, std::size_t count) {
    std::vector<Unit> out;
    // Room for a capture line's units at once; a longer text grows as usual.
    out.reserve(std::min<std::size_t>(std::min(text.size(), count), 64));
    for (std::size_t start = 0; start < text.size() && out.size() < count;) {
        out.push_back(unit_at(text, start));
        start = out.back().end;
    }
    return out;
}

Unit unit_at(std::string_view text, std::size_t start) {
    const bool space = phrases::is_whitespace(utf8::decode(text, start).scalar);
    const std::size_t end = run_end(text, start, space);
    return {text.substr(start, end - start), start, end, space};
}

namespace {

// An ASCII text whose only white space is single spaces between other
// characters is its own collapsed form.
bool already_collapsed(std::string_view text) noexcept {
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return text.empty();
    unsigned char previous = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const unsigned char cls = kByteClass[c];
        if (cls == kBeyondAscii || (cls == kSpace && (c != ' ' || previous == ' '))) return false;
        previous = c;
    }
    return true;
}

}  // namespace

std::string collapse_whitespace(std::string_view text) {
    if (already_collapsed(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0; start < text.size();) {
        const bool space = phrases::is_whitespace(utf8::decode(text, start).scalar);
        const std::size_t end = run_end(text, start, space);
        if (!space) {
            if (!out.empty()) out.push_back(' ');
            out.append(text.substr(start, end - start));
        }
        start = end;
    }
    return out;
}

}  // namespace quorvane_parser::text
