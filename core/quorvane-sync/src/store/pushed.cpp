/*
 * Tracks pushed ops by stamp until a pull serves them back, together with a pushed head held in
 * the state row. `keep` adds ops and raises the head, `read_back` removes them, `missing_through`
 * compares a page with what is still kept, and `send_again` feeds kept bodies to the front of the
 * outbox. Several of these run more than one statement, so their steps hold together only inside
 * the caller's transaction.
 */
#include "store/pushed.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "quorvane_storage/sync/outbox_rows.hpp"
#include "quorvane_storage/sync/pushed_rows.hpp"
#include "quorvane_storage/sync/read_op_rows.hpp"
#include "quorvane_storage/sync/state_row.hpp"
#include "op_head.hpp"
#include "quorvane_sync/store/outbox.hpp"

namespace quorvane_sync::store::pushed {

namespace {

namespace rows = quorvane_storage::sync_pushed_rows;
namespace state_row = quorvane_storage::sync_state_row;

// Positions are stored as signed 64-bit integers, so each is refused or clamped at this bound
// before the cast, which would make a larger one negative.
constexpr std::uint64_t kLargestPushed = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

quorvane_storage::Bytes pushed_stamp(const Stamp& stamp) {
    const auto bytes = stamp.bytes();
    return quorvane_storage::Bytes(bytes.begin(), bytes.end());
}

// Both writers of the pushed head end here: a change count of 0 is taken to mean that there is no
// state row, hence no sync identity.
SyncResult<void> pushed_row_changed(quorvane_storage::StorageResult<std::int64_t> changed) {
    const auto n = QV_TRY(std::move(changed));
    if (n == 0) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
    return {};
}

// `body_of(i)` gives the stored form of `batch[i]`, asked only for an op kept.
template <class BodyOf>
SyncResult<void> keep_with(quorvane_storage::Connection& conn, std::span<const Op> batch, std::uint64_t head,
                           BodyOf&& body_of) {
    // Refused before any write, where `set_head` and `missing_through` clamp instead.
    if (head > kLargestPushed) return quorvane_support::fail(SyncError::corrupt("the relay position is past i64"));
    std::vector<quorvane_storage::Bytes> stamps;
    stamps.reserve(batch.size());
    for (const auto& op : batch) stamps.push_back(pushed_stamp(op.stamp()));
    // An op already read back (its earlier push went through though its
    // answer was lost) will not come back again: it is not kept.
    const auto read = QV_TRY(quorvane_storage::sync_read_op_rows::positions_of(conn, stamps));
    // `read[i]` answers for `stamps[i]`, so the stamps are moved from only after the lookup. With
    // a batch of three whose second op was already read back, the first and third are kept, and
    // `body_of` is not called for the second.
    std::vector<rows::Pushed> kept;
    kept.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (!read[i]) kept.push_back(rows::Pushed{std::move(stamps[i]), body_of(i)});
    // Both calls run even when `kept` is empty: the head records how far the relay answered,
    // whether or not any op still has to come back.
    QV_TRY_VOID(rows::keep(conn, kept, static_cast<std::int64_t>(head)));
    return pushed_row_changed(state_row::raise_pushed_head(conn, static_cast<std::int64_t>(head)));
}

}  // namespace

SyncResult<void> keep(quorvane_storage::Connection& conn, std::span<const Op> batch, std::uint64_t head) {
    return keep_with(conn, batch, head, [&](std::size_t i) { return batch[i].encode(); });
}

SyncResult<void> keep(quorvane_storage::Connection& conn, std::span<const Op> batch,
                      std::span<const quorvane_storage::Bytes> bodies, std::uint64_t head) {
    // Bodies that do not pair up with the batch one to one are ignored and the ops encoded afresh,
    // so `bodies[i]` cannot run out of range.
    if (bodies.size() != batch.size()) return keep(conn, batch, head);
    return keep_with(conn, batch, head, [&](std::size_t i) { return bodies[i]; });
}

// A page mixes ops from several devices; only those made on `self` can have been kept here, so the
// others are skipped.
SyncResult<void> read_back(quorvane_storage::Connection& conn, std::span<const Op> page, const DeviceId& self) {
    std::vector<quorvane_storage::Bytes> own;
    for (const auto& op : page)
        if (op.device == self) own.push_back(pushed_stamp(op.stamp()));
    QV_TRY_VOID(rows::read_back(conn, own));
    return {};
}

SyncResult<bool> missing_through(quorvane_storage::Connection& conn, std::span<const Op> page, std::uint64_t end) {
    auto kept = QV_TRY(rows::kept_through(conn, static_cast<std::int64_t>(std::min(end, kLargestPushed))));
    if (kept.empty()) return false;
    std::vector<quorvane_storage::Bytes> served;
    served.reserve(page.size());
    for (const auto& op : page) served.push_back(pushed_stamp(op.stamp()));
    // Sorted for the binary search below. If A and B are kept and the page serves A and C, B is
    // not found and the answer is true. Ops in the page that were not kept make no difference.
    std::sort(served.begin(), served.end());
    for (const auto& id : kept)
        if (!std::binary_search(served.begin(), served.end(), id)) return true;
    return false;
}

SyncResult<SentAgain> send_again(quorvane_storage::Connection& conn, quorvane_storage::domain::Timestamp now) {
    // Sent again this often and still not back: the relay is not seen to
    // hold it, so it is neither let go nor sent for ever.
    if (const auto spent = QV_TRY(rows::sent_again_at_least(conn, kMostSentAgain)); spent > 0)
        return SentAgain{0, static_cast<std::uint64_t>(spent)};
    const auto kept = QV_TRY(rows::take_to_send_again(conn));
    auto at = quorvane_storage::domain::encode_timestamp(now);
    if (!at) return quorvane_support::fail(SyncError::corrupt("the queueing time has no stored form"));
    std::vector<quorvane_storage::sync_outbox_rows::Queued> again;
    again.reserve(kept.size());
    // The span handed to the decoder is cut to the body's own size when that is shorter than a
    // header, since `first` may not ask for more bytes than there are.
    for (const auto& op : kept) {
        // Kept from ops this device encoded; a body whose head does not read
        // is queued again all the same, and lists as no category's edit.
        const auto head = decode_head(std::span<const std::uint8_t>(op.body).first(std::min(op.body.size(), kOpHeaderSize)),
                                      op.body.size());
        // `head` is tested first, so a failed decode gives false without being dereferenced.
        const bool edits_category = head && head->doc.is_category() && !head->is_delete;
        // The op goes back under its old id and with its old bytes; only the queueing time is new.
        again.push_back({op.op_id, op.body, std::string(*at), edits_category});
    }
    QV_TRY_VOID(quorvane_storage::sync_outbox_rows::insert_first(conn, again));
    return SentAgain{static_cast<std::uint64_t>(kept.size()), 0};
}

// Resets through `set_head` because the head has to go down here, while `keep` raises it.
SyncResult<void> forget_all(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(rows::forget_all(conn));
    return set_head(conn, 0);
}

SyncResult<bool> any(quorvane_storage::Connection& conn) { return QV_TRY(rows::any(conn)); }

SyncResult<std::uint64_t> head(quorvane_storage::Connection& conn) {
    const auto value = QV_TRY(state_row::single(conn, state_row::Single::PushedHead));
    // A missing state row and a bad value are told apart: the first is `NotInstalled`, while a
    // value of another type or below zero is `Corrupt`.
    if (!value) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
    if (const auto* n = std::get_if<std::int64_t>(&*value); n && *n >= 0) return static_cast<std::uint64_t>(*n);
    return quorvane_support::fail(SyncError::corrupt("sync_state.pushedHead is not a non-negative integer"));
}

// Writes the position as given, so it can lower the head. One past the signed range is stored as
// the largest i64.
SyncResult<void> set_head(quorvane_storage::Connection& conn, std::uint64_t position) {
    const auto at = static_cast<std::int64_t>(std::min(position, kLargestPushed));
    return pushed_row_changed(state_row::set_pushed_head(conn, at));
}

}  // namespace quorvane_sync::store::pushed
