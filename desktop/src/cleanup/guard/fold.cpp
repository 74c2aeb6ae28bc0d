#include "cleanup/guard/fold.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "quorvane_support/utf8.hpp"

namespace quorvane::cleanup::guard {

namespace {

// ICU strings are indexed by 32-bit counts; a longer text is folded in
// pieces cut at scalar boundaries.
constexpr std::size_t kPiece = std::size_t{1} << 28;

constexpr UChar32 kLastLatin = 0x024F;

bool is_mark(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// `last` is the last character written so far (or U_SENTINEL when none),
// carried across pieces.
void fold_piece(std::string_view piece, UChar32& last, std::string& out) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())));
    text.toLower(icu::Locale::getRoot());

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        // ICU's built-in data always holds these; without them the lower
        // case alone is still a sound comparison form.
        text.toUTF8String(out);
        return;
    }
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    icu::UnicodeString kept;
    for (std::int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        if (is_mark(c) && last != U_SENTINEL && last <= kLastLatin) continue;
        kept.append(c);
        last = c;
    }
    const icu::UnicodeString composed = nfc->normalize(kept, status);
    if (U_FAILURE(status)) {
        kept.toUTF8String(out);
        return;
    }
    composed.toUTF8String(out);
}

}  // namespace

std::string fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    UChar32 last = U_SENTINEL;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.size();
        if (end - at > kPiece) end = quorvane_support::utf8::floor_boundary(text, at + kPiece);
        if (end <= at) end = at + kPiece;
        fold_piece(text.substr(at, end - at), last, out);
        at = end;
    }
    return out;
}

}  // namespace quorvane::cleanup::guard
