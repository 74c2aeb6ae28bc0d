// The account this notebook is backed up to: the single row of
// "backup_account", absent in a notebook that was never bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/account/session.hpp"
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

// The lower-case word stored for it.
const char* bound_by_word(BoundBy bound_by) noexcept;

// The provider and the e-mail as a binding keeps them: the provider trimmed
// and lower-cased; the e-mail as its first character, "•••@" and its domain
// (lower-cased, one trailing dot dropped), or none when there is no "@",
// nothing before or after it, or the domain is the provider's private mail
// relay, whose addresses say nothing about the person.
struct AccountLabel {
    std::string provider;
    std::optional<std::string> masked_email;
};
AccountLabel account_label(std::string_view provider, const std::optional<std::string>& email);

// Makes the table when missing and replaces its row with a binding to the
// signed-in account that has never been backed up. Anything but a signed-in
// session is refused (NotBackupAccount, SignedOut or SessionUnknown) and
// writes nothing. Runs inside the caller's transaction.
quorvane_support::Result<void, SyncError> bind(quorvane_storage::Connection& conn, const Session& session,
                                               BoundBy bound_by, quorvane_storage::domain::Timestamp since);

// The first enrolment: binds to the signed-in account, Enrolled, when the
// notebook has no binding; nothing otherwise.
quorvane_support::Result<void, SyncError> enrol(quorvane_storage::Connection& conn, const Session& session,
                                                quorvane_storage::domain::Timestamp since);

// Whether a backup was noted on the binding.
enum class BackupNote { Stamped, NothingWritten };

// Stamps the binding with a pass that left nothing to push, and refreshes
// the account's facts from the session (an absent or blank e-mail keeps the
// stored mask). NothingWritten when there is no binding or it is another
// account's, or nobody is signed in.
quorvane_support::Result<BackupNote, SyncError> note_backed_up(quorvane_storage::Connection& conn, std::int64_t at_ms,
                                                         const Session& session);

}  // namespace quorvane_sync::backup
