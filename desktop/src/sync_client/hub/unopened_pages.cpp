/*
 * Delays the halting "cannot open" report until one cursor place has failed often and long enough,
 * showing a server failure meanwhile. `judge` keeps the run of failures under the mutex that
 * `clear` also takes to end it; `unopened_place` reads the place from the stored cursor.
 */
#include "sync_client/hub/unopened_pages.hpp"

#include "quorvane_sync/store.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"

namespace quorvane::sync_client {

DriveFailure UnopenedPages::judge(DriveFailure failure, const std::optional<std::string>& place,
                                  std::chrono::steady_clock::time_point now) {
    // Other failures pass through and leave the run as it was.
    if (failure.health != health::kRelayUnopenable) return failure;
    std::lock_guard hold(mutex_);
    if (passes_ > 0 && place_ != place) passes_ = 0;
    if (passes_ == 0) {
        since_ = now;
        place_ = place;
    }
    if (passes_ < kPasses) ++passes_;
    // Without a known place the run still counts, but the health stays `kServerFailed`.
    if (place && passes_ >= kPasses && now - since_ >= kSpan) return failure;
    failure.health = health::kServerFailed;
    return failure;
}

void UnopenedPages::clear() {
    std::lock_guard hold(mutex_);
    passes_ = 0;
    place_.reset();
}

std::optional<std::string> unopened_place(state::NotebookState& notebook) {
    auto row = notebook.with_reader([](quorvane_storage::Connection& conn) {
        sync::lock_rank::Held reader(sync::lock_rank::Rank::NotebookReader);
        return quorvane_sync::store::cursor::load(conn);
    });
    if (!row || !*row) return std::nullopt;
    return (*row)->cursor;
}

}  // namespace quorvane::sync_client
