// The CLDR display forms of the nine ask languages, data/cldr-display.json.
// Every record here is strict: an undeclared key fails the document.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <date/tz.h>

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

// The full date of `when` in its own zone's local calendar, by the
// language's `dateFull` pattern ("lunes, 3 de marzo de 2025").
std::string full_date(const date::zoned_time<std::chrono::milliseconds>& when,
                      AskLanguage language);

// A wall-clock reading as the language writes a day of a month ("14. Dez.",
// "12月14日") and a time of day ("09:30", "오후 9:30").
std::string month_day(date::local_time<std::chrono::milliseconds> local, AskLanguage language);
std::string short_time(date::local_time<std::chrono::milliseconds> local, AskLanguage language);

// The wide month name (index 0 is January): the stand-alone form, or the
// form used inside a date ("марта" in "3 марта").
const std::string& wide_month(AskLanguage language, std::size_t month, bool stand_alone);

// The name at `index`: from the short list for a pattern run of fewer than
// four letters, else from the wide list.
const std::string& named(std::size_t run, const std::vector<std::string>& short_names,
                         const std::vector<std::string>& wide_names, std::size_t index);

}  // namespace quorvane_ask::dates::label
