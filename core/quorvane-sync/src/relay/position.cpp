#include "quorvane_sync/relay/position.hpp"

#include <algorithm>
#include <limits>
#include <vector>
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

namespace {

using CheckResult = quorvane_support::Result<CursorCheck, DriveError>;

// The ops read just below a position, where a page that ended there was served.
constexpr std::uint64_t kConfirmWindow = 512;

// One read of the op at `position` (from just below it), judged against the
// stored cursor op when there is one here.
CheckResult read_op_at(quorvane_storage::Connection& conn, const SyncRelay& relay, const RelayDeviceId& device,
                       std::uint64_t generation, std::uint64_t position,
                       const std::optional<store::cursor::CursorOp>& stored, bool stored_here) {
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
        if (served->ops.front().idem == stored->second) return CursorCheck{CursorCheck::Fine{}};
        return behind_with("the op it holds at " + position_decimal(position) + " is not the one this device read there");
    }
    return behind_with("it no longer holds the op this device read at " + position_decimal(position) + ", and serves " +
                       position_decimal(end) + " next");
}

// Whether the relay, read whole up to `position`, holds the op `wanted` among
// the ops just below it: where a page served out of order put the op this
// device took for the one at its end. Found, the op really at `position`
// becomes the stored cursor op. A read that is not whole proves nothing
// either way; a refusal other than a cut log fails the check, so a network
// fault is never taken for a lost log.
quorvane_support::Result<bool, DriveError> held_just_below(quorvane_storage::Connection& conn, const SyncRelay& relay,
                                                           const RelayDeviceId& device, std::uint64_t generation,
                                                           std::uint64_t position, const crypto::envelope::Idem& wanted) {
    std::uint64_t window = std::min(position, kConfirmWindow);
    for (;;) {
        std::uint64_t from = position - window;
        bool found = false;
        std::optional<crypto::envelope::Idem> at_position;
        bool gone = false;
        while (from < position) {
            auto served = relay.pull(PullRequest{device, std::nullopt, Cursor{generation, from},
                                                 static_cast<std::uint32_t>(position - from)});
            if (!served) {
                if (served.error().kind == RelayError::Kind::CursorGone) {
                    gone = true;
                    break;
                }
                if (served.error().kind == RelayError::Kind::UnknownDevice) return false;
                return fail(DriveError(std::move(served).error()));
            }
            // A read that is not whole clears nothing; the two reads at the
            // position stand.
            if (!check_served_page(from, *served)) return false;
            if (served->ops.empty()) return false;  // the log ends below `position`
            for (const auto& op : served->ops)
                if (op.idem == wanted) found = true;
            from = served->cursor.position;
            if (from >= position) at_position = served->ops.back().idem;
        }
        if (gone) {
            // The log below the window's start is gone: a narrower one.
            if (window <= 1) return false;
            window /= 2;
            continue;
        }
        if (!found || from != position || !at_position) return false;
        auto kept = store::cursor::set_cursor_op(conn, store::cursor::CursorOp{position, *at_position});
        if (!kept) return fail(DriveError(std::move(kept).error()));
        return true;
    }
}

}  // namespace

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

    auto first = QV_TRY(read_op_at(conn, relay, device, generation, position, *stored, stored_here));
    if (!first.is<CursorCheck::Behind>()) return first;
    // A verdict that stops sync is confirmed before it is given: the op is
    // read again, and looked for among the ops just below the cursor, where
    // a page served out of order leaves the op this device took for the last.
    auto second = QV_TRY(read_op_at(conn, relay, device, generation, position, *stored, stored_here));
    if (!second.is<CursorCheck::Behind>()) return second;
    if (QV_TRY(held_just_below(conn, relay, device, generation, position, (*stored)->second))) {
        return CursorCheck{CursorCheck::Fine{}};
    }
    return second;
}

quorvane_support::Result<void, DriveError> check_served_page(std::uint64_t from,
                                                             const PullResponse& served) {
    const std::uint64_t end = served.cursor.position;
    const std::uint64_t n = served.ops.size();
    if (end < from) {
        return fail(DriveError(
            RelayError::malformed("the relay's tail page ends at " + position_decimal(end) +
                                  ", below the " + position_decimal(from) + " it was asked from")));
    }
    if (served.has_more && end == from) {
        return fail(DriveError(
            RelayError::malformed("the relay has more of the tail and served none of it")));
    }
    // Log positions count entries one by one and are never reused: a new
    // generation keeps the count (its watermark and collect floor are
    // positions in it), and every entry is served to every device, its own
    // included. So a page read after `from` that is whole ends at exactly
    // `from` + its op count; any other end means ops were skipped, served
    // twice or the cursor moved without them, and applying the page would
    // carry the cursor past ops never applied.
    if (end - from != n) {
        return fail(DriveError(RelayError::malformed(
            "the relay's page after " + position_decimal(from) + " serves " + position_decimal(n) +
            " op(s) and ends at " + position_decimal(end))));
    }
    std::vector<crypto::envelope::Idem> ids;
    ids.reserve(served.ops.size());
    for (const auto& op : served.ops) ids.push_back(op.idem);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
        return fail(DriveError(RelayError::malformed("the relay's page after " + position_decimal(from) +
                                                     " serves one op twice")));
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
