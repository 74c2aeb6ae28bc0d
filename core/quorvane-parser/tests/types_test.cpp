/*
 * Checks the parser's basic types: building a ParseConfig from a local time and a zone name,
 * looking up and ordering keywords, and finding a result's date text. ParseConfig::at can refuse
 * its input, so tests assert that there is a value before reading it. KeywordSet and ParseResult
 * are filled by hand, with no parser run.
 */
#include "quorvane_parser/types.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace quorvane_parser::types {
namespace {

using quorvane_parser::testing::utc;
using quorvane_parser::testing::wall;

TEST(ParseConfigAt, berlin_morning_has_utc_instant_and_defaults) {
    const auto config = ParseConfig::at("2026-07-11T09:30:00", "Europe/Berlin");
    ASSERT_TRUE(config);
    // Berlin is two hours ahead of UTC in July. Checking both clocks catches a local time stored
    // as if it were UTC.
    EXPECT_EQ(utc(config->now), "2026-07-11 07:30:00");
    EXPECT_EQ(wall(config->now), "2026-07-11 09:30:00");
    EXPECT_EQ(config->now.zone->name(), "Europe/Berlin");
    EXPECT_EQ(config->morning_hour, 9u);
    EXPECT_EQ(config->midday_hour, 12u);
    EXPECT_EQ(config->evening_hour, 18u);
    EXPECT_EQ(config->reminder_hour, 9u);
    EXPECT_EQ(config->reminder_minute, 7u);
    EXPECT_TRUE(config->honor_quote_shields);
    EXPECT_TRUE(config->bake_default_time);
    // Joined with ||, so the check fails as soon as one flag is set or one established value is
    // present.
    EXPECT_FALSE(config->suppress_type || config->suppress_category || config->suppress_date ||
                 config->established_kind || config->established_category);
    EXPECT_EQ(config->numeric_order, NumericOrder::Dmy);
}

TEST(ParseConfigAt, repeated_hour_takes_the_earlier_instant) {
    const auto config = ParseConfig::at("2026-10-25T02:30:00", "Europe/Berlin");
    ASSERT_TRUE(config);
    // Clocks go back from 03:00 to 02:00 that night, so 02:30 comes twice, at 00:30 and 01:30 UTC.
    EXPECT_EQ(utc(config->now), "2026-10-25 00:30:00");
}

TEST(ParseConfigAt, refuses_skipped_times_unknown_zones_and_other_forms) {
    struct Case {
        const char* local;
        const char* zone;
    };
    const Case cases[] = {
        {"2026-03-29T02:30:00", "Europe/Berlin"},  // skipped by spring forward
        {"2026-07-11T09:30:00", "Berlin"},
        {"2026-07-11T09:30:00", "CEST"},
        {"2026-07-11T09:30:00", ""},
        {"2026-07-11 09:30:00", "Europe/Berlin"},
        {"2026-07-11T09:30", "Europe/Berlin"},
        {"2026-07-11T09:30:00Z", "Europe/Berlin"},
        {"2026-02-30T09:30:00", "Europe/Berlin"},
        {"2026-07-11T24:00:00", "Europe/Berlin"},
        {"2026-7-11T09:30:000", "Europe/Berlin"},
    };
    // The last case has the same 19 characters in length as a valid time, so a length check alone
    // would let it through; the separators must stand in their places too.
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseConfig::at(c.local, c.zone)) << c.local << " in " << c.zone;
    }
}

TEST(KeywordSet, type_shortcuts_are_case_insensitive_and_replaced) {
    KeywordSet keywords;
    keywords.add_type_shortcut("R", EntryKind::Reminder);
    EXPECT_EQ(keywords.type_shortcut("r"), EntryKind::Reminder);
    EXPECT_EQ(keywords.type_shortcut("R"), EntryKind::Reminder);
    keywords.add_type_shortcut("r", EntryKind::Todo);
    EXPECT_EQ(keywords.type_shortcut("R"), EntryKind::Todo);
    // Adding "r" after "R" replaces the entry rather than adding a second one that lookups could
    // disagree on.
    EXPECT_EQ(keywords.type_shortcuts.size(), 1u);
    EXPECT_FALSE(keywords.type_shortcut("x"));

    // Full lower-casing, not ASCII only.
    keywords.add_type_shortcut("ЗАДАЧА", EntryKind::Todo);
    EXPECT_EQ(keywords.type_shortcut("Задача"), EntryKind::Todo);
}

TEST(KeywordSet, category_names_longest_first_then_by_bytes) {
    KeywordSet keywords;
    keywords.category_names = {{"work", "w"}, {"home", "h"}, {"work trips", "t"}};
    const auto names = keywords.category_names_longest_first();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].first, "work trips");
    // "home" and "work" are equally long, so their bytes decide, whatever order they were added
    // in.
    EXPECT_EQ(names[1].first, "home");
    EXPECT_EQ(names[2].first, "work");
    EXPECT_EQ(names[2].second, "w");
}

TEST(ParseResult, date_source_text_is_the_first_date_token) {
    const std::string line = "r call mom tomorrow at 5";
    ParseResult result;
    result.tokens.push_back({"r", std::nullopt, 0, 1, TokenRole::Type});
    EXPECT_FALSE(result.date_source_text(line));
    // The token's range is in bytes with the end left out: "r call mom " takes 11 bytes and the
    // phrase 13, giving 11 to 24. The six-byte line "r call" further down is too short for it.
    result.tokens.push_back({"tomorrow at 5", std::nullopt, 11, 24, TokenRole::Date});
    EXPECT_EQ(result.date_source_text(line), "tomorrow at 5");
    // A token that does not fit the line given yields nothing rather than a
    // read past its end.
    EXPECT_FALSE(result.date_source_text("r call"));
}

}  // namespace
}  // namespace quorvane_parser::types
