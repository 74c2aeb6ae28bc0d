#include "quorvane_sync/wire/position.hpp"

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

// The ops read just below a position, where a page that ended there was served.
constexpr std::uint64_t kConfirmWindow = 512;
// Reads of that window that are not whole before the check gives up as the
// relay's fault.
constexpr int kConfirmAttempts = 3;

// One read of the op at `position` (from just below it), judged against the
// stored cursor op when there is one here; with the op it found there.
struct OpRead {
    CursorCheck check;
    enum class Claim { None, OtherOp, Nothing, Gap } claim = Claim::None;  // what a Behind says
    std::optional<crypto::envelope::Idem> at_position;
};

quorvane_support::Result<OpRead, DriveError> read_op_at(quorvane_storage::Connection& conn, const SyncRelay& relay,
                                                        const RelayDeviceId& device, std::uint64_t generation,
                                                        std::uint64_t position,
                                                        const std::optional<store::cursor::CursorOp>& stored,
                                                        bool stored_here) {
    using Claim = OpRead::Claim;
    PullRequest read{device, std::nullopt, Cursor{generation, position - 1}, 1};
    auto served = relay.pull(read);
    if (!served) {
        const auto& refusal = served.error();
        if (refusal.kind == RelayError::Kind::UnknownDevice) return OpRead{CursorCheck{CursorCheck::Lost{}}, OpRead::Claim::None, std::nullopt};
        if (refusal.kind == RelayError::Kind::CursorGone) return OpRead{CursorCheck{CursorCheck::Fine{}}, OpRead::Claim::None, std::nullopt};
        return fail(DriveError(refusal));
    }
    const std::uint64_t n = served->ops.size();
    const std::uint64_t end = served->cursor.position;
    if (n > 1) return OpRead{CursorCheck{CursorCheck::Fine{}}, OpRead::Claim::None, std::nullopt};
    // An empty answer that says more follows contradicts itself: it is no
    // proof that the log lost what this device read, so it is refused like
    // an answer ending too low rather than marking the notebook.
    // So is an empty answer whose cursor moved: nothing was served past the
    // position it was read from.
    if ((n == 1 && end < position) || (n == 0 && end != position - 1) || (n == 0 && served->has_more)) {
        return fail(DriveError(RelayError::malformed("the relay's read of the op at " + position_decimal(position) + ", from " +
                                                     position_decimal(position - 1) + ", ends at " + position_decimal(end) +
                                                     " with " + position_decimal(n) + " op(s)")));
    }
    if (!stored_here) {
        if (n == 1 && end == position) {
            QV_TRY_VOID(store::cursor::set_cursor_op(conn, store::cursor::CursorOp{position, served->ops.front().idem}));
        }
        return OpRead{CursorCheck{CursorCheck::Fine{}}, OpRead::Claim::None, std::nullopt};
    }
    if (n == 0) {
        return OpRead{behind_with("it no longer holds the op this device read at " + position_decimal(position) +
                                  ", nor any above it"),
                      Claim::Nothing, std::nullopt};
    }
    if (end == position) {
        if (served->ops.front().idem == stored->second) return OpRead{CursorCheck{CursorCheck::Fine{}}, OpRead::Claim::None, std::nullopt};
        return OpRead{behind_with("the op it holds at " + position_decimal(position) +
                                  " is not the one this device read there"),
                      Claim::OtherOp, served->ops.front().idem};
    }
    return OpRead{behind_with("it no longer holds the op this device read at " + position_decimal(position) +
                              ", and serves " + position_decimal(end) + " next"),
                  Claim::Gap, std::nullopt};
}

// The log just below a position, read whole: whether it holds an op, and
// whether the relay says entries follow its end.
struct Below {
    bool holds_wanted = false;
    bool more_after = false;
    // The whole window was read: a page of ops below the position, or the
    // log from its start.
    bool whole = false;
};

// One read of the entries after `from` up to `position` - 1, in whole pages: no
// `below` when the log below `from` is gone, `lost` when the relay does not
// know the device. A page that is not whole proves nothing either way: it is
// asked again, and a relay whose answers stay broken fails the check as
// Malformed, never as a lost log; so does any refusal other than a cut log,
// so a network fault is never taken for one either.
struct WindowRead {
    std::optional<Below> below;
    bool lost = false;
};

quorvane_support::Result<WindowRead, DriveError> read_window(const SyncRelay& relay, const RelayDeviceId& device,
                                                             std::uint64_t generation, std::uint64_t from,
                                                             std::uint64_t position,
                                                             const crypto::envelope::Idem& wanted) {
    const std::uint64_t last = position - 1;
    Below below;
    int broken = 0;
    while (from < last) {
        auto served = relay.pull(PullRequest{device, std::nullopt, Cursor{generation, from},
                                             static_cast<std::uint32_t>(last - from)});
        if (!served) {
            if (served.error().kind == RelayError::Kind::CursorGone) return WindowRead{};
            if (served.error().kind == RelayError::Kind::UnknownDevice) return WindowRead{std::nullopt, true};
            return fail(std::move(served).error());
        }
        if (!check_served_page(from, *served)) {
            if (++broken < kConfirmAttempts) continue;
            return fail(DriveError(RelayError::malformed(
                "the relay's reads below " + position_decimal(position) + " are not whole, asked " +
                std::to_string(kConfirmAttempts) + " times")));
        }
        for (const auto& op : served->ops)
            if (op.idem == wanted) below.holds_wanted = true;
        below.more_after = served->has_more;
        if (served->ops.empty()) break;  // the log ends below `last`
        from = served->cursor.position;
    }
    return WindowRead{below, false};
}

// Reads the entries after `position` - 512 up to `position` - 1. Where the
// log below that start is gone, the widest window the relay still holds is
// sought between the two, so an op read just above the relay's floor is
// still found. None when nothing below can be read (the log below is gone,
// or the relay does not know the device).
quorvane_support::Result<std::optional<Below>, DriveError> read_below(const SyncRelay& relay,
                                                                      const RelayDeviceId& device,
                                                                      std::uint64_t generation, std::uint64_t position,
                                                                      const crypto::envelope::Idem& wanted) {
    const std::uint64_t last = position - 1;
    std::uint64_t window = std::min(last, kConfirmWindow);
    if (window == 0) return std::optional<Below>{};
    // The widest window read whole so far, and the narrowest that reached
    // below the log (0: none yet).
    std::optional<Below> widest;
    std::uint64_t fits = 0;
    std::uint64_t too_wide = 0;
    for (;;) {
        auto read = QV_TRY(read_window(relay, device, generation, last - window, position, wanted));
        if (read.lost) return std::optional<Below>{};
        if (read.below) {
            if (too_wide == 0) read.below->whole = true;
            if (read.below->holds_wanted || too_wide == 0) return read.below;
            widest = read.below;
            fits = window;
        } else {
            too_wide = window;
        }
        const std::uint64_t next = fits + (too_wide - fits) / 2;
        if (next == fits) return widest;
        window = next;
    }
}

}  // namespace

quorvane_support::Result<CursorCheck, DriveError> check_cursor_op(quorvane_storage::Connection& conn,
                                                                  const SyncRelay& relay,
                                                                  const RelayDeviceId& device,
                                                                  std::uint64_t generation,
                                                                  std::uint64_t position, bool force) {
    using Claim = OpRead::Claim;
    if (position == 0) return CursorCheck{CursorCheck::Fine{}};
    auto stored = store::cursor::cursor_op(conn);
    if (!stored) return fail(std::move(stored).error());
    const bool stored_here = stored->has_value() && (*stored)->first == position;
    if (!force && !stored_here) return CursorCheck{CursorCheck::Fine{}};

    auto first = QV_TRY(read_op_at(conn, relay, device, generation, position, *stored, stored_here));
    if (!first.check.is<CursorCheck::Behind>()) return first.check;
    // A verdict that stops sync is confirmed before it is given: the op is
    // read again, and the log just below the cursor is read whole. The op
    // this device stored there means a page was served out of order: the op
    // really at the cursor is stored instead and all is well. A relay that
    // says nothing follows the op below while its log below says more is
    // contradicting itself, which is its fault, not a lost log.
    //
    // The op stored here is the last one of the page that ended here, in the
    // order the relay served it, so it may be any op of that page. Where the
    // log below no longer reaches a page down (a commit collected it through
    // the lowest device cursor, which this check's own read sets just below
    // the position), that op can be neither found nor ruled out: another op
    // at the position proves nothing then, and the one the relay holds there
    // is stored instead.
    auto second = QV_TRY(read_op_at(conn, relay, device, generation, position, *stored, stored_here));
    if (!second.check.is<CursorCheck::Behind>()) return second.check;
    const auto below = QV_TRY(read_below(relay, device, generation, position, (*stored)->second));
    // Found below, or the log below too short to rule it out.
    const bool not_ruled_out = !below || below->holds_wanted || !below->whole;
    if (second.claim == Claim::OtherOp && second.at_position && not_ruled_out) {
        QV_TRY_VOID(store::cursor::set_cursor_op(conn, store::cursor::CursorOp{position, *second.at_position}));
        return CursorCheck{CursorCheck::Fine{}};
    }
    if (!below) return second.check;
    if (second.claim == Claim::Nothing && below->more_after) {
        return fail(DriveError(RelayError::malformed("the relay says nothing follows " + position_decimal(position - 1) +
                                                     " and that more does")));
    }
    return second.check;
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
