// The test host's request workers: the server's own pool starts plain
// threads, which have no alternate signal stack, so a stack overflow while
// serving a request would end the process without a crash note. These are
// started as named threads of the app instead.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane::shell::headless {

class HostWorkers final : public httplib::TaskQueue {
public:
    explicit HostWorkers(std::size_t count);
    ~HostWorkers() override;
    HostWorkers(const HostWorkers&) = delete;
    HostWorkers& operator=(const HostWorkers&) = delete;

    void enqueue(std::function<void()> job) override;
    // Runs the jobs already queued, then joins the workers.
    void shutdown() override;

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace quorvane::shell::headless
