/*
 * Takes a scripted speech object, built from a text file of lines, through model lookup, model
 * resolution, transcription and closing, checking that the decodes return the file's lines and
 * that a missing file yields no object.
 */
#include "app/test_speech.hpp"

#include <gtest/gtest.h>

#include "models/model_state.hpp"
#include "stt/resolve.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::app {
namespace {

TEST(TestSpeech, any_model_is_installed_and_decodes_answer_the_lines_in_turn) {
    quorvane::testing::TempFolder temp;
    // The second line holds two spaces, but the transcript expected below has one.
    quorvane::testing::write_file(temp.path() / "lines", "first take\nsecond  take\n");
    EXPECT_FALSE(scripted_speech(temp.path() / "models", temp.path() / "missing"));
    auto speech = scripted_speech(temp.path() / "models", temp.path() / "lines");
    ASSERT_TRUE(speech);
    models::ModelState catalogue(temp.path());
    EXPECT_EQ(stt::model_state(catalogue, **speech, "ja", "whisper-turbo"),
              speech::OnDevice::Installed);
    auto resolved = stt::resolve_model(catalogue, **speech, "en", std::nullopt);
    ASSERT_TRUE(resolved) << resolved.error().display();
    std::vector<std::string> heard;
    // Three decodes meet two lines, so the third shows that the last line repeats once the script
    // runs out.
    for (int i = 0; i < 3; ++i) {
        auto text = stt::transcribe_blocking(
            **speech, {std::vector<float>(160, 0.0F), "", "en", resolved->model});
        ASSERT_TRUE(text) << text.error().error.display();
        heard.push_back(text->text);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"first take", "second take", "second take"}));
    (*speech)->close();
    // The wait has a deadline of five seconds and must report success within it.
    EXPECT_TRUE((*speech)->wait_closed(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
}

}  // namespace
}  // namespace quorvane::app
