// A metadata row read whole, with its carried mark and its rowid: the
// columns the whole-row statements select, in order, and their decode.
#pragma once

#include <string_view>

#include "quorvane_storage/sync/meta_rows.hpp"

#include "raw_column.hpp"

namespace quorvane_storage::sync_meta_rows {

inline constexpr std::string_view kFullRowSelect =
    "SELECT \"docType\",\"recordID\",\"createdMS\",\"deletedStamp\",\"versions\",\"carriedAtWatermark\","
    "\"carriedAtMS\",rowid FROM \"sync_record_meta\"";

inline StorageResult<Full> full_row(const Row& row) {
    Full full;
    full.doc = QV_TRY(row.integer(0));
    full.record = QV_TRY(row.text(1));
    full.created = QV_TRY(row.integer(2));
    full.deleted = QV_TRY(row.optional_bytes(3));
    full.versions = QV_TRY(raw_column::blob(row, 4));
    full.carried_watermark = QV_TRY(row.optional_integer(5));
    full.carried_ms = QV_TRY(row.optional_integer(6));
    full.place = QV_TRY(row.integer(7));
    return full;
}

}  // namespace quorvane_storage::sync_meta_rows
