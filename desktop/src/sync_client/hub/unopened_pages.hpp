// Pages the relay serves that this device cannot open: an op whose seal does
// not hold (a byte flipped on the way, an op id served with another body,
// another account's op or page). Nothing of such a page is applied and the
// cursor stays before it, so the next pass reads the same place again. One
// such page may be one bad hop or a relay that served it wrongly once: it is
// read as the relay being unavailable and retried with the loop's back-off.
// Only when the page at the same place keeps failing, over at least
// `kPasses` failed passes spanning `kSpan`, is it reported as
// "relayUnopenable", which halts the loop until a person acts. A good pass,
// or a failure at another place, starts the run again. Guarded by its own
// mutex; never held while another lock is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "sync_client/hub/health.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

class UnopenedPages {
public:
    static constexpr std::uint32_t kPasses = GarbledAnswers::kGarbledPasses;
    static constexpr std::chrono::minutes kSpan = GarbledAnswers::kGarbledSpan;

    // The failure as the status reports it. `place` is where the pass read
    // from (the stored cursor); none when it could not be read.
    DriveFailure judge(DriveFailure failure, const std::optional<std::string>& place,
                       std::chrono::steady_clock::time_point now);
    void clear();

private:
    std::mutex mutex_;
    std::uint32_t passes_ = 0;
    std::chrono::steady_clock::time_point since_{};
    std::optional<std::string> place_;
};

// Where the notebook's passes read from: its stored cursor, read on the
// reader; none when the sync row cannot be read.
std::optional<std::string> unopened_place(state::NotebookState& notebook);

}  // namespace quorvane::sync_client
