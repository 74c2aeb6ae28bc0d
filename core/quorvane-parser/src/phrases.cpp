#include "phrases.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>
#include <memory>

#include "ascii.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::phrases {

namespace utf8 = quorvane_support::utf8;

bool is_numeric(char32_t c) noexcept {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_alphanumeric_beyond_ascii_by_icu(char32_t c) noexcept {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || is_numeric(c);
}

namespace {

// The answer for every scalar of the Basic Multilingual Plane, read from ICU
// once: the scanners ask it of nearly every character they step over.
using BmpSet = std::bitset<0x10000>;

std::unique_ptr<const BmpSet> build_bmp_alphanumeric() {
    auto set = std::make_unique<BmpSet>();
    for (char32_t c = 0x80; c < 0x10000; ++c) set->set(c, is_alphanumeric_beyond_ascii_by_icu(c));
    return set;
}

}  // namespace

bool is_alphanumeric_beyond_ascii(char32_t c) noexcept {
    static const std::unique_ptr<const BmpSet> bmp = build_bmp_alphanumeric();
    if (c < 0x10000) return bmp->test(c);
    return is_alphanumeric_beyond_ascii_by_icu(c);
}

bool contains_cjk_letter(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = utf8::decode(text, i);
        if (is_cjk_letter(d.scalar)) return true;
        i += d.length;
    }
    return false;
}

namespace {

constexpr char32_t kTypographicApostrophe = 0x2019;

// Base letters of U+00C0..U+00FF; 0 keeps the character (Æ Ð × Ø Þ ß and
// their lower-case forms carry no accent to take off).
constexpr char kLatin1Bases[64 + 1] =
    "AAAAAA\0CEEEEIIII\0NOOOOO\0\0UUUUY\0\0"
    "aaaaaa\0ceeeeiiii\0nooooo\0\0uuuuy\0y";

char32_t without_accent(char32_t c) noexcept {
    if (c >= 0xC0 && c <= 0xFF) {
        const char base = kLatin1Bases[c - 0xC0];
        return base ? static_cast<char32_t>(base) : c;
    }
    switch (c) {
        case 0x0401: return 0x0415;  // Ё → Е
        case 0x0451: return 0x0435;  // ё → е
        case 0x0419: return 0x0418;  // Й → И
        case 0x0439: return 0x0438;  // й → и
        default: return c;
    }
}

// A word character of the phrase against one folded character of the text.
// A phrase written with the typographic apostrophe also accepts the plain
// one that most keyboards type.
bool same(char32_t word_char, char32_t text_char) noexcept {
    return word_char == text_char ||
           (word_char == kTypographicApostrophe && text_char == U'\'');
}

std::vector<std::u32string> folded_words(std::string_view phrase, bool fold_accents) {
    std::vector<std::u32string> words;
    std::u32string current;
    for (std::size_t i = 0; i < phrase.size();) {
        const auto d = utf8::decode(phrase, i);
        i += d.length;
        if (is_whitespace(d.scalar)) {
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
        } else {
            fold_into(current, d.scalar, fold_accents);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

// The end of the text characters from `at` whose folded form is exactly
// `word`, or none. Folds one text character at a time, never the whole text.
std::optional<std::size_t> match_word(std::string_view text, std::size_t at,
                                      const std::u32string& word, bool fold_accents,
                                      std::u32string& scratch) {
    std::size_t i = 0;
    while (i < word.size()) {
        if (at >= text.size()) return std::nullopt;
        // ASCII folds to one character, itself lower-cased.
        if (const auto b = static_cast<unsigned char>(text[at]); b < 0x80) {
            if (!same(word[i], ascii_lower(char32_t(b)))) return std::nullopt;
            ++i;
            ++at;
            continue;
        }
        const auto d = utf8::decode(text, at);
        scratch.clear();
        fold_into(scratch, d.scalar, fold_accents);
        for (const char32_t ch : scratch) {
            // The word may not end inside the folded form of one character.
            if (i >= word.size() || !same(word[i], ch)) return std::nullopt;
            ++i;
        }
        at += d.length;
    }
    return at;
}

char32_t char_before(std::string_view text, std::size_t at) noexcept {
    const std::size_t start = utf8::floor_boundary(text, at - 1);
    return utf8::decode(text, start).scalar;
}

bool contains_part(std::string_view text, std::string_view part) noexcept {
    static constexpr std::string_view kTypographic = "\xE2\x80\x99";
    if (part.find(kTypographic) == std::string_view::npos) {
        return text.find(part) != std::string_view::npos;
    }
    for (std::size_t s = 0; s < text.size(); ++s) {
        std::size_t t = s;
        std::size_t p = 0;
        while (p < part.size() && t < text.size()) {
            if (part.compare(p, 3, kTypographic) == 0 && text[t] == '\'') {
                p += 3;
                t += 1;
            } else if (part[p] == text[t]) {
                ++p;
                ++t;
            } else {
                break;
            }
        }
        if (p == part.size()) return true;
    }
    return false;
}

// False only where the phrase cannot match: in an ASCII text every character
// folds to itself lower-cased, so a phrase whose first word is ASCII matches
// only where that word's bytes stand, lower-cased. `ascii` says whether the
// text is ASCII, found once for all the phrases asked about it.
bool ascii_may_hold(std::string_view text, std::string_view phrase, bool ascii) noexcept {
    if (!ascii) return true;
    std::size_t from = 0;
    while (from < phrase.size() && static_cast<unsigned char>(phrase[from]) < 0x80 &&
           is_whitespace(static_cast<unsigned char>(phrase[from])))
        ++from;
    std::size_t to = from;
    while (to < phrase.size()) {
        const auto b = static_cast<unsigned char>(phrase[to]);
        if (b >= 0x80) return true;
        if (is_whitespace(b)) break;
        ++to;
    }
    const std::string_view word = phrase.substr(from, to - from);
    if (word.empty()) return true;
    if (word.size() > text.size()) return false;
    const char first = ascii_lower(word[0]);
    const char upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 0x20) : first;
    // The next place of the first letter in each case, looked for again only
    // once the walk has passed it: a case the text lacks is looked for once,
    // not at every place of the other.
    const char* const last = text.data() + (text.size() - word.size());
    auto next_of = [&](char c, const char* at) -> const char* {
        if (!at || at > last) return nullptr;
        return static_cast<const char*>(std::memchr(at, c, static_cast<std::size_t>(last - at) + 1));
    };
    const char* lo = next_of(first, text.data());
    const char* up = upper != first ? next_of(upper, text.data()) : nullptr;
    while (lo || up) {
        const char* at = !lo ? up : !up ? lo : std::min(lo, up);
        std::size_t k = 1;
        while (k < word.size() && ascii_lower(at[k]) == ascii_lower(word[k])) ++k;
        if (k == word.size()) return true;
        if (at == lo) lo = next_of(first, lo + 1);
        if (at == up) up = next_of(upper, up + 1);
    }
    return false;
}

bool is_ascii(std::string_view text) noexcept {
    unsigned char all = 0;
    for (const char c : text) all |= static_cast<unsigned char>(c);
    return all < 0x80;
}

template <typename Phrase>
std::optional<PhraseMatch> best_of(std::string_view text, std::span<const Phrase> phrases,
                                   bool cjk_aware) {
    std::optional<PhraseMatch> best;
    const bool ascii = is_ascii(text);
    for (const auto& phrase : phrases) {
        if (!ascii_may_hold(text, phrase, ascii)) continue;
        const auto m = find_phrase_folded(text, phrase, cjk_aware, false, 0);
        if (!m) continue;
        if (!best || m->start < best->start ||
            (m->start == best->start && m->end > best->end)) {
            best = PhraseMatch{std::string_view(phrase), m->start, m->end};
        }
    }
    return best;
}

}  // namespace

void fold_into(std::u32string& out, char32_t c, bool fold_accents) {
    if (c < 0x80) {
        out.push_back(ascii_lower(c));
        return;
    }
    if (fold_accents) c = without_accent(c);
    if (c == 0x00DF || c == 0x1E9E) {
        out.append(U"ss");
    } else if (c == 0x0130) {
        // The only unconditional lower-case mapping to more than one
        // character; every other full mapping of a lone character is simple.
        out.append(U"i\u0307");
    } else {
        out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
}

std::string folded(std::string_view text, bool fold_accents) {
    std::string out;
    out.reserve(text.size());
    std::u32string scratch;
    for (std::size_t i = 0; i < text.size();) {
        // ASCII folds to itself lower-cased, with or without accents.
        if (const auto b = static_cast<unsigned char>(text[i]); b < 0x80) {
            out.push_back(static_cast<char>(ascii_lower(b)));
            ++i;
            continue;
        }
        const auto d = utf8::decode(text, i);
        i += d.length;
        scratch.clear();
        fold_into(scratch, d.scalar, fold_accents);
        for (const char32_t ch : scratch) utf8::append(out, ch);
    }
    return out;
}

std::vector<std::string> folded_parts(std::string_view phrase, bool fold_accents) {
    std::vector<std::string> parts;
    for (const auto& word : folded_words(phrase, fold_accents)) {
        parts.push_back(utf8::from_utf32(word));
    }
    return parts;
}

bool blocks(char32_t outside, std::optional<char32_t> edge, bool cjk_aware) noexcept {
    if (!cjk_aware) return is_alphanumeric(outside);
    // Scripts without spaces put phrases directly next to other words.
    if (is_cjk_letter(outside)) return false;
    // A digit may precede a CJK phrase (12月末) but not a Latin one (3tomorrow).
    if (is_numeric(outside)) return !(edge && is_cjk_letter(*edge));
    return is_alphanumeric(outside);
}

namespace {

std::optional<Match> candidate_at(std::string_view text, const std::vector<std::u32string>& words,
                                  bool cjk_aware, bool fold_accents, std::size_t p,
                                  std::u32string& scratch) {
    auto end = match_word(text, p, words.front(), fold_accents, scratch);
    for (std::size_t w = 1; end && w < words.size(); ++w) {
        // At least one white-space character between words: "next week"
        // matches next and week across a tab, never "nextweek".
        std::size_t at = *end;
        const std::size_t gap_start = at;
        while (at < text.size()) {
            const auto d = utf8::decode(text, at);
            if (!is_whitespace(d.scalar)) break;
            at += d.length;
        }
        end = at == gap_start ? std::nullopt
                              : match_word(text, at, words[w], fold_accents, scratch);
    }
    if (!end) return std::nullopt;

    const std::size_t e = *end;
    if (p > 0 && blocks(char_before(text, p), utf8::decode(text, p).scalar, cjk_aware)) {
        return std::nullopt;
    }
    if (e < text.size() && blocks(utf8::decode(text, e).scalar, char_before(text, e), cjk_aware)) {
        return std::nullopt;
    }
    return Match{p, e};
}

}  // namespace

namespace {

// For every scalar of the Basic Multilingual Plane beyond ASCII, whether its
// fold opens with an ASCII character ("K" the Kelvin sign, "İ", and with
// accents folded "é"): only such a character can start a phrase whose first
// character is ASCII. Read from ICU once per mode.
std::unique_ptr<const BmpSet> build_folds_to_ascii(bool fold_accents) {
    auto set = std::make_unique<BmpSet>();
    std::u32string scratch;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        scratch.clear();
        fold_into(scratch, c, fold_accents);
        set->set(c, scratch.empty() || scratch.front() < 0x80);
    }
    return set;
}

bool may_fold_to_ascii(char32_t c, bool fold_accents) {
    static const std::unique_ptr<const BmpSet> plain = build_folds_to_ascii(false);
    static const std::unique_ptr<const BmpSet> accents_off = build_folds_to_ascii(true);
    if (c >= 0x10000) return true;
    return (fold_accents ? accents_off : plain)->test(c);
}

}  // namespace

FoldedPhrase fold_phrase(std::string_view phrase, bool fold_accents) {
    return FoldedPhrase{folded_words(phrase, fold_accents), fold_accents};
}

std::optional<Match> find_folded(std::string_view text, const FoldedPhrase& phrase, bool cjk_aware,
                                 std::size_t from) {
    if (from > text.size() || phrase.words.empty()) return std::nullopt;
    std::u32string scratch;
    const char32_t lead = phrase.words.front().front();
    for (std::size_t p = utf8::ceil_boundary(text, from); p < text.size();
         p += utf8::decode(text, p).length) {
        if (lead < 0x80) {
            // An ASCII lead is "same" only as itself: ASCII bytes that are not
            // it, lower-cased, are passed over in one tight loop, and so are
            // characters whose fold opens beyond ASCII: a line of CJK or
            // Cyrillic letters is passed over without folding.
            while (p < text.size()) {
                const auto b = static_cast<unsigned char>(text[p]);
                if (b < 0x80) {
                    if (ascii_lower(char32_t(b)) == lead) break;
                    ++p;
                    continue;
                }
                const auto d = utf8::decode(text, p);
                if (may_fold_to_ascii(d.scalar, phrase.fold_accents)) break;
                p += d.length;
            }
            if (p >= text.size()) break;
        }
        // An ASCII character folds to itself lower-cased: where that is not
        // the phrase's first character, no match starts.
        if (const unsigned char b = static_cast<unsigned char>(text[p]); b < 0x80) {
            const char32_t lowered = ascii_lower(char32_t(b));
            if (!same(lead, lowered)) continue;
        }
        if (after_ascii_letter(text, p)) continue;
        if (auto m = candidate_at(text, phrase.words, cjk_aware, phrase.fold_accents, p, scratch)) return m;
    }
    return std::nullopt;
}

std::optional<Match> match_folded_at(std::string_view text, const FoldedPhrase& phrase, bool cjk_aware,
                                     std::size_t at) {
    if (at >= text.size() || phrase.words.empty() || !utf8::is_boundary(text, at)) return std::nullopt;
    std::u32string scratch;
    return candidate_at(text, phrase.words, cjk_aware, phrase.fold_accents, at, scratch);
}

std::optional<Match> find_phrase_folded(std::string_view text, std::string_view phrase,
                                        bool cjk_aware, bool fold_accents,
                                        std::size_t from) {
    if (from > text.size()) return std::nullopt;
    return find_folded(text, fold_phrase(phrase, fold_accents), cjk_aware, from);
}

std::optional<PhraseMatch> first_match_of(std::string_view text,
                                          std::span<const std::string_view> phrases,
                                          bool cjk_aware) {
    return best_of(text, phrases, cjk_aware);
}

std::optional<PhraseMatch> first_match_of(std::string_view text,
                                          std::span<const std::string> phrases,
                                          bool cjk_aware) {
    return best_of(text, phrases, cjk_aware);
}

BytePairs::BytePairs(std::string_view text) noexcept {
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto h = pair(static_cast<unsigned char>(text[i - 1]), static_cast<unsigned char>(text[i]));
        bits_[h >> 6] |= std::uint64_t{1} << (h & 63);
    }
}

BytePairs BytePairs::of_ascii_lowered(std::string_view text) noexcept {
    BytePairs out{std::string_view{}};
    auto lower = [](char c) { return static_cast<unsigned char>(ascii_lower(c)); };
    if (text.empty()) return out;
    unsigned char previous = lower(text[0]);
    for (std::size_t i = 1; i < text.size(); ++i) {
        const unsigned char here = lower(text[i]);
        const auto h = pair(previous, here);
        out.bits_[h >> 6] |= std::uint64_t{1} << (h & 63);
        previous = here;
    }
    return out;
}

FoldedLine::FoldedLine(std::string_view text)
    : text_(text), pairs_(is_ascii(text) ? BytePairs::of_ascii_lowered(text) : BytePairs(folded())) {}

const std::string& FoldedLine::folded() const {
    if (!folded_) folded_ = phrases::folded(text_, false);
    return *folded_;
}

bool BytePairs::has_all(std::span<const std::uint16_t> pairs) const noexcept {
    for (const auto h : pairs) {
        if (!(bits_[h >> 6] & (std::uint64_t{1} << (h & 63)))) return false;
    }
    return true;
}

void RowsByPair::build(std::span<const std::span<const std::uint16_t>> rows) {
    std::vector<std::uint32_t> sharing(2048, 0);
    for (const auto pairs : rows)
        for (const auto h : pairs) ++sharing[h];
    const std::size_t words = (rows.size() + 63) / 64;
    unkeyed_.assign(words, 0);
    rows_of_.resize(2048);
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
        if (rows[r].empty()) {
            unkeyed_[r / 64] |= std::uint64_t{1} << (r % 64);
            continue;
        }
        const auto key = *std::min_element(rows[r].begin(), rows[r].end(),
                                           [&](std::uint16_t a, std::uint16_t b) { return sharing[a] < sharing[b]; });
        keys_[key >> 6] |= std::uint64_t{1} << (key & 63);
        if (rows_of_[key].empty()) rows_of_[key].assign(words, 0);
        rows_of_[key][r / 64] |= std::uint64_t{1} << (r % 64);
    }
}

void RowsByPair::candidates(const BytePairs& pairs, std::vector<std::uint64_t>& out) const {
    out = unkeyed_;
    const auto& present = pairs.bits();
    for (std::size_t w = 0; w < keys_.size(); ++w) {
        for (std::uint64_t both = keys_[w] & present[w]; both != 0; both &= both - 1) {
            const auto& rows = rows_of_[w * 64 + static_cast<std::size_t>(std::countr_zero(both))];
            for (std::size_t k = 0; k < rows.size(); ++k) out[k] |= rows[k];
        }
    }
}

std::vector<std::uint16_t> BytePairs::of_parts(std::span<const std::string> parts) {
    // A typographic apostrophe in a part also matches a plain one in the
    // text, so only the pairs between such apostrophes are sure to be there.
    static constexpr std::string_view kTypographic = "\xE2\x80\x99";
    std::vector<std::uint16_t> out;
    for (const std::string_view part : parts) {
        for (std::size_t from = 0; from <= part.size();) {
            const std::size_t cut = std::min(part.find(kTypographic, from), part.size());
            for (std::size_t i = from + 1; i < cut; ++i) {
                out.push_back(pair(static_cast<unsigned char>(part[i - 1]), static_cast<unsigned char>(part[i])));
            }
            from = cut + kTypographic.size();
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool may_occur(std::span<const std::string> parts, std::string_view folded_text) noexcept {
    for (const auto& part : parts) {
        if (!contains_part(folded_text, part)) return false;
    }
    return true;
}

}  // namespace quorvane_parser::phrases
