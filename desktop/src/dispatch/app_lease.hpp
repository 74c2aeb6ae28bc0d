// How long the application's shared states stay usable from threads that
// outlive it. Work started on such a thread (the sync client's drive loop,
// which is never joined) holds the lease while it reads the states or emits
// events, and skips its work once the application has ended; ending the
// lease waits for the work that holds it.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace quorvane::dispatch {

class AppLease {
public:
    // Owns its lock while the application is there; owns none once it ended.
    std::shared_lock<std::shared_mutex> hold() {
        std::shared_lock lock(mutex_);
        if (!alive_) lock.unlock();
        return lock;
    }

    // Ends the lease once any holder has let go; later holds own nothing.
    void end() {
        std::unique_lock lock(mutex_);
        alive_ = false;
    }

private:
    std::shared_mutex mutex_;
    bool alive_ = true;
};

}  // namespace quorvane::dispatch
