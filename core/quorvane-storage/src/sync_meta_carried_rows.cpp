#include "quorvane_storage/sync/meta_carried_rows.hpp"

namespace quorvane_storage::sync_meta_rows {

namespace {

// Ids a statement marks; the unused places of the last group are NULL,
// which matches no row.
constexpr int kIdsPerMark = 64;

const std::string& mark_group() {
    static const std::string sql = [] {
        std::string out =
            "UPDATE \"sync_record_meta\" SET \"carriedAtWatermark\" = COALESCE(\"carriedAtWatermark\", ?2), "
            "\"carriedAtMS\" = ?3 WHERE \"docType\" = ?1 AND \"carriedAtMS\" IS NULL AND \"recordID\" IN (";
        for (int i = 0; i < kIdsPerMark; ++i) {
            if (i > 0) out += ',';
            out += '?';
            out += std::to_string(i + 4);
        }
        out += ')';
        return out;
    }();
    return sql;
}

}  // namespace

StorageResult<void> mark_carried_many(Connection& conn, std::int64_t doc, std::span<const std::string> records,
                                      std::int64_t watermark, std::int64_t ms) {
    if (records.empty()) return {};
    auto stmt = QV_TRY(conn.prepare_cached(mark_group()));
    for (std::size_t from = 0; from < records.size(); from += kIdsPerMark) {
        stmt->reset();
        QV_TRY_VOID(stmt->bind(1, doc));
        QV_TRY_VOID(stmt->bind(2, watermark));
        QV_TRY_VOID(stmt->bind(3, ms));
        for (int slot = 0; slot < kIdsPerMark; ++slot) {
            const std::size_t at = from + static_cast<std::size_t>(slot);
            if (at < records.size()) {
                QV_TRY_VOID(stmt->bind(slot + 4, records[at]));
            } else {
                QV_TRY_VOID(stmt->bind_null(slot + 4));
            }
        }
        QV_TRY(stmt->execute());
    }
    return {};
}

}  // namespace quorvane_storage::sync_meta_rows
