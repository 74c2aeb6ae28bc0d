// The order of browse searches. A search takes its ticket before it waits
// for the mutex and runs only when no newer ticket was taken meanwhile, so
// of several waiting searches only the newest runs, and the one running is
// never interrupted. The counter only grows; the mutex is held for the whole
// retrieval and never while another notebook or model lock is waited for.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quorvane::ask {

class SearchTurn {
public:
    std::uint64_t take_ticket() noexcept { return counter_.fetch_add(1) + 1; }
    std::unique_lock<std::mutex> wait() { return std::unique_lock<std::mutex>(mutex_); }
    // With the turn held: whether no newer ticket was taken.
    bool newest(std::uint64_t ticket) const noexcept { return counter_.load() == ticket; }
    std::uint64_t tickets() const noexcept { return counter_.load(); }

private:
    std::mutex mutex_;
    std::atomic<std::uint64_t> counter_{0};
};

}  // namespace quorvane::ask
