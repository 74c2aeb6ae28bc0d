/*
 * Pins the exact ChatML text that the prompt functions build. The tests follow a prompt in order:
 * choosing the instructions, the prefix with its worked examples, then the user turn that is
 * appended to it. The last test covers white-space trimming by itself. Expected strings are
 * spelled out to the line break, so a change in layout fails here.
 */
#include "quorvane_llm/prompt.hpp"

#include <gtest/gtest.h>

namespace quorvane_llm {
namespace {

// The search resumes one byte after each hit, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(CleanupPrompt, the_built_in_instructions_stand_in_for_absent_or_blank_ones) {
    // Fixes the length of the built-in text, so an edit that changes its length must change this
    // number too.
    EXPECT_EQ(builtin_instructions.size(), 422u);
    const std::optional<std::string_view> blank[] = {std::nullopt, "", " \t\r\n",
                                                     "\u3000\u00a0 \u2028"};
    for (const auto& b : blank) EXPECT_EQ(system_or_default(b), builtin_instructions);
    // Given instructions are used as given, white space and all.
    EXPECT_EQ(system_or_default(" Be terse. "), " Be terse. ");
}

TEST(CleanupPrompt, the_prefix_is_the_system_turn_then_three_worked_examples) {
    const std::string prefix = chat_prefix("Be terse.");
    // A reverse search limited to position 0 succeeds only when the prefix starts with this text.
    EXPECT_EQ(prefix.rfind("<|im_start|>system\nBe terse.<|im_end|>\n", 0), 0u);
    EXPECT_EQ(occurrences(prefix, "<|im_start|>user\n<dictation>\n"), 3u);
    EXPECT_EQ(
        occurrences(prefix,
                    "\n</dictation><|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n"),
        3u);
    // The prefix must stop right after the last example's closing tag and line feed, so that a
    // user turn can follow directly.
    const std::string_view last_answer = "下周一我们开会讨论一下预算。<|im_end|>\n";
    ASSERT_GE(prefix.size(), last_answer.size());
    EXPECT_EQ(prefix.substr(prefix.size() - last_answer.size()), last_answer);
    EXPECT_NE(
        prefix.find(
            "<dictation>\neuh je dois acheter des pommes non des poires pour ce soir\n</dictation>"
            "<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n"
            "Je dois acheter des poires pour ce soir.<|im_end|>\n"),
        std::string::npos);
    // Blank instructions must give the same prefix as absent ones, not an empty system turn.
    EXPECT_EQ(chat_prefix("  "), chat_prefix(std::nullopt));
}

TEST(CleanupPrompt, the_user_turn_wraps_the_dictation_and_ends_in_an_empty_thinking_block) {
    EXPECT_EQ(wrap_dictation("hi"), "<dictation>\nhi\n</dictation>");
    EXPECT_EQ(user_turn("hi"), "<|im_start|>user\n" + wrap_dictation("hi") +
                                   "<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n");
}

TEST(CleanupPrompt, trimming_removes_unicode_white_space_only_at_the_ends) {
    struct Case {
        std::string_view in, out;
    };
    // The third case keeps the inner space, and the last two show what stops the trim: a character
    // that is not white space, and a byte that is not valid UTF-8.
    const Case cases[] = {
        {"", ""},
        {" \n\t", ""},
        {"\u3000 a b \u00a0", "a b"},
        {"\u200b a", "\u200b a"},  // a zero-width space is not white space
        {"a\xff ", "a\xff"},       // a stray byte ends the trim, never splits
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorvane_llm
