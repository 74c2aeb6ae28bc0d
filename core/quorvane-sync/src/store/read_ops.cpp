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

std::int64_t stored_position(std::uint64_t position) { return static_cast<std::int64_t>(std::min(position, kLargestRead)); }

}  // namespace

SyncResult<std::optional<ReadElsewhere>> first_read_elsewhere(quorvane_storage::Connection& conn,
                                                              std::span<const Op> page, std::uint64_t from) {
    const auto stamps = read_stamps_of(page);
    const auto read = QV_TRY(rows::positions_of(conn, stamps));
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::uint64_t here = from + i + 1;
        if (read[i] && *read[i] <= stored_position(from)) {
            return std::optional<ReadElsewhere>{ReadElsewhere{here, static_cast<std::uint64_t>(std::max<std::int64_t>(*read[i], 0))}};
        }
    }
    return std::optional<ReadElsewhere>{};
}

SyncResult<std::vector<Op>> unread(quorvane_storage::Connection& conn, std::vector<Op> page) {
    const auto read = QV_TRY(rows::positions_of(conn, read_stamps_of(page)));
    std::vector<Op> out;
    out.reserve(page.size());
    for (std::size_t i = 0; i < page.size(); ++i)
        if (!read[i]) out.push_back(std::move(page[i]));
    return out;
}

SyncResult<void> record(quorvane_storage::Connection& conn, std::span<const Op> page, std::uint64_t from) {
    std::vector<rows::ReadAt> at;
    at.reserve(page.size());
    for (std::size_t i = 0; i < page.size(); ++i)
        at.push_back(rows::ReadAt{read_stamp(page[i].stamp()), stored_position(from + i + 1)});
    QV_TRY_VOID(rows::record(conn, at));
    return {};
}

SyncResult<void> forget_through(quorvane_storage::Connection& conn, std::uint64_t position) {
    QV_TRY_VOID(rows::forget_through(conn, stored_position(position)));
    return {};
}

SyncResult<void> forget_all(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(rows::forget_all(conn));
    return {};
}

}  // namespace quorvane_sync::store::read_ops
