// The shared pieces of the speech worker: the jobs its thread serves, the
// slot that holds the one live worker, the last-use cell, the kept-model
// record and the count of live worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error/bridge_error.hpp"
#include "offload/channel.hpp"
#include "quorvane_support/result.hpp"
#include "speech/transcript_dto.hpp"

namespace quorvane::stt {

using Instant = std::chrono::steady_clock::time_point;

// The error of one decode; `after_load` tells a failure while decoding from
// one that kept the engine from loading (or the worker from answering).
struct DecodeFailure {
    error::BridgeError error;
    bool after_load = false;
    friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

using DecodeResult = quorvane_support::Result<speech::TranscriptDto, DecodeFailure>;

// Nothing is ever sent on `done`: the worker drops it when the load attempt
// is over, which is how the requester learns it finished.
struct LoadJob {
    offload::Channel<int>::Sender done;
};

struct DecodeJob {
    offload::Channel<DecodeResult>::Sender reply;
    std::vector<float> samples;  // 16 kHz mono
    std::string vocabulary;
    std::optional<std::string> language;
};

using Job = std::variant<LoadJob, DecodeJob>;
using JobSender = offload::Channel<Job>::Sender;

// Dropping a worker drops its sender, so its thread ends once the queued
// jobs are done; its reaper holds the alive token weakly.
struct Worker {
    JobSender jobs;
    std::string key;
    std::shared_ptr<int> alive;
    std::shared_ptr<std::atomic<bool>> load_failed;
};

struct Slot {
    std::mutex mutex;
    std::optional<Worker> worker;
};

struct LastUse {
    std::mutex mutex;
    std::optional<Instant> at;
};

enum class Loading { Launch, Dictate };

struct Kept {
    std::mutex mode_mutex;
    Loading mode = Loading::Launch;
    std::mutex key_mutex;
    std::optional<std::string> key;
    std::atomic<std::uint64_t> dictating{0};

    std::optional<std::string> kept_key() {
        std::lock_guard lock(key_mutex);
        return key;
    }
};

class EngineThreads {
public:
    // One per worker thread; dropping it counts the thread out.
    class Guard {
    public:
        explicit Guard(std::shared_ptr<EngineThreads> threads) : threads_(std::move(threads)) {
            std::lock_guard lock(threads_->mutex_);
            ++threads_->count_;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            std::lock_guard lock(threads_->mutex_);
            if (--threads_->count_ == 0) threads_->ended_.notify_all();
        }

    private:
        std::shared_ptr<EngineThreads> threads_;
    };

    // True once no worker thread is alive; false when `deadline` passed first.
    bool wait(Instant deadline) {
        std::unique_lock lock(mutex_);
        return ended_.wait_until(lock, deadline, [&] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    unsigned count_ = 0;
};

}  // namespace quorvane::stt
