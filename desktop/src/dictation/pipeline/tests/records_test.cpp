/*
 * Pins down how durations and word counts are reduced for the log, and that a take's words stay
 * out of the logged fields. The privacy checks plant recognisable phrases in the inputs, flatten
 * the resulting fields with rendered, and search that one line for them.
 */
#include "dictation/pipeline/records.hpp"

#include <gtest/gtest.h>

namespace quorvane::dictation::pipeline {
namespace {

// Gives key=value pairs in field order, with a space after the last one too, which the prefix
// check further down relies on.
std::string rendered(const std::vector<diag::Field>& fields) {
    std::string line;
    for (const auto& field : fields) {
        line += std::string(field.key.text()) + "=";
        field.value.push_to(line);
        line += " ";
    }
    return line;
}

TEST(Records, record_ms_rounds_to_nearest_and_saturates) {
    EXPECT_EQ(record_ms_of(0.5), 500u);
    // 0.0015 seconds is 1.5 ms, which rounds up to 2.
    EXPECT_EQ(record_ms_of(0.0015), 2u);
    EXPECT_EQ(record_ms_of(-1.0), 0u);
    // The result would be 10^15 ms, so it stops at the largest 32-bit value.
    EXPECT_EQ(record_ms_of(1e12), 4294967295u);
}

TEST(Records, word_counts_fall_into_their_buckets) {
    struct Case {
        std::uint64_t words;
        const char* bucket;
    } cases[] = {{0, "0"},      {1, "1-5"},     {5, "1-5"},      {6, "6-20"},
                 {21, "21-50"}, {51, "51-200"}, {200, "51-200"}, {201, "200+"}};
    for (const auto& c : cases) EXPECT_EQ(words_bucket(c.words), c.bucket) << c.words;
    // Tab, no-break space and ideographic space all separate words.
    EXPECT_EQ(count_words("  one\ttwo\u00a0three\u3000four  "), 4u);
    EXPECT_EQ(count_words(""), 0u);
}

TEST(Records, neither_record_holds_any_text_of_the_take) {
    Timings timings(7, 500);
    timings.transcribe_ms = 120;
    timings.cleanup_ms = 3;
    timings.deliver_ms = 40;
    timings.words = 21;
    timings.cleaner = "byok:secret words here";
    timings.model = "whisper-base";
    const auto line = rendered(timings.fields());
    EXPECT_EQ(line.find("secret words"), std::string::npos) << line;
    EXPECT_NE(line.find("words=21-50"), std::string::npos) << line;
    // Searching backwards from position 0 can match only at the start, so this fixes the order of
    // the leading fields.
    EXPECT_EQ(line.rfind("take=7 record_ms=500 transcribe_ms=120 cleanup_ms=3 deliver_ms=40 ", 0),
              0u)
        << line;

    const auto done =
        last_word(7, Stage::done("my private words", true,
                                 deliver::Delivery::failed(deliver::FailReason::MicDisconnected)));
    ASSERT_TRUE(done);
    const auto word = rendered(done->fields);
    EXPECT_EQ(word.find("private"), std::string::npos) << word;
    EXPECT_NE(word.find("reason=mic_disconnected"), std::string::npos) << word;
    EXPECT_FALSE(last_word(7, Stage::of(Stage::Kind::Delivering)));
    Timings untimed(8, 100);
    EXPECT_TRUE(untimed.fields().empty());
}

}  // namespace
}  // namespace quorvane::dictation::pipeline
