// The text primitives shared by the date readers of `sources`.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bitset>

#include "ascii.hpp"
#include "cldr.hpp"
#include "phrases.hpp"
#include "sources.hpp"
#include "text_cursor.hpp"
#include "unicode_lower.hpp"

namespace quorvane_parser::sources {

namespace utf8 = quorvane_support::utf8;
using detail::char_at;
using detail::char_before;
using detail::is_word_glue;

bool word_starts_at(std::string_view text, std::size_t pos) {
    // An ASCII byte before is a character of its own.
    if (pos > 0 && pos <= text.size() && static_cast<unsigned char>(text[pos - 1]) < 0x80)
        return !phrases::after_ascii_letter_or_digit(text, pos);
    const auto c = char_before(text, pos);
    return !c || !phrases::is_alphanumeric(*c);
}

bool word_ends_at(std::string_view text, std::size_t pos) {
    const auto c = char_at(text, pos);
    return !c || !phrases::is_alphanumeric(*c);
}

namespace {

// ASCII bytes lower-cased, with the top bit set on letters and digits.
constexpr std::array<unsigned char, 128> kAsciiClass = [] {
    std::array<unsigned char, 128> out{};
    for (unsigned c = 0; c < 128; ++c) {
        const bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        const unsigned lower = ascii_lower(c);
        out[c] = static_cast<unsigned char>(lower | (alnum ? 0x80 : 0));
    }
    return out;
}();

}  // namespace

AsciiWords::AsciiWords(std::initializer_list<std::string_view> words) : words_(words) {
    for (std::size_t w = 0; w < words_.size() && w < 64; ++w) {
        const auto word = words_[w];
        const auto first = static_cast<unsigned char>(word.front());
        if (first >= 0x80) continue;  // never starts a word of ASCII text
        by_first_[first].push_back(static_cast<std::uint8_t>(w));
        const auto second = word.size() >= 2 ? static_cast<unsigned char>(word[1]) : 0;
        seconds_[first] |= second >= 'a' && second <= 'z' ? std::uint32_t{1} << (second - 'a') : kAnySecond;
    }
}

std::uint64_t AsciiWords::present_in(std::string_view text) const noexcept {
    // A byte outside ASCII anywhere concludes nothing, whatever the words.
    unsigned char all = 0;
    for (const char c : text) all |= static_cast<unsigned char>(c);
    if (all >= 0x80) return ~std::uint64_t{0};
    std::uint64_t present = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Only word starts are compared, and only with the words whose first two
    // bytes are the text's there, lower-cased.
    unsigned char previous = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char here = kAsciiClass[bytes[i]];
        const bool starts = !(previous & 0x80);
        previous = here;
        if (!starts) continue;
        const unsigned first = here & 0x7F;
        const std::uint32_t seconds = seconds_[first];
        if (seconds == 0) continue;
        if (!(seconds & kAnySecond)) {
            const unsigned second = i + 1 < text.size() ? kAsciiClass[bytes[i + 1]] & 0x7F : 0;
            if (second < 'a' || second > 'z' || !(seconds & (std::uint32_t{1} << (second - 'a')))) continue;
        }
        for (const std::uint8_t w : by_first_[first]) {
            const auto word = words_[w];
            if (word.size() > text.size() - i) continue;
            std::size_t k = 1;
            while (k < word.size() && (kAsciiClass[bytes[i + k]] & 0x7F) == static_cast<unsigned char>(word[k])) ++k;
            if (k == word.size()) present |= std::uint64_t{1} << w;
        }
    }
    return present;
}

namespace {

// The readers' words in one set: the month-anchor words (bits 0-19), the
// week words (20-22), "month" (23), the day-of-month openings (24-26) and
// "the" (27).
const AsciiWords& opening_words() {
    static const AsciiWords words{"early", "start", "beginning", "mid", "mi-", "milieu", "mitte", "late",
                                  "end", "debut", "fin", "fim", "mediados", "meados", "principios",
                                  "comienzos", "comeco", "inicio", "anfang", "monatsende",
                                  "week", "woche", "ocho", "month", "due", "on", "by", "the"};
    return words;
}

constexpr std::uint64_t kMonthPartWords = (std::uint64_t{1} << 20) - 1;
constexpr std::uint64_t kWeekWords = std::uint64_t{7} << 20;
constexpr std::uint64_t kMonthWord = std::uint64_t{1} << 23;
constexpr std::uint64_t kDayOpenings = std::uint64_t{7} << 24;
constexpr std::uint64_t kThe = std::uint64_t{1} << 27;

}  // namespace

OpeningWords::OpeningWords(std::string_view text) : present_(opening_words().present_in(text)) {}
bool OpeningWords::month_part() const noexcept { return present_ & kMonthPartWords; }
bool OpeningWords::week() const noexcept { return present_ & kWeekWords; }
bool OpeningWords::month() const noexcept { return present_ & kMonthWord; }
bool OpeningWords::day_of_month() const noexcept { return (present_ & kDayOpenings) && (present_ & kThe); }

bool ascii_without_words(std::string_view text, std::initializer_list<std::string_view> words) noexcept {
    return AsciiWords(words).absent_from(text);
}

std::optional<std::size_t> eat_folded(std::string_view text, std::size_t pos, std::string_view literal) {
    if (pos > text.size() || !utf8::is_boundary(text, pos)) return std::nullopt;
    // The literal's folded characters, produced one at a time.
    std::size_t lit = 0;
    char32_t lit_buf[3];
    std::size_t lit_len = 0;
    std::size_t lit_at = 0;
    std::size_t at = pos;
    while (true) {
        if (lit_at == lit_len && lit >= literal.size()) return at;
        if (at >= text.size()) return std::nullopt;
        if (lit_at == lit_len) {
            // Two ASCII characters fold to one character each.
            const auto a = static_cast<unsigned char>(text[at]);
            const auto b = static_cast<unsigned char>(literal[lit]);
            if (a < 0x80 && b < 0x80) {
                if (ascii_lower(a) != ascii_lower(b)) return std::nullopt;
                ++at;
                ++lit;
                continue;
            }
        }
        const auto d = utf8::decode(text, at);
        at += d.length;
        char32_t text_buf[3];
        const std::size_t n = detail::lower_scalar(d.scalar, text_buf);
        // Every folded character of a text character must be matched.
        for (std::size_t i = 0; i < n; ++i) {
            if (lit_at == lit_len) {
                if (lit >= literal.size()) return std::nullopt;
                const auto ld = utf8::decode(literal, lit);
                lit += ld.length;
                lit_len = detail::lower_scalar(ld.scalar, lit_buf);
                lit_at = 0;
            }
            if (lit_buf[lit_at++] != text_buf[i]) return std::nullopt;
        }
    }
}

std::optional<std::size_t> eat_literal_ws(std::string_view text, std::size_t pos,
                                          std::string_view literal) {
    std::size_t at = pos;
    std::size_t i = 0;
    std::optional<char32_t> last_of_previous;
    while (i < literal.size()) {
        i += whitespace_len(literal, i);
        if (i >= literal.size()) break;
        std::size_t j = i;
        while (j < literal.size()) {
            const auto d = utf8::decode(literal, j);
            if (phrases::is_whitespace(d.scalar)) break;
            j += d.length;
        }
        const std::string_view piece = literal.substr(i, j - i);
        if (last_of_previous) {
            const std::size_t ws = whitespace_len(text, at);
            const char32_t first = utf8::decode(piece, 0).scalar;
            if (ws == 0 && is_word_glue(*last_of_previous) && is_word_glue(first)) return std::nullopt;
            at += ws;
        }
        const auto end = eat_folded(text, at, piece);
        if (!end) return std::nullopt;
        at = *end;
        last_of_previous = utf8::decode(piece, utf8::floor_boundary(piece, piece.size() - 1)).scalar;
        i = j;
    }
    return at;
}

std::optional<std::uint8_t> word_number(std::string_view word) {
    auto ascii_equal = [&](std::string_view w) {
        if (w.size() != word.size()) return false;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (ascii_lower(word[i]) != w[i]) return false;
        }
        return true;
    };
    if (ascii_equal("a") || ascii_equal("an")) return 1;
    if (ascii_equal("forty")) return 40;
    if (ascii_equal("fifty")) return 50;
    if (ascii_equal("sixty")) return 60;
    if (ascii_equal("ninety")) return 90;
    if (const auto hit = cldr::lookup(cldr::tables::SPELLED_NUMBERS, word)) return hit->second;
    return std::nullopt;
}

namespace {

bool is_letter(char32_t c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';  // ASCII's Alphabetic characters
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}

// The end of the letter run at `pos`, or none when the run is longer than
// `limit` characters. Lower-casing never shortens a word by characters, so a
// run longer than a table's longest key cannot be one of its keys; reading
// no further keeps a line of letters without spaces linear, where every CJK
// letter lets a pattern start and each start would otherwise read the rest.
std::optional<std::size_t> letter_run_end(std::string_view text, std::size_t pos, std::size_t limit) {
    std::size_t at = pos;
    for (std::size_t letters = 0; at < text.size(); ++letters) {
        const auto d = utf8::decode(text, at);
        if (!is_letter(d.scalar)) break;
        if (letters == limit) return std::nullopt;
        at += d.length;
    }
    return at;
}

// The character length of the table's longest key, in any language.
std::size_t longest_key(const cldr::tables::WordTable<std::uint8_t>& table) {
    std::size_t longest = 0;
    for (const auto& rows : table) {
        for (const auto& row : rows) longest = std::max(longest, utf8::scalar_count(row.key));
    }
    return longest;
}

unsigned letter_index(char c) { return unsigned((c | 0x20) - 'a'); }

// The openings of every word `word_number` knows: its first two bytes, and
// its first three when they are ASCII letters. Keys are stored lower-case,
// and a word opening with ASCII letters folds them to their lower case
// alone, so a word of two letters or more is found only when its pair is
// one of these, and one of three letters or more only when its triple is.
struct NumberOpenings {
    std::bitset<1 << 14> pairs;
    std::bitset<26 * 26 * 26> triples;
    NumberOpenings() {
        auto add = [&](std::string_view key) {
            const auto a = static_cast<unsigned char>(key[0]), b = static_cast<unsigned char>(key[1]);
            if (a < 0x80 && b < 0x80) pairs.set((a << 7) | b);
            if (key.size() >= 3 && is_ascii_letter(key[0]) && is_ascii_letter(key[1]) && is_ascii_letter(key[2]))
                triples.set((letter_index(key[0]) * 26 + letter_index(key[1])) * 26 + letter_index(key[2]));
        };
        for (const auto word : {"an", "forty", "fifty", "sixty", "ninety"}) add(word);
        for (const auto& rows : cldr::tables::SPELLED_NUMBERS)
            for (const auto& row : rows)
                if (row.key.size() >= 2) add(row.key);
    }
};

// False only where no word number can start: two or three ASCII letters
// that no number opens with.
bool may_open_word_number(std::string_view text, std::size_t pos) {
    if (pos + 1 >= text.size() || !is_ascii_letter(text[pos]) || !is_ascii_letter(text[pos + 1])) return true;
    static const NumberOpenings numbers;
    if (pos + 2 < text.size() && is_ascii_letter(text[pos + 2])) {
        return numbers.triples.test((letter_index(text[pos]) * 26 + letter_index(text[pos + 1])) * 26 +
                                    letter_index(text[pos + 2]));
    }
    const auto a = static_cast<unsigned char>(text[pos] | 0x20), b = static_cast<unsigned char>(text[pos + 1] | 0x20);
    return numbers.pairs.test((a << 7) | b);
}

}  // namespace

std::optional<Quantity> eat_quantity(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || !utf8::is_boundary(text, pos)) return std::nullopt;
    if (text[pos] >= '0' && text[pos] <= '9') {
        std::int64_t value = 0;
        std::size_t at = pos;
        bool too_big = false;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (!too_big) {
                value = value * 10 + (text[at] - '0');
                // Beyond a million no unit makes sense; stop counting early
                // so that a long digit run cannot overflow.
                if (value > 1'000'000) too_big = true;
            }
            ++at;
        }
        if (too_big) return std::nullopt;
        return Quantity{at, value, false};
    }
    const char32_t first = utf8::decode(text, pos).scalar;
    if (phrases::is_cjk_letter(first)) {
        // Only a run that begins like some spelled number can be one.
        char32_t lowered[3];
        detail::lower_scalar(first, lowered);
        if (!cldr::may_begin_key(cldr::tables::SPELLED_NUMBERS, lowered[0])) return std::nullopt;
        std::size_t ends[8];
        std::size_t count = 0;
        std::size_t at = pos;
        while (count < 8 && at < text.size()) {
            const auto d = utf8::decode(text, at);
            if (!phrases::is_cjk_letter(d.scalar)) break;
            at += d.length;
            ends[count++] = at;
        }
        for (std::size_t n = count; n > 0; --n) {
            if (const auto v = word_number(text.substr(pos, ends[n - 1] - pos)))
                return Quantity{ends[n - 1], *v, true};
        }
        return std::nullopt;
    }
    // word_number also knows a few words outside the table, none longer than
    // "ninety".
    if (!may_open_word_number(text, pos)) return std::nullopt;
    static const std::size_t kLongest =
        std::max(longest_key(cldr::tables::SPELLED_NUMBERS), std::string_view("ninety").size());
    const auto w1 = letter_run_end(text, pos, kLongest);
    if (!w1 || *w1 == pos) return std::nullopt;
    // The hyphenated reading, when a letter run follows a hyphen; none when
    // that run is too long to belong to a number, and the first word may
    // still be one.
    std::optional<std::size_t> w2 = *w1;
    bool hyphenated = false;
    if (*w1 < text.size() && text[*w1] == '-') {
        const auto second = letter_run_end(text, *w1 + 1, kLongest);
        if (!second || *second > *w1 + 1) {
            w2 = second;
            hyphenated = true;
        }
    }
    if (w2 && word_ends_at(text, *w2)) {
        if (const auto v = word_number(text.substr(pos, *w2 - pos))) return Quantity{*w2, *v, true};
    }
    if (hyphenated && word_ends_at(text, *w1)) {
        if (const auto v = word_number(text.substr(pos, *w1 - pos))) return Quantity{*w1, *v, true};
    }
    return std::nullopt;
}

std::optional<WeekdayAt> eat_weekday(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || !utf8::is_boundary(text, pos)) return std::nullopt;
    static const std::size_t kLongest = longest_key(cldr::tables::WEEKDAYS);
    const auto end = letter_run_end(text, pos, kLongest);
    if (!end || *end == pos || !word_ends_at(text, *end)) return std::nullopt;
    const auto hit = cldr::lookup(cldr::tables::WEEKDAYS, text.substr(pos, *end - pos));
    if (!hit) return std::nullopt;
    return WeekdayAt{*end, hit->second};
}

std::optional<ZonedDateTime> noon_of(const date::time_zone* zone, date::local_days day) {
    const calendar::LocalDateTime noon{day + std::chrono::hours{12}};
    if (zone->get_info(noon).result == date::local_info::nonexistent) return std::nullopt;
    return calendar::resolve_local(zone, noon);
}

std::optional<ZonedDateTime> at_wall_clock(const date::time_zone* zone, calendar::LocalDateTime local) {
    if (zone->get_info(local).result != date::local_info::nonexistent)
        return calendar::resolve_local(zone, local);
    const auto day = date::floor<date::days>(local);
    if (!noon_of(zone, day)) return std::nullopt;
    const auto since_midnight = date::floor<std::chrono::minutes>(local - day);
    return calendar::resolve_local(zone, calendar::LocalDateTime{day} + since_midnight);
}

std::optional<date::year_month_day> last_day_of_month(date::year_month_day day, std::int64_t months_ahead) {
    const std::int64_t index = std::int64_t(int(day.year())) * 12 + (unsigned(day.month()) - 1) + months_ahead;
    const std::int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const std::int64_t month = index - year * 12 + 1;
    if (year < -32767 || year > 32766) return std::nullopt;
    const date::year_month_day_last last{date::year{int(year)}, date::month_day_last{date::month{unsigned(month)}}};
    if (!last.ok()) return std::nullopt;
    return date::year_month_day{last};
}

}  // namespace quorvane_parser::sources
