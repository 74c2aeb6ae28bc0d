// What the sync state keeps for the moves (sync.moves()): whether a move or
// join runs now, with the flag that stops it, and the key a move or join
// holds for an account while it waits to be joined.
//
//   auto run = sync.moves().begin();          // none while another runs
//   if (!run) return busy;
//   ... if (run->stop().load()) ...           // dropping `run` ends it
//   sync.moves().keep_join(MoveJoin{account, key, epoch, false});
//
// Both slots are leaves (slot_lock.hpp), held only to copy or replace a
// value.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "sync_client/hub/flag.hpp"

namespace quorvane::sync_client {

// The key a move or join holds for an account.
struct MoveJoin {
    std::string account;
    std::string key;
    std::uint64_t epoch = 0;
    bool opened = false;
};

class MoveSlot;

// A move or join under way; dropping it ends the run.
class MoveRun {
public:
    MoveRun(MoveSlot& slot, Flag stop) : slot_(&slot), stop_(std::move(stop)) {}
    MoveRun(MoveRun&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)), stop_(std::move(other.stop_)) {}
    MoveRun& operator=(MoveRun&&) = delete;
    ~MoveRun();
    const Flag& stop() const noexcept { return stop_; }

private:
    MoveSlot* slot_;
    Flag stop_;
};

class MoveSlot {
public:
    // None while another move or join runs.
    std::optional<MoveRun> begin();
    // Raises the stop flag of the move or join under way, if one runs.
    void stop_running();
    // Whether a move or join is under way now.
    bool runs();

    // The key kept for `account` under session `epoch`, if one is.
    std::optional<MoveJoin> moving_for(const std::string& account, std::uint64_t epoch);
    void keep_join(std::optional<MoveJoin> held);
    // Marks the kept key as opened.
    void key_opened();

private:
    friend class MoveRun;

    std::mutex join_mutex_;
    std::optional<MoveJoin> join_;
    std::mutex run_mutex_;
    Flag run_;
};

}  // namespace quorvane::sync_client
