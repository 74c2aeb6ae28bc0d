// How category names and shortcuts compare: folding (case and accents
// ignored), the name key (case, surrounding white space and composition
// ignored, accents kept) and the display-order collation built on folding.
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "quorvane_storage/categories.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_storage::categories {

namespace {

namespace utf8 = quorvane_support::utf8;

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::UnicodeString from_valid_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

icu::UnicodeString to_unicode(std::string_view text) {
    // Our own decoder decides what is ill-formed, so that every caller sees
    // the same U+FFFD replacements.
    if (utf8::is_valid(text)) return from_valid_utf8(text);
    return from_valid_utf8(utf8::sanitize(text));
}

// The full lower-case mapping of one character on its own: with no
// neighbours there is no context, so a capital sigma becomes σ.
void append_lower(std::string& out, UChar32 c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return;
    }
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
    if (U_FAILURE(status)) {
        utf8::append(out, static_cast<char32_t>(c));
        return;
    }
    for (int32_t i = 0; i < length;) {
        UChar32 l;
        U16_NEXT(lowered, i, length, l);
        utf8::append(out, static_cast<char32_t>(l));
    }
}

}  // namespace

std::string fold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    if (is_ascii(text)) {
        for (const char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed;
    if (U_SUCCESS(status)) decomposed = nfd->normalize(to_unicode(text), status);
    if (U_FAILURE(status)) decomposed = to_unicode(text);
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) != 0) continue;
        append_lower(out, c);
    }
    return out;
}

std::string name_key(std::string_view text) {
    icu::UnicodeString name = to_unicode(text);
    int32_t start = 0;
    int32_t end = name.length();
    while (start < end && u_isUWhiteSpace(name.char32At(start))) start += U16_LENGTH(name.char32At(start));
    while (end > start && u_isUWhiteSpace(name.char32At(end - 1))) end -= U16_LENGTH(name.char32At(end - 1));
    icu::UnicodeString trimmed(name, start, end - start);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString composed;
    if (U_SUCCESS(status)) composed = nfc->normalize(trimmed, status);
    if (U_FAILURE(status)) composed = trimmed;
    // The root locale: the whole-text mapping with the final-sigma rule and
    // no language-specific rules.
    composed.toLower(icu::Locale::getRoot());
    std::string out;
    composed.toUTF8String(out);
    return out;
}

int compare_names(std::string_view a, std::string_view b) {
    const std::string left = fold(a);
    const std::string right = fold(b);
    const int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

namespace {

// SQLite calls this while stepping a statement; nothing may escape into C.
int collate(void*, int left_size, const void* left, int right_size, const void* right) {
    const std::string_view a(static_cast<const char*>(left), static_cast<std::size_t>(left_size));
    const std::string_view b(static_cast<const char*>(right), static_cast<std::size_t>(right_size));
    try {
        return compare_names(a, b);
    } catch (...) {
        // Folding ran out of memory: answer by the raw bytes rather than let
        // an exception unwind through SQLite.
        const int order = a.compare(b);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
}

}  // namespace

StorageResult<void> register_collation(Connection& conn) {
    const std::string name(COLLATION);
    const int rc = sqlite3_create_collation_v2(conn.handle(), name.c_str(), SQLITE_UTF8, nullptr,
                                               collate, nullptr);
    if (rc != SQLITE_OK) return quorvane_support::fail(conn.error(rc));
    return {};
}

}  // namespace quorvane_storage::categories
