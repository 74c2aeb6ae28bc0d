// The one phrase matcher behind every word list of the parser: folds case
// (and optionally accents) character by character, lets the words of a phrase
// be separated by any run of white space, and refuses matches glued to a
// neighbouring letter or digit. Ranges are byte offsets into the caller's text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_parser::phrases {

// Character classes of the parser's word-edge rules.
// Inline, with an ASCII fast path: every scanner asks these of each character.
inline bool is_whitespace(char32_t c) noexcept {  // Unicode White_Space
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
bool is_alphanumeric_beyond_ascii(char32_t c) noexcept;
// The same answer asked of ICU for every scalar, which the one above reads
// from a table for the Basic Multilingual Plane.
bool is_alphanumeric_beyond_ascii_by_icu(char32_t c) noexcept;
inline bool is_alphanumeric(char32_t c) noexcept {  // Alphabetic or Numeric
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return is_alphanumeric_beyond_ascii(c);
}
bool is_numeric(char32_t c) noexcept;       // any Numeric_Type
// Hangul jamo, kana, compatibility jamo, unified ideographs, Hangul
// syllables: the letters of scripts written without spaces. The parser's own
// set; storage pairs a wider range of characters for its index.
inline bool is_cjk_letter(char32_t c) noexcept {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x3130 && c <= 0x318F) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7A3);
}
bool contains_cjk_letter(std::string_view text) noexcept;

struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Match&, const Match&) = default;
};

struct PhraseMatch {
    std::string_view phrase;  // as the caller gave it
    std::size_t start = 0;
    std::size_t end = 0;
};

// Appends the folded form of one character (one to three characters).
void fold_into(std::u32string& out, char32_t c, bool fold_accents);

std::string folded(std::string_view text, bool fold_accents);
std::vector<std::string> folded_parts(std::string_view phrase, bool fold_accents);

// The first match of `phrase` starting at or after byte `from`. The edge
// tests look at the whole text, including what lies before `from`.
std::optional<Match> find_phrase_folded(std::string_view text, std::string_view phrase,
                                        bool cjk_aware, bool fold_accents,
                                        std::size_t from = 0);

// A phrase folded once for many searches: its words, each folded.
struct FoldedPhrase {
    std::vector<std::u32string> words;
    bool fold_accents = false;
};
FoldedPhrase fold_phrase(std::string_view phrase, bool fold_accents);
std::optional<Match> find_folded(std::string_view text, const FoldedPhrase& phrase, bool cjk_aware,
                                 std::size_t from = 0);
// The candidate starting exactly at byte `at`, under the same rules.
std::optional<Match> match_folded_at(std::string_view text, const FoldedPhrase& phrase, bool cjk_aware,
                                     std::size_t at);

// The earliest match over the list, then the strictly longer one, then the
// earlier phrase; accents are not folded.
std::optional<PhraseMatch> first_match_of(std::string_view text,
                                          std::span<const std::string_view> phrases,
                                          bool cjk_aware);
std::optional<PhraseMatch> first_match_of(std::string_view text,
                                          std::span<const std::string> phrases,
                                          bool cjk_aware);

// Whether `outside`, touching a candidate match, prevents it; `edge` is the
// match's own character on that side.
bool blocks(char32_t outside, std::optional<char32_t> edge, bool cjk_aware) noexcept;

// The byte pairs of a text, each hashed to one of 2,048 bits, taken in one
// pass: a table's rows whose own pairs are not all present cannot occur in
// the text and are passed over before any search.
class BytePairs {
public:
    explicit BytePairs(std::string_view text) noexcept;
    // The pairs of an ASCII text lower-cased, as if of its folded form.
    static BytePairs of_ascii_lowered(std::string_view text) noexcept;
    bool has_all(std::span<const std::uint16_t> pairs) const noexcept;
    // The pairs that every text in which `may_occur(parts, text)` holds contains.
    static std::vector<std::uint16_t> of_parts(std::span<const std::string> parts);
    bool has(std::uint16_t h) const noexcept { return (bits_[h >> 6] >> (h & 63)) & 1; }
    // Bit h % 64 of word h / 64 is set when pair hash h is present.
    const std::array<std::uint64_t, 32>& bits() const noexcept { return bits_; }

private:
    static std::uint16_t pair(unsigned char a, unsigned char b) noexcept {
        return static_cast<std::uint16_t>((a * 31u + b) & 2047u);
    }
    std::array<std::uint64_t, 32> bits_{};
};

// The rows of a table keyed each by one of its byte pairs, the one fewest
// rows share (a row without pairs is always a candidate). A row whose key a
// text's pairs lack cannot pass `BytePairs::has_all` there, so only the rows
// of keys the text has need the full check.
class RowsByPair {
public:
    template <class Rows>
    explicit RowsByPair(const Rows& rows) {
        std::vector<std::span<const std::uint16_t>> pairs;
        for (const auto& row : rows) pairs.emplace_back(row.part_pairs);
        build(pairs);
    }
    // The rows that may pass `has_all` against `pairs`, as bits (row r is
    // bit r % 64 of word r / 64).
    void candidates(const BytePairs& pairs, std::vector<std::uint64_t>& out) const;

private:
    void build(std::span<const std::span<const std::uint16_t>> rows);
    std::array<std::uint64_t, 32> keys_{};      // the pairs that key a row, as bits
    std::vector<std::vector<std::uint64_t>> rows_of_;  // by pair: the rows it keys, as bits (empty when none)
    std::vector<std::uint64_t> unkeyed_;        // as bits
};

// A text folded without accents, with its byte pairs: taken once for every
// table whose rows are looked for in it. An ASCII text folds to its bytes
// lower-cased, so its pairs are taken without folding it, and the folded
// text is made only when a row's pairs are all there.
class FoldedLine {
public:
    explicit FoldedLine(std::string_view text);
    const BytePairs& pairs() const noexcept { return pairs_; }
    const std::string& folded() const;

private:
    std::string_view text_;
    mutable std::optional<std::string> folded_;
    BytePairs pairs_;
};

// Whether the character before byte `at` is an ASCII letter, which blocks
// every candidate starting at `at` in either matching mode.
inline bool after_ascii_letter(std::string_view text, std::size_t at) noexcept {
    if (at == 0 || at > text.size()) return false;
    const char c = text[at - 1];
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// Whether the byte before `at` is an ASCII letter or digit.
inline bool after_ascii_letter_or_digit(std::string_view text, std::size_t at) noexcept {
    if (at == 0 || at > text.size()) return false;
    const char c = text[at - 1];
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Cheap pre-check: every part occurs in the folded text. Never false where
// find_phrase_folded would match with the same folding.
bool may_occur(std::span<const std::string> parts, std::string_view folded_text) noexcept;

}  // namespace quorvane_parser::phrases
