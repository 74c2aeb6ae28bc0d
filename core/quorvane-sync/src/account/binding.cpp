/*
 * Keeps the record of which account this database backs up to, as one binding read from and
 * written to the backup_account table. A signed-in session supplies the account, provider and
 * email; the email is reduced to a mask before it is handed to storage. bind writes over whatever
 * binding is there, enrol goes through it only when load finds none, and note_backed_up stamps a
 * backup time only while the session's account is the bound one. Text read back is parsed
 * strictly, so an unreadable row is an error and not a missing binding.
 */
#include "quorvane_sync/account/binding.hpp"

#include "quorvane_storage/sync/backup_account_row.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_support/ascii.hpp"
#include "quorvane_support/utf8.hpp"
#include "quorvane_support/white_space.hpp"

namespace quorvane_sync::backup {

namespace {

// The sign-in provider's private mail relay: every address there is a
// stand-in made for one app, so a mask of it would only mislead.
constexpr std::string_view kPrivateRelayDomain = "privaterelay.appleid.com";
static_assert(kPrivateRelayDomain.size() == 24);

std::string binding_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = quorvane_support::ascii::to_lower(c);
    return out;
}

std::optional<std::string> binding_mask(const std::optional<std::string>& email) {
    if (!email) return std::nullopt;
    const std::string_view address = quorvane_support::white_space::trim(*email);
    const auto at = address.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view local = address.substr(0, at);
    std::string domain = binding_lower_ascii(address.substr(at + 1));
    // One trailing dot goes before the comparison, so the relay domain written with a final dot is
    // still recognised, and a domain of "." counts as empty.
    if (!domain.empty() && domain.back() == '.') domain.pop_back();
    if (domain.empty() || local.empty() || domain == kPrivateRelayDomain) return std::nullopt;
    // Takes the whole first character, not the first byte, so a multi-byte letter is not cut in
    // half.
    const auto first = quorvane_support::utf8::decode(local, 0);
    return std::string(local.substr(0, first.length)) + "\u2022\u2022\u2022@" + domain;
}

bool binding_blank(const std::optional<std::string>& email) {
    return !email || quorvane_support::white_space::trim(*email).empty();
}

SyncError binding_refused(BackupRefusal refusal) { return SyncError(SyncError::NotBackupAccount{refusal}); }

// The inverse of bound_by_word, matched exactly, case included. A new way of binding needs its
// word in both, or load reports the row it wrote as corrupt.
std::optional<BoundBy> parsed_bound_by(std::string_view word) {
    if (word == "enrolled") return BoundBy::Enrolled;
    if (word == "merged") return BoundBy::Merged;
    if (word == "replaced") return BoundBy::Replaced;
    return std::nullopt;
}

}  // namespace

quorvane_support::Result<std::optional<Binding>, SyncError> load(quorvane_storage::Connection& conn) {
    // A database without the table is simply unbound, so this check comes before the row is read.
    if (!QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "backup_account"))) return std::optional<Binding>{};
    auto row = QV_TRY(quorvane_storage::backup_account_row::read(conn));
    if (!row) return std::optional<Binding>{};
    auto account = AccountId::parse(row->account);
    if (!account) return quorvane_support::fail(SyncError::corrupt("backup_account.account is not a UUID"));
    auto bound_by = parsed_bound_by(row->bound_by);
    if (!bound_by) return quorvane_support::fail(SyncError::corrupt("backup_account.boundBy is not recognised"));
    auto since = quorvane_storage::domain::decode_timestamp(row->since);
    if (!since) return quorvane_support::fail(SyncError::corrupt("backup_account.since is not a timestamp"));
    return std::optional<Binding>{Binding{std::move(*account), *bound_by, *since, row->last_backed_up_ms,
                                          std::move(row->provider), std::move(row->masked_email)}};
}

const char* bound_by_word(BoundBy bound_by) noexcept {
    switch (bound_by) {
        case BoundBy::Enrolled: return "enrolled";
        case BoundBy::Merged: return "merged";
        case BoundBy::Replaced: return "replaced";
    }
    return "";
}

AccountLabel account_label(std::string_view provider, const std::optional<std::string>& email) {
    return AccountLabel{binding_lower_ascii(quorvane_support::white_space::trim(provider)), binding_mask(email)};
}

quorvane_support::Result<void, SyncError> bind(quorvane_storage::Connection& conn, const Session& session,
                                               BoundBy bound_by, quorvane_storage::domain::Timestamp since) {
    if (session.state != Session::State::SignedIn || !session.account) {
        // A session that claims to be signed in but carries no account is refused as
        // SessionUnknown, like any state other than SignedOut.
        return quorvane_support::fail(binding_refused(session.state == Session::State::SignedOut
                                                          ? BackupRefusal::SignedOut
                                                          : BackupRefusal::SessionUnknown));
    }
    // Encoded before the table is touched, so a time that cannot be written leaves an existing
    // binding as it was.
    const auto since_text = quorvane_storage::domain::encode_timestamp(since);
    if (!since_text) return quorvane_support::fail(SyncError::corrupt("backup_account.since is not a timestamp"));
    const AccountLabel label = account_label(session.provider, session.email);
    QV_TRY_VOID(quorvane_storage::backup_account_row::ensure(conn));
    QV_TRY_VOID(quorvane_storage::backup_account_row::replace(conn, session.account->text(), bound_by_word(bound_by),
                                                              *since_text, label.provider, label.masked_email));
    return {};
}

// Without a signed-in session this succeeds and writes nothing. An existing binding stays even
// when it names another account; changing it takes a direct bind.
quorvane_support::Result<void, SyncError> enrol(quorvane_storage::Connection& conn, const Session& session,
                                                quorvane_storage::domain::Timestamp since) {
    if (session.state != Session::State::SignedIn) return {};
    if (QV_TRY(load(conn))) return {};
    return bind(conn, session, BoundBy::Enrolled, since);
}

quorvane_support::Result<BackupNote, SyncError> note_backed_up(quorvane_storage::Connection& conn, std::int64_t at_ms,
                                                               const Session& session) {
    if (session.state != Session::State::SignedIn || !session.account) return BackupNote::NothingWritten;
    const auto binding = QV_TRY(load(conn));
    if (!binding || binding->account.text() != session.account->text()) return BackupNote::NothingWritten;
    const AccountLabel label = account_label(session.provider, session.email);
    // Two levels: the outer is empty when the session gave no email, the inner when it gave one
    // that has no mask, such as a private relay address.
    std::optional<std::optional<std::string>> mask;
    if (!binding_blank(session.email)) mask = label.masked_email;
    QV_TRY(quorvane_storage::backup_account_row::stamp_backed_up(conn, at_ms, label.provider, mask));
    return BackupNote::Stamped;
}

}  // namespace quorvane_sync::backup
