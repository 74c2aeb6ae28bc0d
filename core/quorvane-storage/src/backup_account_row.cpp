#include "quorvane_storage/backup_account_row.hpp"

namespace quorvane_storage::backup_account_row {

StorageResult<std::optional<Columns>> read(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"account\", \"boundBy\", \"since\", \"lastBackedUpMS\", "
                                                "\"provider\", \"maskedEmail\" FROM \"backup_account\" WHERE \"id\" = 0"));
    return first_row<Columns>(stmt, [](const Row& row) -> StorageResult<Columns> {
        Columns c;
        c.account = QV_TRY(row.text(0));
        c.bound_by = QV_TRY(row.text(1));
        c.since = QV_TRY(row.text(2));
        c.last_backed_up_ms = QV_TRY(row.optional_integer(3));
        c.provider = QV_TRY(row.text(4));
        c.masked_email = QV_TRY(row.optional_text(5));
        return c;
    });
}

}  // namespace quorvane_storage::backup_account_row

#include "quorvane_storage/sync_tables.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::backup_identity_rows {

StorageResult<bool> is_retired(Connection& conn, std::string_view device) {
    if (!QV_TRY(sync_tables::table_exists(conn, "backup_sync_identity"))) return false;
    auto found = QV_TRY(raw_column::single(
        conn, "SELECT EXISTS (SELECT 1 FROM \"backup_sync_identity\" WHERE \"deviceID\" = ?1 AND \"retired\" = 1)",
        values(std::string(device))));
    return found && std::holds_alternative<std::int64_t>(*found) && std::get<std::int64_t>(*found) != 0;
}

}  // namespace quorvane_storage::backup_identity_rows
