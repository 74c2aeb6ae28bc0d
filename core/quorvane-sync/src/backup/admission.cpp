/*
 * Decides whether work may use the relay for the account the host has signed in. The admission
 * functions share one path: read the session from the cell, load the store's binding, compare the
 * two, then check the relay-behind mark. A store without a binding is judged by its history, which
 * looks for traces of earlier sharing and treats doubt as sharing. The stricter entry points add
 * their own checks on top of that path and hand back the session, which callers can pass to the
 * session fence.
 */
#include "quorvane_sync/backup/admission.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "quorvane_storage/sync/backup_account_row.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "store/outbox_heads.hpp"

namespace quorvane_sync::backup {

namespace {

constexpr std::size_t kRecordTextSize = 36;

SyncError admission_refused(BackupRefusal refusal) { return SyncError(SyncError::NotBackupAccount{refusal}); }

// The refusal a binding gives the session, if any.
std::optional<BackupRefusal> holder_refusal(const Binding& binding, const Session& session) {
    // The state is judged before the account, so a signed-out session is refused as SignedOut even
    // if it still carries an account. A signed-in session without an account cannot match the
    // binding and counts as another one.
    switch (session.state) {
        case Session::State::NotSaid: return BackupRefusal::SessionUnknown;
        case Session::State::SignedOut: return BackupRefusal::SignedOut;
        case Session::State::SignedIn: break;
    }
    if (!session.account || session.account->text() != binding.account.text()) return BackupRefusal::OtherAccount;
    return std::nullopt;
}

// A record a waiting op touches: its doc code and id text. Every op of the
// queue is held this way, so it holds no string of its own.
struct Touched {
    std::int64_t doc = 0;
    std::array<char, kRecordTextSize> id{};
    friend auto operator<=>(const Touched&, const Touched&) = default;
};

std::optional<Touched> touched_key(std::int64_t doc, std::string_view id) {
    // The fixed array has room for exactly 36 characters, so this check also keeps the copy below
    // within bounds.
    if (id.size() != kRecordTextSize) return std::nullopt;
    Touched out{doc, {}};
    std::copy(id.begin(), id.end(), out.id.begin());
    return out;
}

// The records the waiting ops touch, sorted, each once.
BackupResult<std::vector<Touched>> touched_by_waiting_ops(quorvane_storage::Connection& conn, std::uint64_t waiting) {
    std::vector<Touched> touched;
    // There is at most one entry per waiting op, so the count taken beforehand lets the list fill
    // without growing.
    touched.reserve(static_cast<std::size_t>(waiting));
    QV_TRY_VOID(store::outbox::each_head(conn, [&](const OpHead& op) {
        // A record id is UUID text, always of this size.
        if (auto key = touched_key(static_cast<std::int64_t>(op.doc.code()), op.record.text())) touched.push_back(*key);
    }));
    std::sort(touched.begin(), touched.end());
    // std::unique removes only neighbours, so the sort has to come first; the binary search of the
    // caller needs the same order. Three ops on one record leave a single entry.
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    return touched;
}

// Every record known here came from an op still waiting to be pushed: the
// notebook made them and never shared them.
BackupResult<bool> admission_only_unpushed_records(quorvane_storage::Connection& conn, std::uint64_t records) {
    const std::uint64_t waiting = QV_TRY(store::outbox::len(conn));
    // Each op names one record. With 5 records and 3 waiting ops, at least 2 records have no op,
    // so the answer is known without reading the queue.
    if (records > waiting) return false;
    const auto touched = QV_TRY(touched_by_waiting_ops(conn, waiting));
    const auto keys = QV_TRY(quorvane_storage::backup_history_rows::record_keys(conn));
    for (const auto& [doc, record] : keys) {
        const auto* code = std::get_if<std::int64_t>(&doc);
        const auto* id = std::get_if<std::string>(&record);
        // A key of an unexpected type cannot be matched to an op, so it counts as shared and not
        // as made here.
        if (code == nullptr || id == nullptr) return false;
        const auto key = touched_key(*code, *id);
        if (!key || !std::binary_search(touched.begin(), touched.end(), *key)) return false;
    }
    return true;
}

}  // namespace

// The session is read from the cell once, and both the checks and the result use that copy; a
// later change of holder has to be caught elsewhere, as the fence does at its relay calls. Without
// a binding, NotSaid passes this stage, and SignedIn passes only if the history is None. A refusal
// about the session is reported ahead of RelayBehind.
BackupResult<Admission> admit(quorvane_storage::Connection& conn, SessionCell& cell) {
    Session session = cell.get();
    auto binding = QV_TRY(load(conn));
    if (!binding) {
        if (session.state == Session::State::SignedIn && QV_TRY(history(conn)) == History::SyncedBefore)
            return quorvane_support::fail(admission_refused(BackupRefusal::Unproven));
        if (session.state == Session::State::SignedOut)
            return quorvane_support::fail(admission_refused(BackupRefusal::SignedOut));
    } else if (auto refusal = holder_refusal(*binding, session)) {
        return quorvane_support::fail(admission_refused(*refusal));
    }
    if (QV_TRY(relay_behind(conn))) return quorvane_support::fail(admission_refused(BackupRefusal::RelayBehind));
    return Admission{std::move(session), std::move(binding)};
}

// Drops the binding, so a caller cannot tell from the result whether the store is bound. Use
// guard_bound where a signed-in session must have a binding.
BackupResult<Session> guard(quorvane_storage::Connection& conn, SessionCell& cell) {
    auto admitted = QV_TRY(admit(conn, cell));
    return std::move(admitted.session);
}

BackupResult<Session> guard_bound(quorvane_storage::Connection& conn, SessionCell& cell) {
    auto admitted = QV_TRY(admit(conn, cell));
    // NotSaid without a binding still passes; only a signed-in session is held to having one.
    if (!admitted.binding && admitted.session.state == Session::State::SignedIn)
        return quorvane_support::fail(admission_refused(BackupRefusal::NoBackupAccount));
    return std::move(admitted.session);
}

BackupResult<Session> admitted_for(quorvane_storage::Connection& conn, SessionCell& cell, const AccountId& account) {
    auto admitted = QV_TRY(admit(conn, cell));
    // Needed although admit has passed: an unbound store lets NotSaid through, and there the
    // signed-in account has not yet been compared with anything.
    switch (admitted.session.state) {
        case Session::State::NotSaid: return quorvane_support::fail(admission_refused(BackupRefusal::SessionUnknown));
        case Session::State::SignedOut: return quorvane_support::fail(admission_refused(BackupRefusal::SignedOut));
        case Session::State::SignedIn: break;
    }
    if (!admitted.session.account || admitted.session.account->text() != account.text())
        return quorvane_support::fail(admission_refused(BackupRefusal::OtherAccount));
    return std::move(admitted.session);
}

// Checks a session the caller already holds against the binding as it is now. Neither the history
// nor the relay-behind mark is consulted, so this does not replace admit.
BackupResult<void> bound(quorvane_storage::Connection& conn, const Session& session) {
    const auto binding = QV_TRY(load(conn));
    if (binding) {
        if (auto refusal = holder_refusal(*binding, session)) return quorvane_support::fail(admission_refused(*refusal));
        return {};
    }
    switch (session.state) {
        case Session::State::NotSaid: return {};
        case Session::State::SignedOut: return quorvane_support::fail(admission_refused(BackupRefusal::SignedOut));
        case Session::State::SignedIn: break;
    }
    return quorvane_support::fail(admission_refused(BackupRefusal::NoBackupAccount));
}

// Goes from cheap evidence to costly: the cursor's state first, then the forgotten relay row, and
// the record-by-record comparison last. An unreadable cursor counts as SyncedBefore, because it
// cannot show that nothing was shared.
BackupResult<History> history(quorvane_storage::Connection& conn) {
    const auto probed = QV_TRY(store::cursor::probe(conn));
    if (probed.is<store::cursor::Probe::Unreadable>()) return History::SyncedBefore;
    const auto* installed = probed.get_if<store::cursor::Probe::Installed>();
    if (installed == nullptr) return History::None;
    const auto& state = installed->state;
    // One trace is enough: a relay device, a cursor that is not empty or a generation other than
    // 0.
    if (state.relay_device || !state.cursor.empty() || state.generation != 0) return History::SyncedBefore;
    if (QV_TRY(quorvane_storage::backup_identity_rows::relay_row_forgotten(conn, state.device.text())))
        return History::SyncedBefore;
    const std::uint64_t records = QV_TRY(store::meta::count(conn));
    if (records == 0) return History::None;
    return QV_TRY(admission_only_unpushed_records(conn, records)) ? History::None : History::SyncedBefore;
}

BackupResult<bool> relay_behind(quorvane_storage::Connection& conn) {
    return QV_TRY(quorvane_storage::backup_relay_behind::is_set(conn));
}

// Once set, admit refuses with RelayBehind, and so do the guards built on it, until
// clear_relay_behind runs.
BackupResult<void> mark_relay_behind(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(quorvane_storage::backup_relay_behind::set(conn));
    return {};
}

BackupResult<void> clear_relay_behind(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(quorvane_storage::backup_relay_behind::clear(conn));
    return {};
}

}  // namespace quorvane_sync::backup
