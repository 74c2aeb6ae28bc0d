/*
 * Checks the pieces around the parser without running it: range conversion, keyword tables, zone
 * lookup and the JSON form. Parser results are built by hand, so a failure here points at the
 * bridge code.
 */
#include "parse/keywords.hpp"
#include "parse/ranges.hpp"
#include "parse/result_json.hpp"
#include "parse/zone.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace quorvane::parse {
namespace {

namespace types = quorvane_parser::types;
using error::BridgeError;

TEST(ParseRanges, count_utf16_units_and_refuse_offsets_inside_a_character) {
    const std::string raw = "\xF0\x9F\x98\x80 r tomorrow";  // an emoji, then ASCII
    // The emoji takes bytes 0 to 3 but only two UTF-16 units, so offsets after it shrink by two: 5
    // becomes 3, 7 becomes 5 and the end, 15, becomes 13.
    auto ok = to_utf16(raw, {{5, 6}, {7, raw.size()}, {0, 4}});
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)[0], (Utf16Range{3, 4}));
    EXPECT_EQ((*ok)[1], (Utf16Range{5, static_cast<std::uint32_t>(raw.size() - 2)}));
    EXPECT_EQ((*ok)[2], (Utf16Range{0, 2}));

    // The first range is good, yet the whole call fails because byte 2 lies inside the emoji.
    auto inside = to_utf16(raw, {{5, 6}, {2, 6}});
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error(), BridgeError::range_not_on_char_boundary(2));
    EXPECT_EQ(inside.error().display(), "token range byte 2 is not a char boundary of `raw`");
    EXPECT_FALSE(to_utf16(raw, {{0, raw.size() + 1}}));
}

TEST(ParseKeywords, shortcuts_are_trimmed_and_lowered_and_later_categories_win) {
    // B's name lower-cases to A's key and replaces it, while B's empty shortcut leaves "w" with A.
    // C has no name, so one name remains.
    auto set = keyword_set("  R ", "TODO ", {{"A", "Work", "w"}, {"B", "work", ""}, {"C", "", "Home"}});
    EXPECT_EQ(set.type_shortcut("r"), types::EntryKind::Reminder);
    EXPECT_EQ(set.type_shortcut("todo"), types::EntryKind::Todo);
    EXPECT_EQ(set.category_names.at("work"), "B");
    EXPECT_EQ(set.category_shortcuts.at("w"), "A");
    EXPECT_EQ(set.category_shortcuts.at("home"), "C");
    EXPECT_EQ(set.category_names.size(), 1u);

    // A word of spaces trims to nothing and must not become an empty key.
    auto blank = keyword_set("  ", "task", {});
    EXPECT_TRUE(blank.type_shortcuts.count("task"));
    EXPECT_EQ(blank.type_shortcuts.size(), 1u);
}

TEST(ParseZone, names_an_unknown_zone_in_its_debug_form) {
    auto mars = resolve_zone("Mars/X");
    ASSERT_FALSE(mars);
    EXPECT_EQ(mars.error(), BridgeError::invalid("timezone", "\"Mars/X\" is not an IANA zone"));
    auto paris = resolve_zone("Europe/Paris");
    ASSERT_TRUE(paris);
    EXPECT_EQ((*paris)->name(), "Europe/Paris");
    ::setenv("TZ", "Asia/Tokyo", 1);
    // TZ belongs to the whole process, so it is set to UTC again before the assertions, where a
    // failure could return early.
    auto host = resolve_zone(std::nullopt);
    ::setenv("TZ", "UTC", 1);
    ASSERT_TRUE(host);
    EXPECT_EQ((*host)->name(), "Asia/Tokyo");
}

TEST(ParseResultJson, writes_the_keys_in_order_with_utf16_ranges) {
    const std::string raw = "\xF0\x9F\x98\x80 r tomorrow";
    types::ParseResult reading;
    reading.kind = types::EntryKind::Reminder;
    reading.message = "ok";
    reading.tokens = {{"r", std::nullopt, 5, 6, types::TokenRole::Type},
                      {"tomorrow", std::nullopt, 7, raw.size(), types::TokenRole::Date}};
    quorvane_parser::calendar::ZonedDateTime due;
    // Microseconds since 1970: the last six digits, 123456, must come out as .123 after 08:40:00.
    due.utc = quorvane_parser::calendar::Instant(std::chrono::microseconds(1'772'700'000'123'456));
    reading.due = due;
    reading.has_time = false;

    // No firing moment is passed, so its key must still appear, as null.
    auto json = result_json(raw, reading, std::nullopt);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->dump(),
              R"({"kind":"reminder","categoryId":null,"dueDate":"2026-03-05T08:40:00.123Z","hasTime":false,)"
              R"("message":"ok","tokens":[{"role":"type","range":{"start":3,"end":4},"displayText":"r",)"
              R"("categoryId":null},{"role":"datetime","range":{"start":5,"end":13},"displayText":"tomorrow",)"
              R"("categoryId":null}],"needsTimePrompt":false,"strippedText":null,"firingDueDate":null})");
}

}  // namespace
}  // namespace quorvane::parse
