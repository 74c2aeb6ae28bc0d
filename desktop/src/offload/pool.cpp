/*
 * Runs queued jobs on detached threads that are started as demand rises. submit() queues a job and
 * decides whether a new thread is needed, worker() takes jobs from the front, and shutdown() hands
 * the jobs left over back as cancelled. One mutex guards the queue, the counters and the stop
 * flag, and it is released while a job runs. The destructor relies on the thread count, since
 * detached threads cannot be joined.
 */
#include "offload/pool.hpp"

#include <thread>

#include "panics/panics.hpp"

namespace quorvane::offload {
namespace {

thread_local const Pool* t_pool = nullptr;

}  // namespace

void name_this_thread(std::string_view name) { panics::set_thread_name(name); }

std::string thread_name() { return panics::thread_name(); }

Pool::Pool(PoolOptions options) : options_(std::move(options)) {
    if (options_.max_threads == 0) options_.max_threads = 1;
    if (options_.core_threads > options_.max_threads) options_.core_threads = options_.max_threads;
}

Pool::~Pool() {
    shutdown();
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return threads_ == 0; });
}

bool Pool::submit(Job job) {
    std::unique_lock lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
    // A notified thread stays counted as idle until it wakes, so the queue length is compared
    // instead of testing for any idle thread. With one idle and two queued, a second thread
    // starts.
    if (idle_ >= queue_.size() || threads_ >= options_.max_threads) {
        wake_.notify_one();
        return true;
    }
    ++threads_;
    try {
        std::thread(&Pool::worker, this).detach();
    } catch (const std::system_error&) {
        --threads_;
        // While other threads live, the job stays queued for them.
        if (threads_ == 0) {
            // Nobody would ever run it: give it back.
            queue_.pop_back();
            return false;
        }
        wake_.notify_one();
    }
    return true;
}

void Pool::shutdown() {
    std::deque<Job> cancelled;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        cancelled.swap(queue_);
    }
    wake_.notify_all();
    // Runs on the caller's thread without the lock, so a cancelled job may call back into the
    // pool.
    for (Job& job : cancelled) job(false);
}

bool Pool::on_this_pool() const noexcept { return t_pool == this; }

std::size_t Pool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void Pool::worker() {
    name_this_thread(options_.thread_name);
    t_pool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            bool woke = wake_.wait_for(lock, options_.keep_alive,
                                       [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (!woke && threads_ > options_.core_threads) break;
            continue;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // A job catches its own failures (off_thread and the dispatcher wrap
        // every body); nothing may escape into the pool's thread.
        try {
            job(true);
        } catch (...) {
        }
        // Frees what the job captured before the lock is retaken.
        job = nullptr;
        lock.lock();
    }
    --threads_;
    t_pool = nullptr;
    // Notified under the lock, so the destructor cannot leave its wait and destroy ended_ during
    // this call.
    ended_.notify_all();
}

}  // namespace quorvane::offload
