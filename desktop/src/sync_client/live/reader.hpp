// One opened (or opening) stream, read on a short-lived thread
// "quorvane-sync-live-read" and watched by the supervisor, which shares it
// by reference count and never waits for its thread.
//
// The reader writes `connected_at` and `end` under their own small mutex,
// taken only to copy or set a value; `stop` and `finished` are released by
// their writer and acquired by their reader; `last_heard_ms` is written by
// the reader alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "sync_client/live/live.hpp"
#include "sync_client/live/live_host.hpp"

namespace quorvane::sync::live {

// How a reader finished. `Throttled`: 429 or 503 with a Retry-After of
// `seconds`. `NoRoute`: 404. `Refused`: any other 4xx. `Transient`: anything
// else (no usable answer, another status, a broken or malformed stream, a
// stop).
struct StreamEnd {
    enum class Kind { Transient, Throttled, NoRoute, Refused };
    Kind kind = Kind::Transient;
    std::uint64_t seconds = 0;
    bool operator==(const StreamEnd&) const = default;
};

// The end of a reader whose open was answered with a status.
StreamEnd end_of_status(std::uint16_t status, std::optional<std::uint64_t> retry_after);

// The longest line a stream may send, its "\n" included.
inline constexpr std::size_t kLongestLine = 4096;
// The read buffer the stream's body arrives through.
inline constexpr std::size_t kReadPiece = 8192;

class Reader {
public:
    std::optional<Instant> connected_at() const;
    std::optional<StreamEnd> end() const;
    // Wall-clock milliseconds since 1970 at which the stream last delivered
    // something; 0: never.
    std::uint64_t last_heard_ms() const noexcept { return last_heard_ms_.load(std::memory_order_acquire); }
    bool finished() const noexcept { return finished_.load(std::memory_order_acquire); }
    bool stopping() const noexcept { return stop_.load(std::memory_order_acquire); }
    // Asks the reader to finish; it notices at its next line, or sooner when
    // the host's open watches the flag.
    void stop() noexcept { stop_.store(true, std::memory_order_release); }

    // The reader thread's body: opens the stream of `target` and reads it to
    // its end, ringing the drive loop on each announcement; then stores the
    // end, sets `finished` and tells `live`.
    static void read(std::shared_ptr<Reader> reader, std::shared_ptr<Live> live, std::shared_ptr<LiveHost> host,
                     Target target);

private:
    class Lines;

    void heard(Wall wall) noexcept;
    void connected(Instant at);
    void finish(StreamEnd end, Live& live);

    mutable std::mutex mutex_;
    std::optional<Instant> connected_at_;
    std::optional<StreamEnd> end_;
    std::atomic<std::uint64_t> last_heard_ms_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace quorvane::sync::live
