// The month and date vocabulary of the date-window reader, data/months.json,
// and the reader: explicit calendar dates in a question (a month with or
// without a day, an East Asian year-month-day date, a range of two joined by
// a connector, or an English ordinal day) resolved in the user's zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/planner/plan.hpp"
#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::dates::window {

// Each value ends in the one space that is part of it ("in ").
struct MonthContextPrefixes {
    std::vector<std::string> values;
};

struct MonthStem {
    std::string stem;
    std::string lang;  // held, never consulted
    std::int32_t month = 0;
    bool needs_day = false;
    bool prefix = false;
    bool risky = false;
};

struct MonthStemTable {
    std::uint64_t count = 0;             // never compared with the rows
    bool order_is_load_bearing = false;  // never consulted
    std::vector<MonthStem> rows;         // document order is behaviour
};

struct RangeConnectors {
    std::string dash_characters;
    std::uint64_t max_length = 0;  // grapheme clusters
    std::vector<std::string> words;
};

struct LabelFormat {
    std::string day;
    std::string range_joiner;
};

struct WindowLookback {
    std::uint64_t day_after_chars = 0;
    std::uint64_t day_before_chars = 0;
};

struct DateRegexSources {
    std::string day_after_regex;
    std::string day_before_regex;
    std::string year_after_regex;
    std::string cjk_date_regex;
    std::string ordinal_regex;
};

struct MonthsData {
    std::vector<std::string> english_month_names;  // index 0 is January
    MonthContextPrefixes month_context_prefixes;
    MonthStemTable month_stems;
    RangeConnectors range_connectors;
    LabelFormat label_format;
    WindowLookback window_lookback;
    DateRegexSources regexes;
};

// The five date patterns compiled as stored.
struct DateRegexes {
    Regex day_after;
    Regex day_before;
    Regex year_after;
    Regex cjk_date;
    Regex ordinal;
};

// Parsed on first use; a document that does not match throws
// Panic("data/months.json matches MonthsData: <fault>").
const MonthsData& months();
// Compiled on first use; a pattern that does not compile throws
// Panic("a committed pattern compiles: <error>").
const DateRegexes& regexes();

// One date found in a question.
struct DateReference {
    std::string label;  // "Mar 3", or the full English month name of a month alone
    calendar::ZonedDateTime start;
    calendar::ZonedDateTime end;  // the first instant after the day or month
    std::size_t match_start = 0;  // bytes into the question
    std::size_t match_end = 0;
    bool explicit_year = false;
};

// The question's date window: a range of two references joined by a
// connector, else the first reference, else an English ordinal day. Dates
// without a year look back from `now`, or forward with `forward`. The
// question is normalised text.
std::optional<planner::periods::Period> window(std::string_view question,
                                               const calendar::ZonedDateTime& now, bool forward);

// The earliest date that starts at or after byte `from`; on equal starts an
// East Asian date wins, then the earlier month row.
std::optional<DateReference> first_reference(std::string_view question, std::size_t from,
                                             const calendar::ZonedDateTime& now, bool forward);

// The reference for a month (carried into the year outside 1 to 12), an
// optional day (1 to 31, carried into the next month past its end) and an
// optional year; none for a day out of range.
std::optional<DateReference> resolve(std::int64_t month, std::optional<std::int64_t> day,
                                     std::optional<std::int64_t> year, std::size_t match_start,
                                     std::size_t match_end, const calendar::ZonedDateTime& now,
                                     bool forward);

// The local date as "Mar 3": three letters of the English month and the day.
std::string day_label(const calendar::ZonedDateTime& when);

// Whether the text between two dates joins them into a range.
bool is_range_connector(std::string_view between);

}  // namespace quorvane_ask::dates::window
