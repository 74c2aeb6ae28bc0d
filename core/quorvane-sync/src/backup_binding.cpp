/*
 * Reads the notebook's stored backup binding and checks its parts on the way in. A missing table
 * or a missing row is a success holding an empty optional, while a row whose account, boundBy or
 * since cannot be parsed is a corrupt error. Callers can therefore tell a notebook with no binding
 * from one whose binding is damaged.
 */
#include "quorvane_sync/backup_binding.hpp"

#include "quorvane_storage/backup_account_row.hpp"
#include "quorvane_storage/sync_tables.hpp"

namespace quorvane_sync::backup {

namespace {

// The match is exact and case-sensitive: "merged" gives BoundBy::Merged, but "Merged" gives
// nullopt, which load turns into a corrupt error.
std::optional<BoundBy> bound_by_word(std::string_view word) {
    if (word == "enrolled") return BoundBy::Enrolled;
    if (word == "merged") return BoundBy::Merged;
    if (word == "replaced") return BoundBy::Replaced;
    return std::nullopt;
}

}  // namespace

quorvane_support::Result<std::optional<Binding>, SyncError> load(quorvane_storage::Connection& conn) {
    if (!QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "backup_account"))) return std::optional<Binding>{};
    auto row = QV_TRY(quorvane_storage::backup_account_row::read(conn));
    if (!row) return std::optional<Binding>{};
    auto account = AccountId::parse(row->account);
    if (!account) return quorvane_support::fail(SyncError::corrupt("backup_account.account is not a UUID"));
    auto bound_by = bound_by_word(row->bound_by);
    if (!bound_by) return quorvane_support::fail(SyncError::corrupt("backup_account.boundBy is not recognised"));
    auto since = quorvane_storage::domain::decode_timestamp(row->since);
    if (!since) return quorvane_support::fail(SyncError::corrupt("backup_account.since is not a timestamp"));
    return std::optional<Binding>{Binding{std::move(*account), *bound_by, *since, row->last_backed_up_ms,
                                          std::move(row->provider), std::move(row->masked_email)}};
}

}  // namespace quorvane_sync::backup
