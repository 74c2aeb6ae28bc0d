// Work run on a thread of its own while its caller goes on: a
// window of the stash compared or written while the next window's bodies are
// read from the notebook. `take` waits for the answer; when no thread can be
// started the work runs in `take` instead.
//
// What the work allocates comes from the thread's own allocator arena, which
// keeps it once freed and is not reused by the rest of the process: the work
// should allocate little (here a row's bytes; the bodies are read, and let
// go, by the caller).
//
//   Beside<Result<void, HoldError>> writing([&] { return write(window); });
//   ...                                   // the next window read meanwhile
//   QV_TRY_VOID(writing.take());
#pragma once

#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvane::sync::join_stash {

template <class R>
class Beside {
public:
    explicit Beside(std::function<R()> work) : work_(std::move(work)) {
        try {
            thread_ = std::thread([this] { answer_.emplace(work_()); });
        } catch (const std::system_error&) {
            // No thread to spare: `take` does the work itself.
        }
    }
    ~Beside() {
        if (thread_.joinable()) thread_.join();
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    // The work's answer, once; waits for the thread.
    R take() {
        if (thread_.joinable()) {
            thread_.join();
        } else if (!answer_) {
            answer_.emplace(work_());
        }
        return std::move(*answer_);
    }

private:
    std::function<R()> work_;
    std::optional<R> answer_;
    std::thread thread_;
};

}  // namespace quorvane::sync::join_stash
