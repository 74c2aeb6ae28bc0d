/*
 * Checks where long audio is cut and how texts are joined. The expected offsets follow from 16,000
 * samples a second, pieces of at most 960,000 samples, a search window of 160,000 and frames of
 * 320.
 */
#include "quorvane_stt/chunks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using quorvane_stt::join_chunks;
using quorvane_stt::split_points;

// A tone whose level varies per frame, loud everywhere except where asked.
std::vector<float> tone(std::size_t n) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    return s;
}

// The limit itself still counts as one piece. Empty audio also yields one end, 0, so the result is
// never empty.
TEST(SplitPoints, a_minute_or_less_is_one_chunk) {
    EXPECT_EQ(split_points(std::vector<float>(960'000, 0.1f)), std::vector<std::size_t>{960'000});
    EXPECT_EQ(split_points(std::vector<float>(1, 0.1f)), std::vector<std::size_t>{1});
    EXPECT_EQ(split_points({}), std::vector<std::size_t>{0});
}

TEST(SplitPoints, one_sample_more_cuts_in_the_last_ten_seconds) {
    const auto ends = split_points(tone(960'001));
    ASSERT_EQ(ends.size(), 2u);
    // The first frame searched starts at 800,000 and the last at 959,680; half a frame more gives
    // the two bounds.
    EXPECT_GE(ends[0], 800'160u);
    EXPECT_LE(ends[0], 959'840u);
    EXPECT_EQ(ends[1], 960'001u);
}

// All frames tie at zero energy, so the last one wins: 959,680 plus 160 is 959,840.
TEST(SplitPoints, digital_silence_cuts_at_the_last_frame) {
    const auto ends = split_points(std::vector<float>(960'001, 0.0f));
    EXPECT_EQ(ends, (std::vector<std::size_t>{959'840, 960'001}));
}

TEST(SplitPoints, cuts_at_the_centre_of_the_quietest_frame) {
    // Three minutes of tone with one quiet frame in each search window; the
    // frames sit on the 320-sample grid of each span.
    std::vector<float> samples = tone(2'880'000);
    // The frame starts at 832,000, so the cut is expected at 832,160.
    const std::size_t first_frame = 800'000 + 320 * 100;  // grid of the span at 0
    for (std::size_t i = 0; i < 320; ++i) samples[first_frame + i] *= 0.01f;
    const std::size_t first_cut = first_frame + 160;
    // The grid restarts at each cut: the next window opens at 832,160 + 800,000 = 1,632,160, and
    // seven frames on is 1,634,400.
    const std::size_t second_frame = first_cut + 800'000 + 320 * 7;  // grid of the next span
    for (std::size_t i = 0; i < 320; ++i) samples[second_frame + i] = 0.0f;
    const auto ends = split_points(samples);
    // The remaining audio is still longer than one piece, so more cuts follow whose places are not
    // fixed here.
    ASSERT_GE(ends.size(), 3u);
    EXPECT_EQ(ends[0], first_cut);
    EXPECT_EQ(ends[1], second_frame + 160);
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
        const std::size_t before = i ? ends[i - 1] : 0;
        // The last piece is left out of this loop because it may be shorter than the lower bound.
        EXPECT_GE(ends[i] - before, 800'160u);
        EXPECT_LE(ends[i] - before, 960'000u);
    }
    EXPECT_LE(ends.back() - ends[ends.size() - 2], 960'000u);
    EXPECT_EQ(ends.back(), samples.size());
}

TEST(JoinChunks, one_space_only_where_neither_side_has_white_space) {
    using V = std::vector<std::string>;
    // A no-break space and an ideographic space count as separators too. Existing white space is
    // kept, so " a " and " b " meet with two spaces, and an empty text adds none.
    struct Case {
        V texts;
        std::string_view expected;
    } cases[] = {
        {{"Hello", "world"}, "Hello world"},
        {{"Hello ", "world"}, "Hello world"},
        {{"Hello", " world"}, "Hello world"},
        {{"Hello", "", "world"}, "Hello world"},
        {{"", "Hello"}, "Hello"},
        {{"Hello\u00a0", "world"}, "Hello\u00a0world"},
        {{"Hello", "\u3000world"}, "Hello\u3000world"},
        {{" a ", " b "}, " a  b "},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(join_chunks(c.texts), c.expected);
}

}  // namespace
