// An unbounded channel between threads. It is disconnected for the receiver
// once every sender is gone, and for senders once the receiver is gone, so
// either side learns that the other has ended without a message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvane::offload {

// Both handles share one State, and its mutex guards the queue, the sender count and the receiver
// flag. Sender copies add producers, while Receiver declares only moves, so there is one consumer.
template <class T>
class Channel {
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> queue;
        // Counts the live Sender handles bound to this state. Zero ends the stream for the
        // receiver only after the queue has been drained.
        int senders = 0;
        bool receiver = true;
    };

public:
    class Sender {
    public:
        Sender() = default;
        explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) { add(); }
        Sender(const Sender& o) : state_(o.state_) { add(); }
        // The moved-from handle is left with a null state, so the count stays as it is and the
        // later reset() of that handle does nothing.
        Sender(Sender&& o) noexcept = default;
        // Taking the argument by value covers copy and move alike. After the swap it holds the old
        // state, and its destructor lowers that state's count.
        Sender& operator=(Sender o) noexcept {
            std::swap(state_, o.state_);
            return *this;
        }
        ~Sender() { reset(); }

        // False when the receiver is gone (the value is dropped).
        bool send(T value) const {
            if (!state_) return false;
            std::lock_guard guard(state_->mutex);
            if (!state_->receiver) return false;
            state_->queue.push_back(std::move(value));
            state_->ready.notify_one();
            return true;
        }
        void reset() {
            if (!state_) return;
            {
                // The guard must end before state_.reset() below, which may destroy the State
                // together with its mutex.
                std::lock_guard guard(state_->mutex);
                --state_->senders;
            }
            state_->ready.notify_all();
            state_.reset();
        }

    private:
        void add() {
            if (!state_) return;
            std::lock_guard guard(state_->mutex);
            ++state_->senders;
        }
        std::shared_ptr<State> state_;
    };

    enum class Status { Received, TimedOut, Disconnected };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& o) noexcept {
            close();
            state_ = std::move(o.state_);
            return *this;
        }
        ~Receiver() { close(); }

        // Waits without a limit; nothing once every sender is gone.
        std::optional<T> recv() {
            // Needs a receiver that is bound to a state: one default-constructed or moved from has
            // none to lock.
            std::unique_lock lock(state_->mutex);
            // Values sent before the last sender left are still delivered: with two queued and no
            // senders, two calls return values and the third returns nothing.
            state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
            return take(lock);
        }
        // Waits until `deadline`; `out` holds the value when one came.
        template <class Clock, class Duration>
        Status recv_until(std::chrono::time_point<Clock, Duration> deadline, std::optional<T>& out) {
            std::unique_lock lock(state_->mutex);
            if (!state_->ready.wait_until(lock, deadline,
                                          [&] { return !state_->queue.empty() || state_->senders == 0; }))
                return Status::TimedOut;
            // The wait has ended with a value queued or no senders left, so an empty result here
            // can only mean disconnection.
            out = take(lock);
            return out ? Status::Received : Status::Disconnected;
        }
        // Never waits, and an empty result does not tell an idle channel from a disconnected one.
        std::optional<T> try_recv() {
            std::unique_lock lock(state_->mutex);
            return take(lock);
        }

    private:
        // The unnamed parameter makes callers show that they hold the lock.
        std::optional<T> take(std::unique_lock<std::mutex>&) {
            if (state_->queue.empty()) return std::nullopt;
            T value = std::move(state_->queue.front());
            state_->queue.pop_front();
            return value;
        }
        void close() {
            if (!state_) return;
            std::lock_guard guard(state_->mutex);
            state_->receiver = false;
        }
        std::shared_ptr<State> state_;
    };

    struct Pair {
        Sender sender;
        Receiver receiver;
    };
    static Pair make() {
        // The count starts at zero, and constructing the Sender raises it to one before the pair
        // is handed out.
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace quorvane::offload
