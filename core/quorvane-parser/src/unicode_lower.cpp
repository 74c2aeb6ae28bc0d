#include "unicode_lower.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::detail {

std::size_t lower_scalar(char32_t scalar, char32_t (&out)[3]) {
    if (scalar < 0x80) {
        out[0] = (scalar >= 'A' && scalar <= 'Z') ? scalar + 32 : scalar;
        return 1;
    }
    UChar src[2];
    int32_t src_len = 0;
    UBool error = false;
    U16_APPEND(src, src_len, 2, UChar32(scalar), error);
    if (error) {
        out[0] = scalar;
        return 1;
    }
    // Full mappings are at most three UTF-16 code units long per scalar.
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t dst_len = u_strToLower(dst, 8, src, src_len, "", &status);
    if (U_FAILURE(status) || dst_len <= 0) {
        out[0] = scalar;
        return 1;
    }
    std::size_t n = 0;
    for (int32_t i = 0; i < dst_len && n < 3;) {
        UChar32 c;
        U16_NEXT(dst, i, dst_len, c);
        out[n++] = char32_t(c);
    }
    return n;
}

std::string full_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        for (const char c : text) out.push_back((c >= 'A' && c <= 'Z') ? char(c + 32) : c);
        return out;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const auto d = quorvane_support::utf8::decode(text, at);
        at += d.length;
        char32_t lowered[3];
        const std::size_t n = lower_scalar(d.scalar, lowered);
        for (std::size_t i = 0; i < n; ++i) quorvane_support::utf8::append(out, lowered[i]);
    }
    return out;
}

}  // namespace quorvane_parser::detail
