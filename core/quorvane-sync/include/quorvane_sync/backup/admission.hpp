// Whether the signed-in account may sync this notebook now: asked before any
// sync work reaches the relay or the sync tables. The rules rest on the
// binding (backup_binding.hpp), the host's session (backup_session.hpp), the
// notebook's sync history and the relay-behind mark.
//
//   auto admitted = backup::admit(conn, cell);      // every pass, first
//   if (!admitted) return fail(admitted.error());   // NotBackupAccount(why)
//
// Nothing here opens a transaction but `mark_relay_behind`.
#pragma once

#include <optional>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup {

template <class T>
using BackupResult = quorvane_support::Result<T, SyncError>;

// The session and the binding as the check read them.
struct Admission {
    Session session;
    std::optional<Binding> binding;
};

// Refuses, in this order: with no binding, a signed-in account when the
// notebook synced before (Unproven) and a signed-out host (SignedOut); with
// one, a host that has not said (SessionUnknown), nobody signed in
// (SignedOut) or another account (OtherAccount); then the relay-behind mark
// (RelayBehind). An unbound notebook whose host has not said is admitted:
// callers that need someone signed in check that themselves.
BackupResult<Admission> admit(quorvane_storage::Connection& conn, SessionCell& cell);

// `admit`, giving the session only.
BackupResult<Session> guard(quorvane_storage::Connection& conn, SessionCell& cell);

// `admit`, and NoBackupAccount for an unbound notebook while someone is
// signed in.
BackupResult<Session> guard_bound(quorvane_storage::Connection& conn, SessionCell& cell);

// `admit`, then the account operations' own rule: someone must be signed in
// (SessionUnknown when the host has not said, SignedOut), and it must be
// `account` (OtherAccount).
BackupResult<Session> admitted_for(quorvane_storage::Connection& conn, SessionCell& cell, const AccountId& account);

// The binding alone against a session already held: without a binding,
// SignedOut or NoBackupAccount (a host that has not said passes); with one,
// the holder rules of `admit`. The relay-behind mark is not looked at.
BackupResult<void> bound(quorvane_storage::Connection& conn, const Session& session);

// Whether this notebook synced before: its identity reached the relay (a
// relay row, a cursor, a snapshot generation, or a relay row forgotten on
// retirement), or it holds records that did not all come from ops still
// waiting here. Sync tables that cannot be read count as history.
enum class History { None, SyncedBefore };
BackupResult<History> history(quorvane_storage::Connection& conn);

// The relay lost changes this notebook holds; set until a merge back.
BackupResult<bool> relay_behind(quorvane_storage::Connection& conn);
// In a transaction of its own.
BackupResult<void> mark_relay_behind(quorvane_storage::Connection& conn);
// Inside the caller's transaction.
BackupResult<void> clear_relay_behind(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::backup
