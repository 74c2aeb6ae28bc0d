// The sync tables' layout: creating the five core tables, telling whether
// they (or one on-demand table) exist, and bringing the two core tables
// whose layout grew up to date. Nothing here opens a transaction, but
// the outbox's upgrade outside one.
#pragma once

#include <string_view>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::schema {

// The five core tables and the outbox's index. A table that exists already
// fails its statement, and nothing after it runs: callers that must not
// leave a partial set run it inside a transaction.
SyncResult<void> create(quorvane_storage::Connection& conn);

// All five core tables exist.
SyncResult<bool> is_installed(quorvane_storage::Connection& conn);

// A table (not a view or an index) of exactly this name exists.
SyncResult<bool> table_exists(quorvane_storage::Connection& conn, std::string_view name);

// Adds the columns an older "sync_state" lacks; nothing without the table.
// Idempotent: an older layout is told by its missing columns alone.
SyncResult<void> upgrade_sync_state(quorvane_storage::Connection& conn);

// Adds "carriedAtMS" to an older "sync_record_meta"; nothing without it.
SyncResult<void> upgrade_sync_record_meta(quorvane_storage::Connection& conn);

// Gives an outbox made before its figures were kept its count and its list
// of category edits, read from every waiting row; nothing without the
// outbox or when both are there. An outbox with a head that does not read
// is left without them. Opens a transaction only when called outside one.
SyncResult<void> upgrade_sync_outbox(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::store::schema
