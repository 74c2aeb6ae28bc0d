// Date phrases read straight from the line ahead of the grammar scanner:
// relative durations ("in 20 min", "3 days ago", "через час"), weekday
// offsets ("2 weeks from Monday"), the end of the month and a bare day of
// the month ("due the 3rd"), plus the text primitives these readers share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phrases.hpp"
#include "quorvane_parser/calendar.hpp"
#include "quorvane_support/utf8.hpp"
#include "quotes.hpp"

namespace quorvane_parser::sources {

using calendar::ZonedDateTime;
using Protected = std::span<const quotes::Span>;

// A date found in the searched text; [start, end) are byte offsets into it.
struct Match {
    ZonedDateTime when;
    std::size_t start = 0;
    std::size_t end = 0;
    bool has_time = false;  // only relative durations keep the time of day

    friend bool operator==(const Match&, const Match&) = default;
};

enum class DurationUnit : std::uint8_t { Second = 0, Minute = 1, Hour = 2, Day = 3, Month = 4 };

// The largest amount accepted per unit: ten years of it.
inline constexpr std::int64_t UNIT_LIMITS[] = {315'360'000, 5'256'000, 87'600, 3'650, 120};

// One pattern of a relative duration: prefix, number, suffix.
struct Template {
    std::string prefix;
    std::string suffix;
    std::int64_t multiplier = 0;
    std::int64_t fixed_amount = 0;
    std::optional<char32_t> first_char;         // lower-cased first character of the prefix
    std::optional<char32_t> suffix_first_char;  // and of the suffix, past leading whitespace
    bool space_before_number = false;
    bool takes_number = false;
    bool future = true;
    bool digits_only = false;
    DurationUnit unit = DurationUnit::Second;

    friend bool operator==(const Template&, const Template&) = default;
};

struct TemplateIndex {
    std::vector<Template> unprefixed;
    std::vector<std::pair<char32_t, std::vector<Template>>> by_first_char;  // sorted by char
};

// The index of the CLDR relative-time patterns and the built-in templates,
// built once on first use.
const TemplateIndex& templates();

struct Quantity {
    std::size_t end = 0;
    std::int64_t value = 0;
    bool word = false;  // written as a word rather than in digits
};

// A number at `pos`: digits (at most 1,000,000), a CJK numeral or a spelled word.
std::optional<Quantity> eat_quantity(std::string_view text, std::size_t pos);
std::optional<std::uint8_t> word_number(std::string_view word);

struct WeekdayAt {
    std::size_t end = 0;
    std::uint8_t weekday = 0;  // ISO, 1 Monday .. 7 Sunday
};
std::optional<WeekdayAt> eat_weekday(std::string_view text, std::size_t pos);

// `literal` at `pos`, case folded character by character; the end offset.
std::optional<std::size_t> eat_folded(std::string_view text, std::size_t pos, std::string_view literal);
// The same, each whitespace of the literal matching a run of whitespace.
std::optional<std::size_t> eat_literal_ws(std::string_view text, std::size_t pos,
                                          std::string_view literal);

// `local` in `zone`, the earlier instant of a repeated hour; in a skipped
// hour the transition, unless the day has no noon either.
std::optional<ZonedDateTime> at_wall_clock(const date::time_zone* zone, calendar::LocalDateTime local);

// The last day of the month `months_ahead` months after `day`'s month.
std::optional<date::year_month_day> last_day_of_month(date::year_month_day day, std::int64_t months_ahead);

bool word_starts_at(std::string_view text, std::size_t pos);
// True when `text` is ASCII and none of `words` (lower-case ASCII) starts a
// word of it in any letter case: a reader whose every form has one of them
// after white space, or at its own start, cannot match. Outside ASCII nothing
// is concluded, since a character may lower-case into an ASCII letter
// (U+212A to "k").
bool ascii_without_words(std::string_view text, std::initializer_list<std::string_view> words) noexcept;
// The same words, indexed once by their first two bytes for a reader that
// asks about every line. The words must outlive the set.
class AsciiWords {
public:
    AsciiWords(std::initializer_list<std::string_view> words);
    // ascii_without_words(text, words).
    bool absent_from(std::string_view text) const noexcept { return present_in(text) == 0; }
    // Bit i set when the i-th word (of the first 64) starts a word of the
    // text; every bit outside ASCII, where nothing is concluded.
    std::uint64_t present_in(std::string_view text) const noexcept;

private:
    static constexpr std::uint32_t kAnySecond = std::uint32_t{1} << 26;  // a word of one byte, or a non-letter second
    std::vector<std::string_view> words_;
    std::array<std::uint32_t, 128> seconds_{};                // by first byte: the second letters, as bits
    std::array<std::vector<std::uint8_t>, 128> by_first_{};   // by first byte: the words' indices
};

// The words the readers below sieve lines with, looked for in one pass over
// a line: a reader passes over a line that holds none of its own words.
// Outside ASCII every word counts as present.
class OpeningWords {
public:
    explicit OpeningWords(std::string_view text);
    bool month_part() const noexcept;    // the month-anchor prefixes and month-end words
    bool week() const noexcept;          // "week", "woche", "ocho"
    bool month() const noexcept;         // "month"
    bool day_of_month() const noexcept;  // one of "due", "on", "by", and "the"

private:
    std::uint64_t present_;
};

bool word_ends_at(std::string_view text, std::size_t pos);
// Inline: readers ask it between every two words they try.
inline std::size_t whitespace_len(std::string_view text, std::size_t pos) {
    std::size_t at = pos;
    while (at < text.size()) {
        const auto d = quorvane_support::utf8::decode(text, at);
        if (!phrases::is_whitespace(d.scalar)) break;
        at += d.length;
    }
    return at - pos;
}

// Readers. `prefer_future` is true for reminders and to-dos.
std::optional<Match> relative_duration(std::string_view text, const ZonedDateTime& now,
                                       bool prefer_future, Protected shields);
// The same reader with its candidate sieves off, every prefix read at every
// position: the road the sieves are held to.
std::optional<Match> relative_duration_unsieved(std::string_view text, const ZonedDateTime& now,
                                                bool prefer_future, Protected shields);
// `words`, when given, are the opening words of `text`, found once for
// several readers.
std::optional<Match> weekday_offset(std::string_view text, const ZonedDateTime& now, Protected shields,
                                    const OpeningWords* words = nullptr);
std::optional<Match> end_of_month(std::string_view text, const ZonedDateTime& now, bool prefer_future,
                                  Protected shields, const OpeningWords* words = nullptr);
std::optional<Match> bare_day_of_month(std::string_view text, const ZonedDateTime& now,
                                       bool prefer_future, Protected shields, const OpeningWords* words = nullptr);

// All four readers; the earliest start, then the longer match, then the
// reader order above (weekday offset, duration, month end, day of month).
std::optional<Match> first_date(std::string_view text, const ZonedDateTime& now, bool prefer_future,
                                Protected shields, const OpeningWords* words = nullptr);

// Local noon of `day` in `zone` (earlier instant if repeated); none when the
// zone skips it.
std::optional<ZonedDateTime> noon_of(const date::time_zone* zone, date::local_days day);

}  // namespace quorvane_parser::sources
