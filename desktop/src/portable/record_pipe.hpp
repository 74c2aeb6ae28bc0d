// Batches of records handed from the thread that reads them to the thread
// that writes them, in order. At most `depth` batches wait: the reader then
// waits for room, so however large the notebook only a few batches are held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace quorvane::portable {

template <class T>
class RecordPipe {
public:
    explicit RecordPipe(std::size_t depth) : depth_(depth == 0 ? 1 : depth) {}
    RecordPipe(const RecordPipe&) = delete;
    RecordPipe& operator=(const RecordPipe&) = delete;

    // The reader's: waits for room. False, with the batch dropped, once the
    // writer has left.
    bool push(std::vector<T> batch) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return left_ || waiting_.size() < depth_; });
        if (left_) return false;
        waiting_.push_back(std::move(batch));
        ready_.notify_one();
        return true;
    }

    // The reader's: nothing more comes.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }

    // The writer's: the next batch, waiting for it; empty once the pipe is
    // closed and every batch has been taken.
    std::vector<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
        if (waiting_.empty()) return {};
        std::vector<T> batch = std::move(waiting_.front());
        waiting_.pop_front();
        room_.notify_one();
        return batch;
    }

    // The writer's: it takes nothing more; what waits is let go.
    void leave() {
        std::lock_guard lock(mutex_);
        left_ = true;
        waiting_.clear();
        room_.notify_all();
    }

private:
    const std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::vector<T>> waiting_;
    bool closed_ = false;
    bool left_ = false;
};

}  // namespace quorvane::portable
