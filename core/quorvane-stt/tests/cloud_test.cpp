/*
 * Exercises the cloud path without a network: settings to hints, hints to form fields, and status
 * and body to a transcript or an error. Whole field lists are compared, so a field that is added,
 * dropped or moved shows up.
 */
#include "quorvane_stt/cloud.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quorvane_stt;

// Goes through from_settings and build together, so a test sees the fields just as they would be
// sent. Returning the fields by value is fine although the request is a temporary.
std::vector<TextField> fields_for(double duration, std::string_view vocabulary = "",
                                  std::string_view language = "") {
    return CloudRequest::build({}, "take.m4a",
                               CloudHints::from_settings(vocabulary, language, duration))
        .text_fields;
}

// The smallest positive double is kept, which shows that the limit is zero itself and not some
// minimum length.
TEST(CloudHints, keep_only_usable_values) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double duration;
        std::optional<double> expected;
    } cases[] = {
        {0.0, std::nullopt},
        {-1.0, std::nullopt},
        {std::nan(""), std::nullopt},
        {inf, std::nullopt},
        {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()},
        {2.5, 2.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudHints::from_settings("", "", c.duration).duration_seconds, c.expected)
            << c.duration;

    // Commas in the vocabulary become single spaces, and the language loses the white space around
    // it.
    const auto hints = CloudHints::from_settings("alpha,beta", "  de\n", 1.0);
    EXPECT_EQ(hints.prompt, "alpha beta");
    EXPECT_EQ(hints.language, "de");
    // A language of white space only counts as not given.
    EXPECT_EQ(CloudHints::from_settings("", " \t ", 1.0).language, std::nullopt);
}

TEST(CloudRequest, carries_only_the_fields_that_have_values_in_order) {
    EXPECT_EQ(fields_for(0.0, "", "de"), (std::vector<TextField>{{"language", "de"}}));
    EXPECT_EQ(fields_for(0.0), std::vector<TextField>{});
    // The order prompt, language, duration is part of the expectation because the lists are
    // compared element by element.
    EXPECT_EQ(fields_for(1.0, "Quorvane, ggml", " en "),
              (std::vector<TextField>{{"prompt", "Quorvane ggml"},
                                      {"language", "en"},
                                      {"client_duration_seconds", "1.000"}}));
}

// Rounding may change the digits before the point, as 59.9996 becomes 60.000. A tiny positive
// duration is still sent although it reads 0.000, because usability is judged before formatting.
TEST(CloudRequest, writes_the_duration_with_three_decimals) {
    struct Case {
        double duration;
        std::string_view sent;
    } cases[] = {{3.14159, "3.142"}, {12.5, "12.500"}, {0.0004, "0.000"}, {59.9996, "60.000"}};
    for (const auto& c : cases)
        EXPECT_EQ(fields_for(c.duration),
                  (std::vector<TextField>{{"client_duration_seconds", std::string(c.sent)}}))
            << c.duration;
}

// Sets the fields directly and so bypasses the filtering in from_settings; build has to drop the
// values by itself.
TEST(CloudRequest, hints_built_by_hand_with_empty_or_unusable_values_send_nothing) {
    CloudHints hints;
    hints.prompt = "";
    hints.language = "";
    hints.duration_seconds = std::nan("");
    EXPECT_TRUE(CloudRequest::build({}, "", hints).text_fields.empty());
}

TEST(CloudRequest, names_the_file_part_and_borrows_the_audio) {
    const std::uint8_t bytes[] = {1, 2, 3};
    // An empty file name is replaced by "audio", while a given one is kept as it is.
    auto request = CloudRequest::build(bytes, "", CloudHints{});
    EXPECT_EQ(request.file_name, "audio");
    EXPECT_EQ(request.file_part_name, "file");
    EXPECT_EQ(request.file_content_type, "audio/m4a");
    // An equal pointer shows that the request only views the caller's bytes.
    EXPECT_EQ(request.audio.data(), bytes);
    EXPECT_EQ(request.audio.size(), 3u);
    EXPECT_EQ(CloudRequest::build(bytes, "take.ogg", CloudHints{}).file_name, "take.ogg");
}

// The body counts only for statuses from 200 to 299, so the valid JSON sent with 503 is ignored. A
// 201 is as good as a 200, the text keeps its outer spaces, and an empty text is still a
// transcript. A missing or non-string text, a duplicate key or an empty body is a final failure.
// The values 199, 300, 500, 599 and 600 probe the edges of the ranges.
TEST(ReadReply, statuses_and_bodies) {
    CloudHints hints;
    hints.language = "de";
    struct Case {
        std::uint16_t status;
        std::string_view body;
        std::optional<bool> retryable;  // absent: a transcript
        std::string_view text;
    } cases[] = {
        {200, R"({"text":"Hallo Welt"})", std::nullopt, "Hallo Welt"},
        {201, R"({"text":"  spaced  ","language":"fr"})", std::nullopt, "  spaced  "},
        {200, R"({"text":""})", std::nullopt, ""},
        {200, R"({"text":3})", false, ""},
        {200, R"({"text":null})", false, ""},
        {200, R"({"words":"x"})", false, ""},
        {200, R"(["text"])", false, ""},
        {200, "not json", false, ""},
        {200, R"({"text":"a","text":"b"})", false, ""},
        {200, "", false, ""},
        {503, R"({"text":"ignored"})", true, ""},
        {500, "", true, ""},
        {599, "", true, ""},
        {408, "", true, ""},
        {404, "", false, ""},
        {429, "", false, ""},
        {300, "", false, ""},
        {199, "", false, ""},
        {600, "", false, ""},
    };
    for (const auto& c : cases) {
        const auto reply = read_reply(c.status, c.body, hints);
        if (!c.retryable) {
            ASSERT_TRUE(reply) << c.status << " " << c.body;
            // The language is "de" in each case, even where the reply itself says "fr".
            EXPECT_EQ(*reply, (Transcript{std::string(c.text), "de"}));
        } else {
            ASSERT_FALSE(reply) << c.status << " " << c.body;
            // Comparing the whole error also checks the retry flag.
            EXPECT_EQ(reply.error(), SttError::cloud(*c.retryable)) << c.status << " " << c.body;
        }
    }
}

// Without a hint the transcript's language stays unset; nothing is guessed from the text.
TEST(ReadReply, a_reply_without_a_language_hint_has_no_language) {
    const auto reply = read_reply(200, R"({"text":"hi"})", CloudHints{});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->language, std::nullopt);
}

}  // namespace
