/*
 * Checks `body_from_text` with a table of texts and expected bodies: which line is taken, which
 * markers go ("- " does, "1. " stays), and where the cut falls.
 */
#include <gtest/gtest.h>

#include <string>

#include "notifications/alert_door.hpp"

namespace quorvane::notifications {
namespace {

TEST(BodyFromText, keeps_the_first_line_without_its_markers_and_cuts_it_at_120) {
    // The two sides of the limit: 121 letters become 119 plus the ellipsis, 120 characters in all,
    // while exactly 120 pass unchanged.
    const std::string long_line(121, 'a');
    const std::string full_line(120, 'b');
    struct Case {
        std::string text;
        std::string body;
    } cases[] = {
        {"## Buy *milk* and eggs\nsecond line", "Buy milk and eggs"},
        {"- call_mom", "callmom"},
        {"1. Call Bob", "1. Call Bob"},
        {"\n  \r\n\t\n", ""},
        {"", ""},
        {"\r\n> quoted `code`\r\nnext", "quoted code"},
        {long_line, std::string(119, 'a') + "\u2026"},
        {full_line, full_line},
        // Scalars, not bytes, are counted: 121 two-byte letters are cut too.
        {[] {
             std::string s;
             for (int i = 0; i < 121; ++i) s += "\u00e9";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 119; ++i) s += "\u00e9";
             return s + "\u2026";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(body_from_text(c.text), c.body) << c.text;
}

}  // namespace
}  // namespace quorvane::notifications
