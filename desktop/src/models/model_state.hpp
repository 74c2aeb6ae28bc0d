// models/: the on-device model stores, their downloads and status.
// The download store of the speech and clean-up models, created once by the
// set-up step and shared for the life of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "models/hash_memo.hpp"
#include "models/pinned.hpp"

namespace quorvane::models {

// The key of the running download; none while nothing downloads. No other
// lock is taken while its mutex is held.
struct InFlight {
    mutable std::mutex mutex;
    std::optional<std::string> key;

    std::optional<std::string> get() const {
        std::lock_guard lock(mutex);
        return key;
    }
    void set(std::optional<std::string> value) {
        std::lock_guard lock(mutex);
        key = std::move(value);
    }
};

// One speech or clean-up download runs at a time: `busy` is the only
// admission control, changed false to true by one compare-and-swap. The two
// flags and the counter are atomics read without locks; the transfer on the
// blocking pool holds its own handles of all four shared values.
class ModelState {
public:
    // `data` is the application's data folder; the "models" folder in it is
    // only created when a download starts.
    explicit ModelState(const std::filesystem::path& data, Pins pins = Pins::built_in(),
                        FetchLimits limits = default_fetch_limits());

    // True while a speech model downloads (a clean-up download gives false).
    bool is_downloading() const;

    std::filesystem::path dir;
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // The bytes of the running download on disk, a resumed prefix included.
    std::shared_ptr<std::atomic<std::uint64_t>> received =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<InFlight> in_flight = std::make_shared<InFlight>();
    std::shared_ptr<HashMemo> memo = std::make_shared<HashMemo>();
    Pins pins;
    FetchLimits limits;
};

}  // namespace quorvane::models
