// The CLDR display forms of the nine ask languages, data/cldr-display.json.
// Every record here is strict: an undeclared key fails the document.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::dates::label {

// Abbreviated and wide names, format and stand-alone contexts. Months are
// listed January first, weekdays Monday first.
struct Widths {
    std::vector<std::string> format;
    std::vector<std::string> stand_alone;
    std::vector<std::string> wide_format;
    std::vector<std::string> wide_stand_alone;
};

struct AmPm {
    std::string am;
    std::string pm;
};

struct DayPeriods {
    AmPm abbreviated;
    AmPm wide;
};

struct Capitalization {
    bool relative = false;
    bool caseless = false;
    bool day_format = false;
    bool day_stand_alone = false;
    bool month_format = false;
    bool month_stand_alone = false;
};

// LDML date patterns.
struct Patterns {
    std::string mmmd;
    std::string ymmmd;
    std::string time_short;
    std::string date_full;
};

struct LocaleForms {
    Capitalization capitalization;
    DayPeriods day_periods;
    Widths months;
    Patterns patterns;
    std::map<std::string, std::string> relative_days;  // "-1" -> "yesterday"
    Widths weekdays;
};

struct DisplayTable {
    std::uint32_t schema = 0;
    std::string cldr;
    std::string note;
    std::string generated_by;
    std::string month_order;
    std::string weekday_order;
    std::map<std::string, LocaleForms> locales;  // keyed by language code
};

// Parsed on first use; a document that does not match throws
// Panic("data/cldr-display.json is malformed or incomplete: <fault>").
const DisplayTable& table();
// The forms of one language; a language the document lacks throws
// Panic("cldr-display.json covers every AskLanguage").
const LocaleForms& forms(AskLanguage language);

}  // namespace quorvane_ask::dates::label
