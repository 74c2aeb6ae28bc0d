// Date words of the nine parser languages from the Unicode CLDR locale data:
// static tables sorted by UTF-8 bytes, exact case-insensitive lookups over
// them, and the list of words that carry more than one meaning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane_parser::cldr {

namespace tables {

// Every per-language list and every multi-language lookup follows this order.
// A set of languages is a 16-bit mask with bit n for the language of value n.
enum class Lang : std::uint8_t { En = 0, Es = 1, Pt = 2, Fr = 3, De = 4, Ru = 5, Ko = 6, Zh = 7, Ja = 8 };
inline constexpr std::size_t LANG_COUNT = 9;
inline constexpr std::array<Lang, LANG_COUNT> ALL_LANGS{Lang::En, Lang::Es, Lang::Pt, Lang::Fr, Lang::De,
                                                       Lang::Ru, Lang::Ko, Lang::Zh, Lang::Ja};
constexpr std::uint16_t lang_bit(Lang lang) { return std::uint16_t(1u << unsigned(lang)); }

// Keys are lower-cased CLDR forms, unique within a list and sorted by bytes.
template <class V>
struct Row {
    std::string_view key;
    V value;
};

template <class V>
using WordTable = std::array<std::span<const Row<V>>, LANG_COUNT>;

struct RelativeWeekday {
    std::int8_t week_offset;  // -1 last, 0 this, +1 next
    std::uint8_t weekday;     // ISO, 1 Monday .. 7 Sunday
};

struct RelativeTimeRow {
    std::string_view unit;       // "day", "hour", "minute", "month", "quarter", "second", "week", "year"
    std::string_view direction;  // "future" or "past"
    std::string_view category;   // plural category of the language
    std::string_view pattern;    // CLDR's own case and spacing, with "{0}"
};

extern const WordTable<std::uint8_t> MONTHS;           // month 1-12
extern const WordTable<std::uint8_t> WEEKDAYS;         // ISO weekday
extern const WordTable<std::int8_t> RELATIVE_DAYS;     // day offset -2..+2
extern const WordTable<std::uint8_t> SPELLED_NUMBERS;  // 1-31
extern const WordTable<std::string_view> DAY_PERIODS;  // CLDR day-period type name
extern const WordTable<RelativeWeekday> RELATIVE_WEEKDAYS;
// Sorted by unit, direction, category.
extern const std::array<std::span<const RelativeTimeRow>, LANG_COUNT> RELATIVE_TIME;

// The CLDR release the generated tables come from.
extern const std::string_view CLDR_VERSION;

}  // namespace tables

using tables::Lang;

enum class DayPeriod : std::uint8_t {
    Am = 0,
    Pm = 1,
    Midnight = 2,
    Noon = 3,
    Morning1 = 4,
    Morning2 = 5,
    Afternoon1 = 6,
    Afternoon2 = 7,
    Evening1 = 8,
    Night1 = 9,
    Night2 = 10,
};

// The CLDR type name ("am", "morning1", ...), compared exactly; none for any
// other text.
std::optional<DayPeriod> day_period_from_cldr(std::string_view type_name);

enum class MeaningKind : std::uint8_t { Month, Weekday, RelativeDay, Number, DayPeriod };

// What a key means. Ordered by kind, then value (signed for relative days).
struct Meaning {
    MeaningKind kind;
    std::int8_t value;  // month, weekday, offset, number, or DayPeriod value

    friend auto operator<=>(const Meaning&, const Meaning&) = default;
};

struct Sense {
    Meaning meaning;
    std::vector<Lang> langs;  // in Lang order
};

struct Collision {
    std::string_view word;
    std::vector<Sense> senses;  // two or more, in Meaning order
};

// The first language (in Lang order) whose list holds the trimmed,
// lower-cased word exactly, with the row's value. Allocates nothing.
std::optional<std::pair<Lang, std::uint8_t>> lookup(const tables::WordTable<std::uint8_t>& table,
                                                    std::string_view word);
std::optional<std::pair<Lang, std::int8_t>> lookup_relative_day(std::string_view word);

// Trims Unicode white space from both ends.
std::string_view trim(std::string_view word);

// Compares a stored (lower-case) key with `word` lower-cased one character at
// a time, by code point; a proper prefix sorts first. <0, 0 or >0.
int compare_folded(std::string_view key, std::string_view word);

// A word lower-cased the way compare_folded reads it, in UTF-8: a key
// compares equal to the word exactly when it equals these bytes, and sorts
// before it exactly when its bytes do.
struct FoldedKey {
    std::array<char, 192> bytes;  // only the first `size` are read
    std::size_t size = 0;
    std::string_view view() const { return {bytes.data(), size}; }
};

// Folds `word` into `out`; false when the fold outgrows the buffer.
bool fold_key(std::string_view word, FoldedKey& out);

// Whether some key of the table, in any language, begins with the character
// `c` (as folded by fold_key).
bool may_begin_key(const tables::WordTable<std::uint8_t>& table, char32_t c);

// Searches one sorted list for the lower-cased word, already trimmed; the
// index of the row, or none.
template <class V>
std::optional<std::size_t> find_trimmed_row(std::span<const tables::Row<V>> rows, std::string_view word) {
    if (word.empty() || rows.empty()) return std::nullopt;
    // Words outside the list's range (a Latin word against a Cyrillic or CJK
    // list) are refused after two comparisons.
    if (compare_folded(rows.front().key, word) > 0 || compare_folded(rows.back().key, word) < 0)
        return std::nullopt;
    std::size_t base = 0;
    std::size_t size = rows.size();
    while (size > 1) {
        const std::size_t half = size / 2;
        if (compare_folded(rows[base + half].key, word) <= 0) base += half;
        size -= half;
    }
    if (compare_folded(rows[base].key, word) == 0) return base;
    return std::nullopt;
}

// The same for a word that may carry white space around it.
template <class V>
std::optional<std::size_t> find_row(std::span<const tables::Row<V>> rows, std::string_view word) {
    return find_trimmed_row<V>(rows, trim(word));
}

// Every word with more than one meaning across months, weekdays, relative
// days, spelled numbers and day periods, sorted by word bytes.
std::vector<Collision> build_collisions();

// The built-once collision list.
const std::vector<Collision>& collisions();

// The collision of the trimmed, lower-cased word, or none.
const Collision* collision(std::string_view word);

}  // namespace quorvane_parser::cldr
