/*
 * Rewrites a text character by character into one canonical spelling and records how byte offsets
 * shift along the way. respell_as decodes a character, folds the marks or jamo after it in through
 * compose, passes the result to replaced, and may then turn a hyphen into a space. The output
 * buffer starts at the first character that changes, and an anchor is stored where the byte length
 * changes. to_source and to_respelled search those anchors to carry an offset across.
 */
#include "spelling.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::spelling {

namespace utf8 = quorvane_support::utf8;

namespace {

struct MarkRow {
    // The two strings run in parallel: a base found at index n composes to the result at index n.
    // They must hold the same number of characters, since compose indexes one with a position
    // found in the other.
    char32_t mark;
    std::u32string_view bases;
    std::u32string_view results;
};

// Canonical composition for these pairs only: the accented letters of the
// nine languages and the voiced kana; other pairs stay decomposed.
constexpr std::array<MarkRow, 10> kMarks{{
    {0x0300, U"AEIOUaeiou", U"ÀÈÌÒÙàèìòù"},
    {0x0301, U"AEIOUYaeiouy", U"ÁÉÍÓÚÝáéíóúý"},
    {0x0302, U"AEIOUaeiou", U"ÂÊÎÔÛâêîôû"},
    {0x0303, U"ANOano", U"ÃÑÕãñõ"},
    {0x0306, U"иИ", U"йЙ"},
    {0x0308, U"AEIOUaeiouyеЕ", U"ÄËÏÖÜäëïöüÿёЁ"},
    {0x030A, U"Aa", U"Åå"},
    {0x0327, U"Cc", U"Çç"},
    {0x3099,
     U"かきくけこさしすせそたちつてとはひふへほうゝカキクケコサシスセソタチツテトハヒフヘホウワヰヱヲヽ",
     U"がぎぐげござじずぜぞだぢづでどばびぶべぼゔゞガギグゲゴザジズゼゾダヂヅデドバビブベボヴヷヸヹヺヾ"},
    {0x309A, U"はひふへほハヒフヘホ", U"ぱぴぷぺぽパピプペポ"},
}};

constexpr char32_t kSyllableBase = 0xAC00;
constexpr char32_t kSyllableLast = 0xD7A3;

std::optional<char32_t> compose(char32_t base, char32_t next) noexcept {
    // Every mark and jamo composed below lies above U+02FF.
    if (next < 0x0300) return std::nullopt;
    if (base >= 0x1100 && base <= 0x1112 && next >= 0x1161 && next <= 0x1175) {
        // A leading consonant and a vowel give a syllable without a final: U+1112 and U+1161 make
        // 0xAC00 + (18 * 21 + 0) * 28 = U+D558.
        return kSyllableBase + ((base - 0x1100) * 21 + (next - 0x1161)) * 28;
    }
    // A remainder of 0 means the syllable has no final consonant yet, so one can still be added.
    // U+D558 followed by U+11AB becomes U+D558 + 4 = U+D55C.
    if (base >= kSyllableBase && base <= kSyllableLast && (base - kSyllableBase) % 28 == 0 &&
        next >= 0x11A8 && next <= 0x11C2) {
        return base + (next - 0x11A7);
    }
    for (const auto& row : kMarks) {
        if (row.mark != next) continue;
        const auto at = row.bases.find(base);
        if (at == std::u32string_view::npos) return std::nullopt;
        return row.results[at];
    }
    return std::nullopt;
}

char32_t replaced(char32_t c) noexcept {
    if (c == 0x2010 || c == 0x2011) return U'-';
    if (c == 0xFF65) return 0x30FB;
    // The full-width forms lie in ASCII order, so one subtraction maps them to U+0021 through
    // U+007E; U+FF0D becomes the hyphen U+002D.
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
    return c;
}

bool is_letter(char32_t c) noexcept {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

}  // namespace

std::size_t Respelled::to_source(std::size_t p) const noexcept {
    const auto it = std::upper_bound(offsets.begin(), offsets.end(), p,
                                     [](std::size_t v, const Anchor& a) { return v < a.respelled; });
    // Before the first anchor no byte length has changed, so both offsets agree.
    if (it == offsets.begin()) return p;
    const Anchor& a = *std::prev(it);
    // The last anchor at or before p gives the shift. If "e" and U+0301 (3 bytes) open the text
    // and became "é" (2 bytes), the anchor is {2, 3} and respelled offset 5 maps to source offset
    // 6.
    return p - a.respelled + a.source;
}

std::size_t Respelled::to_respelled(std::size_t p) const noexcept {
    const auto it = std::upper_bound(offsets.begin(), offsets.end(), p,
                                     [](std::size_t v, const Anchor& a) { return v < a.source; });
    if (it == offsets.begin()) return p;
    const Anchor& a = *std::prev(it);
    return p - a.source + a.respelled;
}

bool has_hyphen(std::string_view source) noexcept {
    // U+002D itself, U+2010 and U+2011, and the full-width U+FF0D.
    for (const std::string_view form : {"-", "\u2010", "\u2011", "\uFF0D"}) {
        if (source.find(form) != std::string_view::npos) return true;
    }
    return false;
}

Respelled respell_as(std::string_view source, bool hyphens_as_spaces) {
    Respelled out{source, std::nullopt, {}};
    std::optional<char32_t> previous;
    char bytes[4];
    for (std::size_t i = 0; i < source.size();) {
        // An ASCII character other than the hyphen, followed by ASCII or
        // nothing, composes with nothing (every mark lies above U+02FF) and
        // is replaced by nothing: it is kept as it is.
        if (const auto b = static_cast<unsigned char>(source[i]);
            b < 0x80 && b != '-' && (i + 1 == source.size() || static_cast<unsigned char>(source[i + 1]) < 0x80)) {
            if (out.rewritten) out.rewritten->push_back(static_cast<char>(b));
            previous = b;
            ++i;
            continue;
        }
        const auto first = utf8::decode(source, i);
        char32_t c = first.scalar;
        std::size_t j = i + first.length;
        // Composition repeats on its own result, because a Hangul syllable with a final consonant
        // needs two rounds: consonant with vowel, then that syllable with the final.
        while (j < source.size()) {
            const auto next = utf8::decode(source, j);
            const auto composed = compose(c, next.scalar);
            if (!composed) break;
            c = *composed;
            j += next.length;
        }
        c = replaced(c);
        // The test runs after replaced, so U+2010, U+2011 and U+FF0D count as hyphens here too. A
        // hyphen at either end of the text, or beside a digit, stays.
        if (hyphens_as_spaces && c == U'-' && previous && is_letter(*previous) &&
            j < source.size() && is_letter(utf8::decode(source, j).scalar)) {
            c = U' ';
        }

        const std::string_view encoded(bytes, utf8::encode_into(c, bytes));
        const std::string_view consumed = source.substr(i, j - i);
        // Up to the first difference nothing has been copied, so the untouched prefix is taken
        // over in one go.
        if (!out.rewritten && encoded != consumed) out.rewritten.emplace(source.substr(0, i));
        if (out.rewritten) {
            out.rewritten->append(encoded);
            // A same-size change, such as a hyphen to a space, leaves the shift as it was and
            // needs no anchor.
            if (encoded.size() != consumed.size()) {
                out.offsets.push_back({out.rewritten->size(), j});
            }
        }
        previous = c;
        i = j;
    }
    return out;
}

}  // namespace quorvane_parser::spelling
