/*
 * Checks took(), which compares a field's readings from before and after an insertion and judges
 * whether the text arrived: Yes, No, or Unknown when the readings don't settle it. Each table row
 * becomes a test of its own under the row's name.
 */
#include "dictation/deliver/insert.hpp"

#include <gtest/gtest.h>

namespace quorvane::dictation::deliver {
namespace {

using Range = ReadBack::Range;

// A reading is an optional character count followed by an optional selection, given as start and
// length.
struct TookCase {
    const char* name;
    ReadBack before;
    ReadBack after;
    std::string text;
    Took expected;
};

// With the caret at 2, inserting the five characters of "hello" should leave it at 7 with nothing
// selected. Lengths are in UTF-16 units, not bytes: the four-byte emoji moves the caret by 2, and
// the three bytes of the accented letter and "t" also by 2. A changed count is enough for Yes even
// if the caret reads the same.
const TookCase kTookCases[] = {
    {"caret_moved_by_the_length", {std::nullopt, Range{2, 0}}, {std::nullopt, Range{7, 0}}, "hello", Took::Yes},
    {"caret_moved_but_text_still_selected", {std::nullopt, Range{2, 0}}, {std::nullopt, Range{7, 1}}, "hello",
     Took::Unknown},
    {"selection_unchanged", {std::nullopt, Range{2, 3}}, {std::nullopt, Range{2, 3}}, "hello", Took::No},
    {"no_selections", {}, {}, "hello", Took::Unknown},
    {"count_changed_caret_still", {10, Range{2, 0}}, {15, Range{2, 0}}, "hello", Took::Yes},
    {"count_same_caret_still", {10, Range{2, 0}}, {10, Range{2, 0}}, "hello", Took::No},
    {"count_same_caret_moved", {10, Range{2, 3}}, {10, Range{7, 0}}, "hello", Took::Yes},
    {"counts_without_selections", {10, std::nullopt}, {10, std::nullopt}, "hello", Took::No},
    {"astral_character_counts_two", {std::nullopt, Range{0, 0}}, {std::nullopt, Range{2, 0}}, "\xF0\x9F\x98\x80",
     Took::Yes},
    {"astral_character_is_not_one", {std::nullopt, Range{0, 0}}, {std::nullopt, Range{1, 0}}, "\xF0\x9F\x98\x80",
     Took::Unknown},
    {"accented_letter_counts_one", {std::nullopt, Range{0, 0}}, {std::nullopt, Range{2, 0}}, "\xC3\xA9t", Took::Yes},
};

class Judging : public ::testing::TestWithParam<TookCase> {};

TEST_P(Judging, ReadBack) {
    const TookCase& c = GetParam();
    EXPECT_EQ(took(c.before, c.after, c.text), c.expected);
}

// The row's name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Judging, ::testing::ValuesIn(kTookCases),
                         [](const ::testing::TestParamInfo<TookCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::dictation::deliver
