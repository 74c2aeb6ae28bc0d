#include "cleanup/provider/text.hpp"

#include <unicode/uchar.h>

#include "quorvane_support/utf8.hpp"

namespace quorvane::cleanup::provider {

namespace {

// Bytes of the white-space scalar that begins at `at`, or 0.
std::size_t white_at(std::string_view text, std::size_t at) noexcept {
    const auto decoded = quorvane_support::utf8::decode(text, at);
    if (!decoded.valid || !u_isUWhiteSpace(static_cast<UChar32>(decoded.scalar))) return 0;
    return decoded.length;
}

}  // namespace

std::string_view trim_white(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t n = white_at(text, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        const std::size_t n = white_at(text, begin);
        if (n == 0 || begin + n != end) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

}  // namespace quorvane::cleanup::provider
