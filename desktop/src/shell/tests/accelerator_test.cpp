/*
 * Checks parse_accelerator from both sides: texts it must read, with the modifiers and key name
 * each gives, and texts it must refuse with an error that mentions parsing.
 */
#include "shell/accelerator.hpp"

#include <gtest/gtest.h>

namespace quorvane::shell {
namespace {

TEST(Accelerator, reads_modifiers_and_keys_in_any_letter_case) {
    struct Case {
        const char* text;
        Accelerator expected;
    };
    // Letters come out in lower case and some keys under another name, such as Quote as
    // apostrophe. In "Ctrl++" the second plus is the key, a repeated Shift counts once, and a key
    // may stand without modifiers.
    const Case cases[] = {
        {"CmdOrCtrl+Q", {kControl, "q"}},
        {"commandorcontrol+shift+space", {kControl | kShift, "space"}},
        {"Alt+Shift+D", {kAlt | kShift, "d"}},
        {"Super+ArrowUp", {kSuper, "Up"}},
        {"Control+F12", {kControl, "F12"}},
        {"Ctrl+Backslash", {kControl, "backslash"}},
        {"Alt+Quote", {kAlt, "apostrophe"}},
        {"Ctrl++", {kControl, "plus"}},
        {"Shift+Ctrl+Shift+1", {kShift | kControl, "1"}},
        {" Alt + Enter ", {kAlt, "Return"}},
        {"PageDown", {0, "Page_Down"}},
    };
    for (const Case& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(Accelerator, refuses_what_it_cannot_read_with_a_parse_failure) {
    for (const char* text : {"Ctrl+Nope", "", "   ", "Ctrl+", "Ctrl+Shift", "Ctrl+A+B", "F25",
                             "Ctrl++Q", "RightOption", "Fn", "Ctrl+é"}) {
        auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_NE(parsed.error().find("parse"), std::string::npos) << parsed.error();
    }
}

}  // namespace
}  // namespace quorvane::shell
