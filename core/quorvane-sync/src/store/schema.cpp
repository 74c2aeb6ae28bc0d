#include "quorvane_sync/store/schema.hpp"

#include "quorvane_storage/sync/outbox_rows.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_storage/write.hpp"
#include "store/outbox_heads.hpp"

namespace quorvane_sync::store::schema {

namespace tables = quorvane_storage::sync_tables;

SyncResult<void> create(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(tables::create_core(conn));
    return {};
}

SyncResult<bool> is_installed(quorvane_storage::Connection& conn) {
    return QV_TRY(tables::core_present(conn)) == tables::CORE_TABLES;
}

SyncResult<bool> table_exists(quorvane_storage::Connection& conn, std::string_view name) {
    return QV_TRY(tables::table_exists(conn, name));
}

SyncResult<void> upgrade_sync_state(quorvane_storage::Connection& conn) {
    if (!QV_TRY(tables::table_exists(conn, "sync_state"))) return {};
    using Column = tables::StateColumn;
    for (const auto column :
         {Column::PushedDeleteHead, Column::SealedGeneration, Column::CursorOp, Column::MergedBackAt, Column::PushedHead,
          Column::Joining}) {
        if (!QV_TRY(tables::state_has_column(conn, column))) QV_TRY_VOID(tables::add_state_column(conn, column));
    }
    return {};
}

SyncResult<void> upgrade_sync_record_meta(quorvane_storage::Connection& conn) {
    if (!QV_TRY(tables::table_exists(conn, "sync_record_meta"))) return {};
    if (!QV_TRY(tables::meta_has_carried_ms(conn))) QV_TRY_VOID(tables::add_meta_carried_ms(conn));
    // The kept count of rows without metadata comes with the engine's first
    // opening of the tables (an installation included), and is made whole
    // again by any later one that finds a part of it missing.
    QV_TRY_VOID(tables::ensure_unseeded_count(conn));
    return {};
}

SyncResult<void> upgrade_sync_outbox(quorvane_storage::Connection& conn) {
    namespace outbox_rows = quorvane_storage::sync_outbox_rows;
    if (!QV_TRY(tables::table_exists(conn, "sync_outbox")) || QV_TRY(outbox_rows::kept(conn))) return {};
    auto make = [](quorvane_storage::Connection& c) -> SyncResult<void> {
        std::vector<quorvane_storage::Bytes> category_edits;
        auto read = outbox::each_head(c, [&](const OpHead& op) {
            if (!op.doc.is_category() || op.is_delete) return;
            const auto stamp = op.stamp().bytes();
            category_edits.emplace_back(stamp.begin(), stamp.end());
        });
        // A head that does not read leaves the queue counted row by row, as
        // it was: the reads that look at every head still fail on it.
        if (!read && read.error().is<SyncError::Codec>()) return {};
        QV_TRY_VOID(std::move(read));
        QV_TRY_VOID(outbox_rows::make_kept(c, category_edits));
        return {};
    };
    if (!conn.is_autocommit()) return make(conn);
    return quorvane_storage::write(conn, make);
}

}  // namespace quorvane_sync::store::schema
