// The local cleaner's shared state. One worker thread, "quorvane-cleanup",
// owns the engine: it opens the model on its first job, keeps it while jobs
// keep coming, and frees it once it is let go (ten idle minutes, `unload`,
// or `close` at exit) and the jobs already posted have run. Callers post a
// job and wait at most their budget; a caller that gave up leaves its job
// to finish on its own, and the engine checks the same deadline itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/local/engine_open.hpp"
#include "cleanup/local/reap.hpp"
#include "shell/windows/freed_at_exit.hpp"
#include "stt/worker_parts.hpp"

namespace quorvane::cleanup::local {

class LocalCleanup : public shell::FreedAtExit {
public:
    using CpuProbe = std::function<std::optional<std::vector<std::string>>()>;
    using Clock = std::function<Instant()>;

    // What the program normally runs with; tests replace the engine, the
    // processor check, the token count and the reaper's time.
    struct Options {
        std::optional<Opener> opener;
        CpuProbe cpu;          // empty: nothing is missing
        TokenCounter counter;  // empty: nothing can be counted
        Clock clock;           // the reaper's time; empty: the steady clock
        std::chrono::milliseconds reaper_period = kReaperPeriod;

        static Options standard();
    };

    static constexpr std::chrono::milliseconds kBudget{5000};

    explicit LocalCleanup(std::filesystem::path model_path);
    LocalCleanup(std::filesystem::path model_path, Options options);
    ~LocalCleanup() override;
    LocalCleanup(const LocalCleanup&) = delete;
    LocalCleanup& operator=(const LocalCleanup&) = delete;

    const std::filesystem::path& model() const noexcept { return model_path_; }
    // One clean-up run's time from the moment its job is posted.
    std::chrono::milliseconds budget() const noexcept { return kBudget; }

    // Blocks for at most `budget`; a blank text is answered "" at once.
    Cleaned clean_within(std::string_view text, std::optional<std::string_view> instructions,
                         std::chrono::milliseconds budget);
    // Starts loading the model for these instructions; returns at once.
    void warm(std::optional<std::string_view> instructions);
    // Lets the worker go; the model is freed once the posted jobs have run.
    void unload();
    // The text's model tokens, from the vocabulary alone, on this thread.
    std::optional<std::size_t> count_tokens(std::string_view text) const;

    void close() override;
    bool wait_closed(std::chrono::steady_clock::time_point deadline) override;

    // A sender for the worker's channel, starting the worker (and its
    // reaper) when none runs; marks a use.
    quorvane_support::Result<Worker, CleanupError> worker_tx();

private:
    std::optional<CleanupError> refusal() const;
    bool can_load() const;
    void start_reaper();

    std::filesystem::path model_path_;
    std::shared_ptr<WorkerSlot> worker_ = std::make_shared<WorkerSlot>();
    std::shared_ptr<LastUse> last_use_ = std::make_shared<LastUse>();
    std::shared_ptr<stt::EngineThreads> engine_threads_ = std::make_shared<stt::EngineThreads>();
    CpuProbe cpu_probe_;
    std::shared_ptr<const Opener> opener_;
    TokenCounter counter_;
    Clock clock_;
    std::chrono::milliseconds reaper_period_;
    std::atomic<bool> closing_{false};
};

}  // namespace quorvane::cleanup::local
