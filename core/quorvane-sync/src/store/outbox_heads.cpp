/*
 * Walks the queue by op heads and hands each decoded head to a callback. The full walk and the
 * category walk end in the same page handler, so they treat an unreadable head alike. The callback
 * runs as rows are decoded, so it may have seen earlier heads by the time an error comes back.
 */
#include "store/outbox_heads.hpp"

#include <limits>
#include <span>
#include <vector>

#include "quorvane_storage/sync/outbox_rows.hpp"

namespace quorvane_sync::store::outbox {

namespace rows = quorvane_storage::sync_outbox_rows;

namespace {

quorvane_support::Result<void, SyncError> hand_on(const std::vector<rows::WaitingHead>& page,
                                                  const std::function<void(const OpHead&)>& each) {
    for (const auto& row : page) {
        // The row carries only the leading bytes of the body, so the body's full length is passed
        // to the decoder separately.
        const auto length = static_cast<std::size_t>(row.length < 0 ? 0 : row.length);
        const auto head = QV_TRY(decode_head(std::span<const std::uint8_t>(row.head), length));
        each(head);
    }
    return {};
}

}  // namespace

quorvane_support::Result<void, SyncError> each_head(quorvane_storage::Connection& conn,
                                                    const std::function<void(const OpHead&)>& each) {
    // Starting from the lowest value lets the first page include rows with negative sequence
    // numbers.
    std::int64_t above = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        const auto page =
            QV_TRY(rows::heads_after(conn, above, kHeadsPerPage, static_cast<std::int64_t>(kOpHeaderSize)));
        QV_TRY_VOID(hand_on(page, each));
        if (!page.empty()) above = page.back().seq;
        // A short page is the last one. 600 rows take pages of 512 and 88; 1024 rows take 512, 512
        // and an empty one, which is why `back()` is guarded above.
        if (static_cast<std::int64_t>(page.size()) < kHeadsPerPage) return {};
    }
}

quorvane_support::Result<void, SyncError> each_category_edit_head(quorvane_storage::Connection& conn,
                                                                  const std::function<void(const OpHead&)>& each) {
    const auto listed = QV_TRY(rows::category_edit_heads(conn, static_cast<std::int64_t>(kOpHeaderSize)));
    // Only a missing list falls back to the full walk. A list that is present but empty means no
    // category edits wait, and `each` is not called.
    if (!listed) return each_head(conn, each);
    return hand_on(*listed, each);
}

quorvane_support::Result<bool, SyncError> waits(quorvane_storage::Connection& conn, const Stamp& stamp) {
    const auto bytes = stamp.bytes();
    return QV_TRY(rows::waits(conn, quorvane_storage::Bytes(bytes.begin(), bytes.end())));
}

}  // namespace quorvane_sync::store::outbox
