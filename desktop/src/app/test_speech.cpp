/*
 * Stands a scripted engine in for speech recognition: the script is read once, up front, and each
 * transcription answers with its next line whatever the audio holds. The engines the opener makes
 * share one script and one position, so opening another model carries on where the last one
 * stopped.
 */
#include "app/test_speech.hpp"

#include <fstream>
#include <mutex>
#include <vector>

namespace quorvane::app {

namespace {

// The mutex guards the position, since engines that share the script may be called from different
// threads.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::size_t next = 0;

    std::string take() {
        std::lock_guard lock(mutex);
        // An empty script answers empty text; without this check the size less one below would
        // wrap around.
        if (lines.empty()) return {};
        // Past the end the last line repeats: with two lines, the third call has next at 2, and
        // min(2, 1) picks the second again.
        const auto& line = lines[std::min(next, lines.size() - 1)];
        ++next;
        return line;
    }
};

class ScriptedEngine : public engine::Loaded {
public:
    ScriptedEngine(std::shared_ptr<Lines> lines, Kind kind)
        : lines_(std::move(lines)), kind_(kind) {}
    Kind kind() const override { return kind_; }
    engine::TranscriptResult transcribe(const engine::AudioBuffer&,
                                        std::string_view language) override {
        return answer(language);
    }
    engine::TranscriptResult transcribe_variant(const engine::AudioBuffer&,
                                                std::string_view language,
                                                const std::optional<std::string>&, bool,
                                                bool) override {
        return answer(language);
    }

private:
    engine::TranscriptResult answer(std::string_view language) {
        return engine::Transcript{lines_->take(), language.empty()
                                                      ? std::optional<std::string>("en")
                                                      : std::string(language)};
    }
    std::shared_ptr<Lines> lines_;
    Kind kind_;
};

}  // namespace

quorvane_support::Result<std::shared_ptr<stt::SttState>, std::string> scripted_speech(
    const std::filesystem::path& models, const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return quorvane_support::fail("--test-speech could not read " + file.string());
    auto lines = std::make_shared<Lines>();
    // Filling needs no lock, as the opener that shares the lines does not exist yet.
    for (std::string line; std::getline(in, line);) lines->lines.push_back(line);
    stt::SttState::Options options;
    options.opener = [lines](const std::filesystem::path&, bool parakeet) -> engine::OpenResult {
        return std::unique_ptr<engine::Loaded>(std::make_unique<ScriptedEngine>(
            lines, parakeet ? engine::Loaded::Kind::Parakeet : engine::Loaded::Kind::Whisper));
    };
    options.cpu = [] { return std::optional<std::vector<std::string>>(); };
    options.every_model_installed = true;
    return std::make_shared<stt::SttState>(models, std::move(options));
}

}  // namespace quorvane::app
