// One permit for the whole program: held for a whole decode or keep pass,
// so that on-device decodes run one at a time and the idle unload never
// pulls an engine from under one.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorvane::stt {

class Gate {
public:
    class Permit {
    public:
        Permit() = default;
        explicit Permit(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        Permit(Permit&& other) noexcept = default;
        Permit& operator=(Permit&& other) noexcept {
            release();
            gate_ = std::move(other.gate_);
            return *this;
        }
        ~Permit() { release(); }
        explicit operator bool() const noexcept { return gate_ != nullptr; }
        void release() {
            if (auto gate = std::move(gate_)) gate->give_back();
        }

    private:
        std::shared_ptr<Gate> gate_;
    };

    // Waits for the permit.
    static Permit acquire(const std::shared_ptr<Gate>& gate) {
        std::unique_lock lock(gate->mutex_);
        gate->free_.wait(lock, [&] { return !gate->held_; });
        gate->held_ = true;
        return Permit(gate);
    }
    // The permit when nobody holds it, else an empty one.
    static Permit try_acquire(const std::shared_ptr<Gate>& gate) {
        std::lock_guard lock(gate->mutex_);
        if (gate->held_) return Permit();
        gate->held_ = true;
        return Permit(gate);
    }

private:
    void give_back() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        free_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable free_;
    bool held_ = false;
};

}  // namespace quorvane::stt
