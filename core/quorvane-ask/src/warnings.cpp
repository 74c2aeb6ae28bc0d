/*
 * Keeps one process-wide warning callback behind a mutex and hands each warning to it.
 */
#include "quorvane_ask/warnings.hpp"

#include <memory>
#include <mutex>

namespace quorvane_ask::warnings {

namespace {

std::mutex& guard() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const Sink>& current() {
    static std::shared_ptr<const Sink> sink;
    return sink;
}

}  // namespace

void set_sink(Sink sink) {
    auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard lock(guard());
    current() = std::move(next);
}

void warn(Warning warning) {
    std::shared_ptr<const Sink> sink;
    {
        // The lock covers only the pointer copy, so a sink may itself call warn or set_sink
        // without deadlock, and a replaced sink lives until its running calls end.
        std::lock_guard lock(guard());
        sink = current();
    }
    if (sink) (*sink)(warning);
}

}  // namespace quorvane_ask::warnings
