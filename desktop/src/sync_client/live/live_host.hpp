// What the live change stream reaches outside its own logic: the request
// that opens the stream, the drive loop (its nudge and its wake mutex), the
// network's route fingerprint, the clocks, randomness and the supervisor's
// timed wait. The supervisor and the readers depend on nothing else, so a
// test host runs them on clocks it moves itself.
//
// Every operation may be called from the supervisor's thread and from any
// reader's thread at once; a host is shared by reference count with every
// reader, which may outlive the supervisor's interest in it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::sync::live {

// The monotonic clock's instants and the wall clock's times.
using Instant = std::chrono::steady_clock::time_point;
using Wall = std::chrono::system_clock::time_point;

// The stream to follow: this notebook's relay device id and the account
// session's epoch it belongs to. Equal only when both are, the id byte for
// byte.
struct Target {
    std::string device;
    std::uint64_t epoch = 0;
    bool operator==(const Target&) const = default;
};

// Where an opened stream's body goes, on the thread that opened it.
class StreamBody {
public:
    virtual ~StreamBody() = default;
    // The answer is a stream; its body follows.
    virtual void opened() = 0;
    // The next bytes of the body as they arrive; false reads no further.
    virtual bool bytes(std::string_view piece) = 0;
};

// How an open ended. `Stream`: the answer was a stream, its body has been
// handed to the StreamBody and is over (it ended, broke, or the body said
// to stop). `Status`: the relay answered another status. `Failed`: no
// usable answer (transport, no usable session, a wrong content type).
struct LiveOpen {
    enum class Kind { Stream, Status, Failed };
    Kind kind = Kind::Failed;
    std::uint16_t status = 0;                 // with Status
    std::optional<std::uint64_t> retry_after;  // with Status: whole seconds

    static LiveOpen streamed() { return {Kind::Stream, 0, std::nullopt}; }
    static LiveOpen answered(std::uint16_t status, std::optional<std::uint64_t> retry_after = std::nullopt) {
        return {Kind::Status, status, retry_after};
    }
    static LiveOpen failed() { return {Kind::Failed, 0, std::nullopt}; }
};

class LiveHost {
public:
    virtual ~LiveHost() = default;

    // Opens the stream of `target` and reads its body into `body` until it
    // ends; blocks its thread that long. `stop` raised asks it to give up
    // early (a host may notice it late or never).
    virtual LiveOpen open(const Target& target, StreamBody& body, const std::atomic<bool>& stop) = 0;
    // Asks the drive loop for a pass now.
    virtual void ring() = 0;
    // Runs `change` holding the drive loop's wake mutex, then wakes the
    // loop, so an idle wait recomputes its end from the marks just set.
    virtual void under_wake(const std::function<void()>& change) = 0;
    // The network fingerprint: changes when the source address the system
    // would use for IPv4 or IPv6 changes; none when neither has a route.
    virtual std::optional<std::string> route() = 0;
    virtual Wall wall() = 0;
    // A spread in [0, 1).
    virtual double random() = 0;
    virtual Instant now() = 0;
    // Blocks on `wake` with `lock` released meanwhile (held again on return)
    // until a notify, or `until` when given; may return early. True when
    // `until` has been reached.
    virtual bool wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                      std::optional<Instant> until) = 0;
};

// Milliseconds since 1970 of a wall-clock reading; 0 before then.
std::uint64_t millis_since_1970(Wall wall);

// The sub-millisecond part of a wall-clock reading, (nanoseconds within its
// second modulo 1,000,000) / 1,000,000: from 0 to 0.999999; 0 before 1970.
double spread_of(Wall wall);

// The running system's clocks, spread and wait, for hosts on real time.
class RealTimeHost : public LiveHost {
public:
    Wall wall() override;
    double random() override;
    Instant now() override;
    bool wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
              std::optional<Instant> until) override;
};

}  // namespace quorvane::sync::live
