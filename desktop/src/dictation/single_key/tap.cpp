/*
 * Connects the platform's modifier listener to a KeyDetector through a queue and a detached reader
 * thread. The listener's callback only queues changes; the reader takes them out, adds ticks while
 * the detector wants them, and calls the report sink. Tap and reader share ownership of listener
 * and channel, so a Tap may go away while the reader is finishing. Closing the channel is what
 * ends the reader.
 */
#include "dictation/single_key/tap.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "panics/panics.hpp"

namespace quorvane::dictation::single_key::tap {

using error::BridgeError;
using quorvane_support::fail;

// Unbounded, so the listener's thread never waits on the reader. Changes
// queued before the close are still handed out.
struct Channel {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<shell::ModifierChange> queue;
    bool closed = false;

    void push(const shell::ModifierChange& change) {
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            queue.push_back(change);
        }
        // Notified after the lock is dropped, so the woken reader does not run straight into a
        // held mutex.
        wake.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        wake.notify_one();
    }

    enum class Step { Change, Timeout, Closed };
    // Waits at most `limit` when one is given, else without a limit.
    Step pop(std::optional<std::chrono::milliseconds> limit, shell::ModifierChange& out) {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and a push or close that came before the wait
        // began.
        const auto ready = [this] { return !queue.empty() || closed; };
        if (limit) {
            if (!wake.wait_for(lock, *limit, ready)) return Step::Timeout;
        } else {
            wake.wait(lock, ready);
        }
        // The wait ended with ready true, so an empty queue here can only mean closed.
        if (queue.empty()) return Step::Closed;
        out = queue.front();
        queue.pop_front();
        return Step::Change;
    }
};

namespace {

// Any of Fn, Super, Alt, Control or Shift held.
constexpr std::uint64_t kAnyModifier = 0x9e0000;

void read_changes(std::shared_ptr<Channel> channel,
                  std::shared_ptr<shell::ModifierListener> listener, SingleKey key,
                  ReportSink reports, NewsSink news) {
    panics::set_thread_name("dictation-single-key-reader");
    KeyDetector detector(key);
    bool heard = false;
    for (;;) {
        shell::ModifierChange change;
        // Without a limit the reader sleeps until the next change. With one, a tick runs only
        // after 20 ms without a change, as each change starts the wait anew.
        const auto limit =
            detector.wants_ticks() ? std::optional(std::chrono::milliseconds(kTick)) : std::nullopt;
        switch (channel->pop(limit, change)) {
            case Channel::Step::Timeout: {
                const Instant now = std::chrono::steady_clock::now();
                // The sink is called for each tick and change, also with an empty list, so it must
                // accept one.
                reports(detector.on_tick(now, listener->probe()));
                break;
            }
            case Channel::Step::Change: {
                if (!heard && (change.flags & kAnyModifier) == 0) {
                    heard = true;
                    news(News::Heard);
                }
                // The detector reads the probe only for the watched key's own code, so other
                // changes skip the query.
                const KeyProbe probe =
                    change.key_code == bits_of(key).code ? listener->probe() : KeyProbe{};
                reports(detector.on_flags(change.key_code, change.flags, change.at, probe));
                break;
            }
            case Channel::Step::Closed:
                // A held key has already reported its press, so the release closes that pair. In
                // Down no press has gone out yet, and nothing is owed.
                if (detector.state() == KeyDetector::State::Held)
                    reports({{KeyReport::Kind::Release, std::chrono::steady_clock::now()}});
                else
                    reports({});
                return;
        }
    }
}

const char* message_of(shell::ListenFailure::Kind kind) {
    switch (kind) {
        case shell::ListenFailure::Kind::Refused:
            return "Input Monitoring is off";
        case shell::ListenFailure::Kind::Late:
            return "the key listener did not start in time";
        case shell::ListenFailure::Kind::NotMade:
            break;
    }
    return "the key listener could not be made";
}

}  // namespace

Tap::Tap(std::shared_ptr<shell::ModifierListener> listener, std::shared_ptr<Channel> channel)
    : listener_(std::move(listener)), channel_(std::move(channel)) {}
Tap::Tap(Tap&&) noexcept = default;
Tap& Tap::operator=(Tap&& other) noexcept {
    if (this != &other) {
        // Ends this tap's own listener before its pointers are replaced. The self check matters
        // because stop clears both pointers.
        stop();
        listener_ = std::move(other.listener_);
        channel_ = std::move(other.channel_);
    }
    return *this;
}
Tap::~Tap() {
    stop();
}

// The source is stopped before the channel closes. The null checks make a second call, or a call
// on a moved-from tap, do nothing.
void Tap::stop() {
    if (listener_) listener_->stop();
    if (channel_) channel_->close();
    listener_.reset();
    channel_.reset();
}

quorvane_support::Result<Tap, BridgeError> start(shell::ModifierSource& source, SingleKey key,
                                                 ReportSink reports, NewsSink news) {
    if (!source.key_listening_allowed())
        return fail(BridgeError::invalid("dictation", "Input Monitoring is off"));
    auto channel = std::make_shared<Channel>();
    shell::ModifierSinks sinks;
    sinks.on_change = [channel](const shell::ModifierChange& change) { channel->push(change); };
    // This lambda holds its own copy of the news sink, so moving the original into the thread
    // below leaves it usable. The news goes out before the close, which then lets the reader
    // finish.
    sinks.on_lost = [channel, news] {
        news(News::PermissionLost);
        channel->close();
    };
    auto made = source.listen_modifiers(listen_key(key), std::move(sinks));
    if (!made) return fail(BridgeError::invalid("dictation", message_of(made.error().kind)));
    std::shared_ptr<shell::ModifierListener> listener = std::move(*made);
    try {
        // Channel and listener are passed as copies, since the returned Tap and the handler below
        // still need them.
        std::thread(read_changes, channel, listener, key, std::move(reports), std::move(news))
            .detach();
    } catch (const std::system_error& failure) {
        // The listener is already running when the thread fails to start, so it must be stopped
        // before returning.
        listener->stop();
        return fail(BridgeError::invalid("dictation", std::string(failure.what())));
    }
    return Tap(std::move(listener), std::move(channel));
}

}  // namespace quorvane::dictation::single_key::tap
