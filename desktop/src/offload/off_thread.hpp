// off_thread: hands one piece of a command's blocking work to the runtime's
// blocking-task pool and waits for its result.
//
//   auto count = QV_TRY(offload::off_thread([&]() -> Result<int, BridgeError> {
//       return count_entries(db);
//   }));
//
// The work's own result comes back unchanged. An exception escaping the work
// is recorded as a panic and yields Panicked; work cancelled because the
// runtime shut down yields Busy "that request did not finish: ...".
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "error/bridge_error.hpp"
#include "offload/runtime.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::offload {

namespace detail {

template <class R>
struct IsBridgeResult : std::false_type {};
template <class T>
struct IsBridgeResult<quorvane_support::Result<T, error::BridgeError>> : std::true_type {};

inline error::BridgeError did_not_finish(std::string_view why) {
    return error::BridgeError::busy("that request did not finish: " + std::string(why));
}

template <class R, class F>
R run_caught(F& work) {
    try {
        return work();
    } catch (...) {
        report_current_panic();
        return quorvane_support::fail(error::BridgeError::panicked());
    }
}

}  // namespace detail

template <class F>
auto off_thread(F&& work) -> std::invoke_result_t<std::decay_t<F>&> {
    using W = std::decay_t<F>;
    using R = std::invoke_result_t<W&>;
    static_assert(detail::IsBridgeResult<R>::value,
                  "blocking work must return Result<T, BridgeError>");

    Pool& pool = runtime().blocking_pool();
    W body(std::forward<F>(work));
    // Work handed off from blocking work itself runs in place: waiting for a
    // second thread of the same pool could starve it.
    if (pool.on_this_pool()) return detail::run_caught<R>(body);

    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<R> result;
        bool cancelled = false;
        W body;
        explicit Shared(W&& w) : body(std::move(w)) {}
    };
    auto shared = std::make_shared<Shared>(std::move(body));
    bool queued = pool.submit([shared](bool run) {
        std::optional<R> outcome;
        if (run) outcome.emplace(detail::run_caught<R>(shared->body));
        std::lock_guard lock(shared->mutex);
        if (outcome) shared->result.emplace(std::move(*outcome));
        else shared->cancelled = true;
        shared->done.notify_all();
    });
    if (!queued) return quorvane_support::fail(detail::did_not_finish("the runtime has shut down"));

    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->result.has_value() || shared->cancelled; });
    if (shared->cancelled) {
        return quorvane_support::fail(detail::did_not_finish("the task was cancelled"));
    }
    return std::move(*shared->result);
}

}  // namespace quorvane::offload
