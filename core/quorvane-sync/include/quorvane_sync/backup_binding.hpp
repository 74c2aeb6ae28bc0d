// The account this notebook is backed up to: the single row of
// "backup_account", absent in a notebook that was never bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup {

enum class BoundBy { Enrolled, Merged, Replaced };

struct Binding {
    AccountId account;
    BoundBy bound_by = BoundBy::Enrolled;
    quorvane_storage::domain::Timestamp since;
    std::optional<std::int64_t> last_backed_up_ms;
    std::string provider;
    std::optional<std::string> masked_email;
};

// None without the table or its row. A damaged row is Corrupt naming its
// column: the account that is no UUID, a "boundBy" other than "enrolled",
// "merged" or "replaced" (case counts), a "since" that is no timestamp.
quorvane_support::Result<std::optional<Binding>, SyncError> load(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::backup
