// A live-stream host on clocks the test moves: the monotonic clock and the
// wall clock advance together, except across a sleep of the machine, when
// only the wall clock moves (the monotonic clock stands still in suspend).
// Opens follow a script: an answered status, no usable answer, or a stream
// whose bytes the test feeds piece by piece.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sync_client/live/live.hpp"
#include "sync_client/live/live_host.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync::live::testing {

// A stream the test feeds. `close` ends its body as a relay hanging up does;
// by default a raised stop ends it at once too, as the real open does.
class FedStream {
public:
    explicit FedStream(bool honours_stop = true) : honours_stop_(honours_stop) {}

    void feed(std::string bytes) {
        {
            std::lock_guard lock(mutex_);
            pieces_.push_back(std::move(bytes));
        }
        cv_.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        cv_.notify_all();
    }
    // Every piece fed so far has been handed to the body.
    bool drained() const {
        std::lock_guard lock(mutex_);
        return pieces_.empty() && !handing_;
    }

    LiveOpen run(StreamBody& body, const std::atomic<bool>& stop) {
        body.opened();
        std::unique_lock lock(mutex_);
        for (;;) {
            // The stop flag is nobody's to notify: look at it now and then.
            cv_.wait_for(lock, std::chrono::milliseconds(honours_stop_ ? 5 : 1000),
                         [&] { return closed_ || !pieces_.empty(); });
            if (!pieces_.empty()) {
                std::string piece = std::move(pieces_.front());
                pieces_.pop_front();
                handing_ = true;
                lock.unlock();
                const bool more = body.bytes(piece);
                lock.lock();
                handing_ = false;
                if (!more) return LiveOpen::streamed();
                continue;
            }
            if (closed_ || (honours_stop_ && stop.load())) return LiveOpen::streamed();
        }
    }

private:
    const bool honours_stop_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> pieces_;
    bool closed_ = false;
    bool handing_ = false;
};

class FakeLiveHost final : public LiveHost {
public:
    using Opener = std::function<LiveOpen(const Target&, StreamBody&, const std::atomic<bool>&)>;

    // Opens take the scripted openers in turn; past the script, no usable answer.
    void script(Opener opener) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(opener));
    }
    void script_status(std::uint16_t status, std::optional<std::uint64_t> retry_after = std::nullopt) {
        script([=](const Target&, StreamBody&, const std::atomic<bool>&) {
            return LiveOpen::answered(status, retry_after);
        });
    }
    void script_failure() {
        script([](const Target&, StreamBody&, const std::atomic<bool>&) { return LiveOpen::failed(); });
    }
    std::shared_ptr<FedStream> script_stream(bool honours_stop = true) {
        auto stream = std::make_shared<FedStream>(honours_stop);
        script([stream](const Target&, StreamBody& body, const std::atomic<bool>& stop) {
            return stream->run(body, stop);
        });
        return stream;
    }

    LiveOpen open(const Target& target, StreamBody& body, const std::atomic<bool>& stop) override {
        Opener opener;
        {
            std::lock_guard lock(mutex_);
            opens_.push_back(target);
            if (!script_.empty()) {
                opener = std::move(script_.front());
                script_.pop_front();
            }
        }
        return opener ? opener(target, body, stop) : LiveOpen::failed();
    }
    void ring() override { ++rings; }
    void under_wake(const std::function<void()>& change) override {
        std::lock_guard lock(wake_mutex_);
        change();
    }
    std::optional<std::string> route() override {
        std::lock_guard lock(mutex_);
        ++route_reads_;
        return route_;
    }
    Wall wall() override {
        std::lock_guard lock(mutex_);
        return wall_;
    }
    double random() override {
        std::lock_guard lock(mutex_);
        return random_;
    }
    Instant now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // The test steps turns itself; a wait ends at the next notify.
    bool wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
              std::optional<Instant> until) override {
        if (until && now() >= *until) return true;
        wake.wait(lock);
        return until && now() >= *until;
    }

    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
        wall_ += by;
    }
    // The machine sleeps for `span`: only the wall clock moves.
    void sleep(std::chrono::milliseconds span) {
        std::lock_guard lock(mutex_);
        wall_ += span;
    }
    void set_random(double value) {
        std::lock_guard lock(mutex_);
        random_ = value;
    }
    void set_route(std::optional<std::string> route) {
        std::lock_guard lock(mutex_);
        route_ = std::move(route);
    }
    std::size_t opens() const {
        std::lock_guard lock(mutex_);
        return opens_.size();
    }
    std::size_t route_reads() const {
        std::lock_guard lock(mutex_);
        return route_reads_;
    }

    std::atomic<int> rings{0};

private:
    mutable std::mutex mutex_;
    std::mutex wake_mutex_;
    std::deque<Opener> script_;
    std::vector<Target> opens_;
    Instant now_ = Instant{} + std::chrono::hours(1000);
    Wall wall_ = Wall{} + std::chrono::hours(24 * 365 * 50);
    double random_ = 0.5;
    std::optional<std::string> route_ = "192.168.1.20 -";
    std::size_t route_reads_ = 0;
};

}  // namespace quorvane::sync::live::testing
