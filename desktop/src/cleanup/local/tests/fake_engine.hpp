// A scriptable clean-up engine for the worker's logic: how long opening and
// cleaning take, what they answer, a gate that holds a clean until the test
// lets it go, and counts of every call. The real engine cannot be made slow
// or failing on demand, so these tests script one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cleanup/local/local_cleanup.hpp"
#include "diag/log.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::cleanup::local::testing {

struct Script {
    std::chrono::milliseconds open_delay{0};
    std::chrono::milliseconds clean_delay{0};
    std::optional<CleanupError> open_error;
    std::optional<CleanupError> clean_error;
    std::string answer = "Cleaned.";  // empty: answer the text itself

    std::atomic<int> opens{0};
    std::atomic<int> cleans{0};
    std::atomic<int> warms{0};
    std::atomic<int> frees{0};

    // While held, a clean waits inside the engine.
    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    // Waits, with a generous bound, until `count` reaches `n`.
    bool reached(const std::atomic<int>& count, int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, quorvane::testing::kWaitLimit, [&] { return count.load() >= n; });
    }
    void bump(std::atomic<int>& count) {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
};

class FakeEngine final : public quorvane_llm::CleanupEngine {
public:
    explicit FakeEngine(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    ~FakeEngine() override { script_->bump(script_->frees); }

    quorvane_llm::CleanupResult<std::string> clean(std::string_view text,
                                                   std::optional<std::string_view>,
                                                   Deadline) override {
        script_->bump(script_->cleans);
        std::this_thread::sleep_for(script_->clean_delay);
        {
            std::unique_lock lock(script_->mutex);
            script_->changed.wait(lock, [&] { return !script_->held; });
        }
        if (script_->clean_error) return quorvane_support::fail(*script_->clean_error);
        return script_->answer.empty() ? std::string(text) : script_->answer;
    }
    quorvane_llm::CleanupResult<void> warm(std::optional<std::string_view>) override {
        script_->bump(script_->warms);
        return {};
    }

private:
    std::shared_ptr<Script> script_;
};

// An opener like the real one: the file must exist.
inline Opener fake_opener(std::shared_ptr<Script> script) {
    return [script](const std::filesystem::path& model)
               -> quorvane_support::Result<EngineBox, CleanupError> {
        script->bump(script->opens);
        std::this_thread::sleep_for(script->open_delay);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(model, ec))
            return quorvane_support::fail(CleanupError::model_missing());
        if (script->open_error) return quorvane_support::fail(*script->open_error);
        return EngineBox(std::make_unique<FakeEngine>(script));
    };
}

// Counts words, so a test can tell a count from a byte length.
inline std::optional<std::size_t> count_words(const std::filesystem::path&, std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

inline void install_log() {
    static quorvane::testing::TempFolder logs;  // outlives every test of the program
    if (!diag::installed()) diag::install(diag::Log::start(logs.path(), std::nullopt, {}));
}

// Every file of the program's one log.
inline std::string log_text() {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(diag::installed()->folder(), ec))
        text += quorvane::testing::read_file(entry.path());
    return text;
}

// Whether some record of `event` ("LEVEL area.name") carries `field`
// ("key=" or "key=value").
inline bool logged(std::string_view event, std::string_view field) {
    const std::string text = log_text();
    std::size_t at = 0;
    while ((at = text.find(std::string(event) + " ", at)) != std::string::npos) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = std::string_view(text).substr(at, end - at);
        if (line.find(" " + std::string(field)) != std::string_view::npos) return true;
        at = end;
    }
    return false;
}

}  // namespace quorvane::cleanup::local::testing
