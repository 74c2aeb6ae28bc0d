// The period vocabulary of the question planner ("periods" and "labels" of
// data/planner-phrases.json) and the compiled counted-period patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::planner::periods {

struct AgoUnitPrefixes {
    std::vector<std::string> week;
    std::vector<std::string> month;
};

struct BareDayWords {
    std::string english;
    std::vector<std::string> whole_phrase;
};

// A unit's next and past markers; a table without a unit word takes no part
// in the month-and-year reading.
struct UnitMarkers {
    std::vector<std::string> next;
    std::vector<std::string> past;
    std::optional<std::string> unit;
};

struct FrenchYesterday {
    std::string word;
    std::string veto;
    std::vector<std::string> german_cues;
};

// weekday: 1 = Sunday ... 7 = Saturday (any 32-bit value reads).
struct WeekdayRow {
    std::string name;
    std::int32_t weekday = 0;
    bool whole_word = false;
};

// A day word that counts only outside its exclusions.
struct DayStem {
    std::string word;
    std::vector<std::string> exclusions;
};

struct PeriodRegexSources {
    std::string ago_after_regex;
    std::string ago_before_regex;
    std::string ago_cjk_regex;
    std::string rolling_regex;
    std::string next_rolling_regex;
};

// The counts that "few" and "couple" stand for in a rolling window.
struct RollingVague {
    std::int32_t few = 0;
    std::int32_t couple = 0;
};

struct PeriodTables {
    AgoUnitPrefixes ago_unit_prefixes;
    std::vector<std::string> ambiguous_morning_words;
    BareDayWords bare_day_words;
    UnitMarkers english_month_markers;
    std::vector<std::string> english_relative_days;
    std::vector<std::string> english_today;
    UnitMarkers english_week_markers;
    UnitMarkers english_year_markers;
    FrenchYesterday french_yesterday;
    std::vector<std::string> last_week_markers;
    std::vector<std::string> last_weekend_markers;
    std::vector<WeekdayRow> multilingual_weekdays;
    std::vector<std::string> next_week_markers;
    std::vector<std::string> next_weekend_markers;
    std::vector<std::string> other_day_idioms;
    PeriodRegexSources regexes;
    RollingVague rolling_vague;
    std::vector<std::string> today_stems;
    std::vector<DayStem> tomorrow_stems;
    std::vector<std::string> week_stems;
    std::vector<WeekdayRow> weekday_names;
    std::vector<std::string> weekend_stems;
    std::vector<DayStem> yesterday_stems;
    std::vector<std::string> zh_recent_days;
};

struct RecapWindowLabels {
    std::string from;
    std::string to;
};

struct LabelTables {
    std::string default_period;
    RecapWindowLabels recap_window;
};

// The five counted-period sources compiled once: every one but ago-CJK
// case-insensitively ("(?i)" put in front of the stored text).
struct PeriodRegexes {
    Regex ago_after;
    Regex ago_before;
    Regex ago_cjk;
    Regex rolling;
    Regex next_rolling;
};

// Compiled on first use from phrases().periods.regexes; a source that does
// not compile throws Panic("a committed pattern compiles: ...").
const PeriodRegexes& regexes();

}  // namespace quorvane_ask::planner::periods
