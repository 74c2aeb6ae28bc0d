/*
 * Records at which log position each op was read and uses that to judge later pages. A page
 * carries no positions of its own: the op at index i of a page read after `from` sits at `from + i
 * + 1`, and the check and the recording both count that way. The check has to come before the
 * recording, which stores the page's own positions for the same stamps.
 */
#include "store/read_ops.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "quorvane_storage/sync/read_op_rows.hpp"

namespace quorvane_sync::store::read_ops {

namespace {

namespace rows = quorvane_storage::sync_read_op_rows;

constexpr std::uint64_t kLargestRead = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

quorvane_storage::Bytes read_stamp(const Stamp& stamp) {
    const auto bytes = stamp.bytes();
    return quorvane_storage::Bytes(bytes.begin(), bytes.end());
}

std::vector<quorvane_storage::Bytes> read_stamps_of(std::span<const Op> page) {
    std::vector<quorvane_storage::Bytes> out;
    out.reserve(page.size());
    for (const auto& op : page) out.push_back(read_stamp(op.stamp()));
    return out;
}

// Clamps before the cast, so a position past the signed range becomes the largest i64 and not a
// negative number that would sort below every real one.
std::int64_t stored_position(std::uint64_t position) { return static_cast<std::int64_t>(std::min(position, kLargestRead)); }

// With `from` at 10, a page of three ops is recorded at 11, 12 and 13.
std::vector<rows::ReadAt> read_at(std::span<const Op> page, std::uint64_t from) {
    std::vector<rows::ReadAt> at;
    at.reserve(page.size());
    for (std::size_t i = 0; i < page.size(); ++i)
        at.push_back(rows::ReadAt{read_stamp(page[i].stamp()), stored_position(from + i + 1)});
    return at;
}

}  // namespace

SyncResult<std::optional<ReadElsewhere>> first_read_elsewhere(quorvane_storage::Connection& conn,
                                                              std::span<const Op> page, std::uint64_t from) {
    const auto stamps = read_stamps_of(page);
    const auto read = QV_TRY(rows::positions_of(conn, stamps));
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::uint64_t here = from + i + 1;
        // An empty `read[i]` is an op not read before. With `from` at 10, a first op last read at
        // 7 is reported as served at 11 and read at 7, while one last read at 12 passes as a range
        // read again.
        if (read[i] && *read[i] <= stored_position(from)) {
            return std::optional<ReadElsewhere>{ReadElsewhere{here, static_cast<std::uint64_t>(std::max<std::int64_t>(*read[i], 0))}};
        }
    }
    return std::optional<ReadElsewhere>{};
}

SyncResult<void> record(quorvane_storage::Connection& conn, std::span<const Op> page, std::uint64_t from) {
    QV_TRY_VOID(rows::record(conn, read_at(page, from)));
    return {};
}

SyncResult<std::vector<Op>> record_unread(quorvane_storage::Connection& conn, std::span<const Op> page,
                                          std::uint64_t from, std::vector<Op> merging) {
    // Recording and asking what was known before happen in one call, because after a plain
    // `record` every op of the page would look as if it had been read. The answers line up with
    // `page` by index.
    const auto read_before = QV_TRY(rows::record_telling_read(conn, read_at(page, from)));
    std::vector<Stamp> read;
    for (std::size_t i = 0; i < page.size(); ++i)
        if (read_before[i]) read.push_back(page[i].stamp());
    if (read.empty()) return merging;
    // Sorted for the binary search in the next step. `merging` itself is not sorted, and
    // `erase_if` keeps the remaining ops in their order.
    std::sort(read.begin(), read.end());
    std::erase_if(merging, [&](const Op& op) { return std::binary_search(read.begin(), read.end(), op.stamp()); });
    return merging;
}

// A position past the signed range is clamped to the largest i64, so it covers every row.
SyncResult<void> forget_through(quorvane_storage::Connection& conn, std::uint64_t position) {
    QV_TRY_VOID(rows::forget_through(conn, stored_position(position)));
    return {};
}

SyncResult<void> forget_all(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(rows::forget_all(conn));
    return {};
}

}  // namespace quorvane_sync::store::read_ops
