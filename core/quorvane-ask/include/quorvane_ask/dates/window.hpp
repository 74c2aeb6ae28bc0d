// The month and date vocabulary of the date-window reader, data/months.json.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    std::uint64_t count = 0;            // never compared with the rows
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

}  // namespace quorvane_ask::dates::window
