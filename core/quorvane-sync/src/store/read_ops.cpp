#include "store/read_ops.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "quorvane_storage/sync/read_op_rows.hpp"

namespace quorvane_sync::store::read_ops {

namespace {

namespace rows = quorvane_storage::sync_read_op_rows;

constexpr std::uint64_t kLargestStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

quorvane_storage::Bytes stamp_blob(const Stamp& stamp) {
    const auto bytes = stamp.bytes();
    return quorvane_storage::Bytes(bytes.begin(), bytes.end());
}

std::vector<quorvane_storage::Bytes> stamps_of(std::span<const Op> page) {
    std::vector<quorvane_storage::Bytes> out;
    out.reserve(page.size());
    for (const auto& op : page) out.push_back(stamp_blob(op.stamp()));
    return out;
}

std::int64_t stored(std::uint64_t position) { return static_cast<std::int64_t>(std::min(position, kLargestStored)); }

}  // namespace

SyncResult<std::optional<ReadElsewhere>> first_read_elsewhere(quorvane_storage::Connection& conn,
                                                              std::span<const Op> page, std::uint64_t from) {
    const auto stamps = stamps_of(page);
    const auto read = QV_TRY(rows::positions_of(conn, stamps));
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::uint64_t here = from + i + 1;
        if (read[i] && *read[i] != stored(here)) {
            return std::optional<ReadElsewhere>{ReadElsewhere{here, static_cast<std::uint64_t>(std::max<std::int64_t>(*read[i], 0))}};
        }
    }
    return std::optional<ReadElsewhere>{};
}

SyncResult<void> record(quorvane_storage::Connection& conn, std::span<const Op> page, std::uint64_t from) {
    std::vector<rows::ReadAt> at;
    at.reserve(page.size());
    for (std::size_t i = 0; i < page.size(); ++i)
        at.push_back(rows::ReadAt{stamp_blob(page[i].stamp()), stored(from + i + 1)});
    QV_TRY_VOID(rows::record(conn, at));
    return {};
}

SyncResult<void> forget_through(quorvane_storage::Connection& conn, std::uint64_t position) {
    QV_TRY_VOID(rows::forget_through(conn, stored(position)));
    return {};
}

SyncResult<void> forget_all(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(rows::forget_all(conn));
    return {};
}

}  // namespace quorvane_sync::store::read_ops
