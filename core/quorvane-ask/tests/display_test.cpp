// The display-forms document: strict at every level but its two maps, and
// the lookup by language.
#include <gtest/gtest.h>

#include <string>

#include "doctored.hpp"
#include "quorvane_ask/dates/label.hpp"

namespace {

using namespace ask_test;
namespace label = quorvane_ask::dates::label;
using quorvane_ask::AskLanguage;

constexpr const char* kDisplay = "data/cldr-display.json";
// The parser's own fault text follows this sentence directly, so the closing colon and space are
// part of what the tests compare.
constexpr const char* kSentence = "data/cldr-display.json is malformed or incomplete: ";

// Feeding a document drops the tables built from it, so the first call after a Fed is made parses
// the new text, and a defect surfaces here as the returned message.
std::string use_table() {
    return panic_of([] { (void)label::table(); });
}

TEST(DisplayDocument, an_extra_key_in_any_record_fails) {
    struct Case {
        const char* where;
        // The pointer names the object that receives the extra key; the empty pointer means the
        // whole document.
        Json::json_pointer at;
        std::string keys;
    };
    // The key lists are compared as text, so their order and backticks count. A field added to one
    // of these records, or moved in it, changes the message and needs the same change here.
    const Case cases[] = {
        {"the top level", Json::json_pointer(""),
         "`schema`, `cldr`, `note`, `generatedBy`, `monthOrder`, `weekdayOrder`, `locales`"},
        {"a locale", Json::json_pointer("/locales/fr"),
         "`capitalization`, `dayPeriods`, `months`, `patterns`, `relativeDays`, `weekdays`"},
        {"a widths record", Json::json_pointer("/locales/de/months"),
         "`format`, `standAlone`, `wideFormat`, `wideStandAlone`"},
        {"the capitalization", Json::json_pointer("/locales/en/capitalization"),
         "`relative`, `caseless`, `dayFormat`, `dayStandAlone`, `monthFormat`, `monthStandAlone`"},
        {"the patterns", Json::json_pointer("/locales/ja/patterns"), "`MMMd`, `yMMMd`, `timeShort`, `dateFull`"},
        {"the day periods", Json::json_pointer("/locales/es/dayPeriods"), "`abbreviated`, `wide`"},
        {"an am/pm pair", Json::json_pointer("/locales/ko/dayPeriods/wide"), "`am`, `pm`"},
    };
    for (const Case& c : cases) {
        Json doc = shipped(kDisplay);
        doc[c.at]["extra"] = "x";
        Fed fed(kDisplay, doc);
        const std::string got = use_table();
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // "begins with". The comparison stops before the line number, which shifts with the data.
        EXPECT_EQ(got.rfind(std::string(kSentence) + "unknown field `extra`, expected one of " + c.keys + " at line ",
                            0),
                  0u)
            << c.where << ": " << got;
    }
}

TEST(DisplayDocument, the_maps_and_lists_take_what_the_records_allow) {
    struct Case {
        const char* behaviour;
        std::function<void(Json&)> edit;
        std::string fault;  // empty: loads
    };
    // Types and required keys are checked, but contents are not. A schema of 3 loads while 2.5, -2
    // and "2" fail, as the field must be an unsigned integer. In the same way, relativeDays may be
    // empty but not absent, and a list may hold 13 months.
    const Case cases[] = {
        {"a tenth locale loads", [](Json& d) { d["locales"]["it"] = d["locales"]["fr"]; }, ""},
        {"a locale without relativeDays fails", [](Json& d) { d["locales"]["fr"].erase("relativeDays"); },
         "missing field `relativeDays`"},
        {"empty relativeDays are accepted", [](Json& d) { d["locales"]["fr"]["relativeDays"] = Json::object(); }, ""},
        {"a relativeDays key of any form loads", [](Json& d) { d["locales"]["fr"]["relativeDays"]["+1"] = "demain"; },
         ""},
        {"a month list of 13 names loads",
         [](Json& d) { d["locales"]["en"]["months"]["wideFormat"].push_back("Undecimber"); }, ""},
        {"a fractional schema fails", [](Json& d) { d["schema"] = 2.5; },
         "invalid type: floating point `2.5`, expected u32"},
        {"a negative schema fails", [](Json& d) { d["schema"] = -2; }, "invalid value: integer `-2`, expected u32"},
        {"a text schema fails", [](Json& d) { d["schema"] = "2"; }, "invalid type: string \"2\", expected u32"},
        {"another schema value loads", [](Json& d) { d["schema"] = 3; }, ""},
    };
    for (const Case& c : cases) {
        Json doc = shipped(kDisplay);
        c.edit(doc);
        Fed fed(kDisplay, doc);
        const std::string got = use_table();
        if (c.fault.empty()) {
            EXPECT_EQ(got, "no panic") << c.behaviour;
        } else {
            EXPECT_EQ(got.rfind(kSentence + c.fault, 0), 0u) << c.behaviour << ": " << got;
        }
    }
}

TEST(DisplayDocument, a_language_the_document_lacks_panics_only_when_asked_for) {
    Json doc = shipped(kDisplay);
    // Coverage of the languages is checked at lookup, not at load. With "ko" gone the table still
    // builds and Japanese still answers; only asking for Korean panics.
    doc["locales"].erase("ko");
    Fed fed(kDisplay, doc);
    EXPECT_EQ(use_table(), "no panic");
    EXPECT_EQ(panic_of([] { (void)label::forms(AskLanguage::Ko); }), "cldr-display.json covers every AskLanguage");
    EXPECT_EQ(label::forms(AskLanguage::Ja).months.format[0], "1月");
}

TEST(DisplayDocument, the_shipped_forms_keep_case_context_and_special_spaces) {
    const label::LocaleForms& ru = label::forms(AskLanguage::Ru);
    // The lists count from zero, so index 2 is March. Russian needs both forms: "марта" goes with
    // a day number and "март" stands alone, so swapping the two lists would give wrong grammar.
    EXPECT_EQ(ru.months.wide_format[2], "марта");
    EXPECT_EQ(ru.months.wide_stand_alone[2], "март");
    EXPECT_EQ(ru.months.format[4], "мая");
    EXPECT_EQ(ru.months.stand_alone[4], "май");
    // The narrow no-break space is written as an escape because it looks like a plain space in an
    // editor. Spanish uses both kinds: U+202F in the abbreviated day period and U+00A0 in the wide
    // one.
    EXPECT_EQ(ru.patterns.date_full, "EEEE, d MMMM y\u202f'г'.");
    const label::LocaleForms& en = label::forms(AskLanguage::En);
    EXPECT_EQ(en.patterns.time_short, "h:mm\u202fa");
    EXPECT_TRUE(en.capitalization.relative);
    EXPECT_FALSE(en.capitalization.caseless);
    EXPECT_EQ(en.relative_days.size(), 3u);
    const label::LocaleForms& es = label::forms(AskLanguage::Es);
    EXPECT_EQ(es.day_periods.abbreviated.am, "a.\u202fm.");
    EXPECT_EQ(es.day_periods.wide.pm, "p.\u00a0m.");
    EXPECT_EQ(label::forms(AskLanguage::Fr).relative_days.at("0"), "aujourd\u2019hui");
    EXPECT_EQ(label::forms(AskLanguage::De).months.format[8], "Sept.");
    // Index 6 is Sunday, so the weekday lists begin with Monday; code that counts from Sunday must
    // shift its index first.
    EXPECT_EQ(label::forms(AskLanguage::Zh).weekdays.wide_format[6], "星期日");
    EXPECT_EQ(label::table().cldr, "47.0.0");
    for (AskLanguage language : quorvane_ask::all_ask_languages) {
        const label::LocaleForms& f = label::forms(language);
        for (const label::Widths* w : {&f.months, &f.weekdays}) {
            // The address tells which of the two records is being checked: 12 names for months, 7
            // for weekdays. The loader accepts lists of other lengths, so this loop is what holds
            // the shipped data to them.
            const std::size_t n = w == &f.months ? 12u : 7u;
            EXPECT_EQ(w->format.size(), n) << quorvane_ask::code(language);
            EXPECT_EQ(w->stand_alone.size(), n) << quorvane_ask::code(language);
            EXPECT_EQ(w->wide_format.size(), n) << quorvane_ask::code(language);
            EXPECT_EQ(w->wide_stand_alone.size(), n) << quorvane_ask::code(language);
        }
    }
}

}  // namespace
