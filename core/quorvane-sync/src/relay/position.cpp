#include "quorvane_sync/relay/position.hpp"

#include <limits>
#include <optional>

#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/store/cursor.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;

std::string position_decimal(std::uint64_t value) { return std::to_string(value); }

CursorCheck behind_with(std::string text) { return CursorCheck{CursorCheck::Behind{std::move(text)}}; }

}  // namespace

quorvane_support::Result<Cursor, SyncError> merged_to(quorvane_storage::Connection& conn) {
    const auto state = QV_TRY(store::cursor::load(conn));
    if (!state) return fail(SyncError(SyncError::NotInstalled{}));
    const auto cursor = Cursor::parse(state->cursor);
    if (!cursor) return fail(SyncError::corrupt("sync_state.cursor is not a relay cursor"));
    return *cursor;
}

quorvane_support::Result<CursorCheck, DriveError> check_cursor_op(quorvane_storage::Connection& conn,
                                                                  const SyncRelay& relay,
                                                                  const RelayDeviceId& device,
                                                                  std::uint64_t generation,
                                                                  std::uint64_t position, bool force) {
    if (position == 0) return CursorCheck{CursorCheck::Fine{}};
    auto stored = store::cursor::cursor_op(conn);
    if (!stored) return fail(DriveError(std::move(stored).error()));
    const bool stored_here = stored->has_value() && (*stored)->first == position;
    if (!force && !stored_here) return CursorCheck{CursorCheck::Fine{}};

    PullRequest read{device, std::nullopt, Cursor{generation, position - 1}, 1};
    auto served = relay.pull(read);
    if (!served) {
        const auto& refusal = served.error();
        if (refusal.kind == RelayError::Kind::UnknownDevice) return CursorCheck{CursorCheck::Lost{}};
        if (refusal.kind == RelayError::Kind::CursorGone) return CursorCheck{CursorCheck::Fine{}};
        return fail(DriveError(refusal));
    }
    const std::uint64_t n = served->ops.size();
    const std::uint64_t end = served->cursor.position;
    if (n > 1) return CursorCheck{CursorCheck::Fine{}};
    // An empty answer that says more follows contradicts itself: it is no
    // proof that the log lost what this device read, so it is refused like
    // an answer ending too low rather than marking the notebook.
    if ((n == 1 && end < position) || (n == 0 && end < position - 1) || (n == 0 && served->has_more)) {
        return fail(DriveError(RelayError::malformed("the relay's read of the op at " + position_decimal(position) + ", from " +
                                                     position_decimal(position - 1) + ", ends at " + position_decimal(end) +
                                                     " with " + position_decimal(n) + " op(s)")));
    }
    if (!stored_here) {
        if (n == 1 && end == position) {
            auto kept = store::cursor::set_cursor_op(conn, store::cursor::CursorOp{position, served->ops.front().idem});
            if (!kept) return fail(DriveError(std::move(kept).error()));
        }
        return CursorCheck{CursorCheck::Fine{}};
    }
    if (n == 0) {
        return behind_with("it no longer holds the op this device read at " + position_decimal(position) +
                           ", nor any above it");
    }
    if (end == position) {
        if (served->ops.front().idem == (*stored)->second) return CursorCheck{CursorCheck::Fine{}};
        return behind_with("the op it holds at " + position_decimal(position) + " is not the one this device read there");
    }
    return behind_with("it no longer holds the op this device read at " + position_decimal(position) + ", and serves " +
                       position_decimal(end) + " next");
}

quorvane_support::Result<void, DriveError> check_served_page(std::uint64_t from,
                                                             const PullResponse& served) {
    const std::uint64_t end = served.cursor.position;
    if (end < from) {
        return fail(DriveError(
            RelayError::malformed("the relay's tail page ends at " + position_decimal(end) +
                                  ", below the " + position_decimal(from) + " it was asked from")));
    }
    if (served.has_more && end == from) {
        return fail(DriveError(
            RelayError::malformed("the relay has more of the tail and served none of it")));
    }
    return {};
}

quorvane_support::Result<bool, SyncError> delete_not_pulled_back(quorvane_storage::Connection& conn) {
    const auto merged = QV_TRY(merged_to(conn));
    const auto head = QV_TRY(store::cursor::pushed_delete_head(conn));
    return merged.position < head;
}

quorvane_support::Result<bool, SyncError> restore_held(quorvane_storage::Connection& conn) {
    const auto merged_back = QV_TRY(store::cursor::merged_back_at(conn));
    if (!merged_back) return false;
    const auto state = QV_TRY(store::cursor::load(conn));
    if (!state) return fail(SyncError(SyncError::NotInstalled{}));
    constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t until = *merged_back > kLargest - kRestoreHoldMs ? kLargest : *merged_back + kRestoreHoldMs;
    return physical_of(state->clock) < until;
}

}  // namespace quorvane_sync::relay
