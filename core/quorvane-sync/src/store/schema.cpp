#include "quorvane_sync/store/schema.hpp"

#include "quorvane_storage/sync/tables.hpp"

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
         {Column::PushedDeleteHead, Column::SealedGeneration, Column::CursorOp, Column::MergedBackAt, Column::PushedHead}) {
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

}  // namespace quorvane_sync::store::schema
