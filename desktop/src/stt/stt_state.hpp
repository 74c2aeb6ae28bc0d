// stt/: speech to text.
// The speech state: at most one engine in memory, inside a worker thread of
// its own ("quorvane-stt-" and the model key) fed through a job channel; a
// reaper per worker ("quorvane-stt-reaper") unloads it once idle long
// enough. One gate lets one decode or keep pass run at a time in the whole
// program. Created once by the set-up step; lives until the process exits.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_stt/catalogue.hpp"
#include "shell/windows/freed_at_exit.hpp"
#include "stt/engine.hpp"
#include "stt/gate.hpp"
#include "stt/worker_parts.hpp"

namespace quorvane::stt {

// The last preload request: the language already checked, the model as the
// caller gave it.
struct Wanted {
    std::optional<std::string> language;
    std::optional<std::string> model;
};

// Held by a dictation take while it runs: the kept model is never unloaded
// meanwhile, and the idle period restarts when the take ends.
class Dictating {
public:
    Dictating(std::shared_ptr<Kept> kept, std::shared_ptr<LastUse> last_use,
              std::function<Instant()> clock);
    Dictating(Dictating&&) noexcept = default;
    Dictating& operator=(Dictating&&) = delete;
    Dictating(const Dictating&) = delete;
    ~Dictating();

private:
    std::shared_ptr<Kept> kept_;
    std::shared_ptr<LastUse> last_use_;
    std::function<Instant()> clock_;
};

class SttState : public shell::FreedAtExit {
public:
    using MemoryProbe = std::function<std::uint64_t()>;
    using CpuProbe = std::function<std::optional<std::vector<std::string>>()>;
    using Opener = std::function<engine::OpenResult(const std::filesystem::path&, bool parakeet)>;
    using Clock = std::function<Instant()>;

    // Empty functions take the system's own.
    struct Options {
        MemoryProbe memory;
        CpuProbe cpu;
        Opener opener;
        Clock clock;
        std::chrono::milliseconds reaper_period{15'000};
        // A test host's scripted engine: every catalogue model counts as
        // installed and no model file is looked for.
        bool every_model_installed = false;
    };

    SttState(std::filesystem::path models, MemoryProbe memory = {}, CpuProbe cpu = {});
    SttState(std::filesystem::path models, Options options);
    ~SttState() override;

    const std::filesystem::path& models() const noexcept { return models_; }
    bool every_model_installed() const noexcept { return every_model_installed_; }

    // The sender of the worker for `model`, made when needed. After `close`
    // a sender whose receiver is gone, so every send fails.
    JobSender worker_tx(const quorvane_stt::catalogue::SttModel& model);
    // Waits for the gate, then hands out the worker's sender with the permit.
    std::pair<Gate::Permit, JobSender> begin_decode(const quorvane_stt::catalogue::SttModel& model);

    // The keep pass of generation `generation`: loads `model` (none unloads
    // the kept one) unless a newer request superseded it.
    void keep(const quorvane_stt::catalogue::SttModel* model, std::uint64_t generation);

    // The memory a speech model may use: the probe's reading plus the file
    // size of the model loaded now (it is freed when another replaces it).
    std::uint64_t speech_memory() const;
    std::optional<std::vector<std::string>> missing_cpu_features() const { return cpu_(); }

    // Drops the worker so that the next use opens the model file again.
    void invalidate_engine();
    std::uint64_t invalidations() const noexcept { return invalidations_.load(); }

    void close() override;
    bool wait_closed(std::chrono::steady_clock::time_point deadline) override;

    Dictating dictating();

    // Sets the load mode; leaving Launch for Dictate restarts the idle period.
    void set_mode(Loading mode);
    Loading mode() const;
    std::optional<std::string> kept_key() const { return kept_->kept_key(); }
    // The key of the live worker, if any.
    std::optional<std::string> worker_key() const;

    void set_wanted(Wanted wanted);
    std::optional<Wanted> wanted() const;
    std::uint64_t next_generation() { return generation_.fetch_add(1) + 1; }

    // One reaper check at the state's clock: 0 stop, 1 keep watching,
    // 2 unloaded.
    int reap_now();

private:
    void start_reaper(std::weak_ptr<int> alive);

    std::filesystem::path models_;
    MemoryProbe memory_;
    CpuProbe cpu_;
    Opener opener_;
    Clock clock_;
    std::chrono::milliseconds reaper_period_;
    bool every_model_installed_;
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
    std::shared_ptr<LastUse> last_use_ = std::make_shared<LastUse>();
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
    std::shared_ptr<EngineThreads> threads_ = std::make_shared<EngineThreads>();
    mutable std::mutex wanted_mutex_;
    std::optional<Wanted> wanted_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> invalidations_{0};
};

// One reaper check; see `SttState::reap_now`.
int reap(Slot& slot, LastUse& last_use, const std::shared_ptr<Gate>& gate, Kept& kept, Instant now);

// One decode on the worker, the only way audio reaches the engine.
struct DecodeRequest {
    std::vector<float> samples;
    std::string vocabulary;
    std::optional<std::string> language;
    const quorvane_stt::catalogue::SttModel* model = nullptr;
};
DecodeResult transcribe_blocking(SttState& state, DecodeRequest request);

}  // namespace quorvane::stt
