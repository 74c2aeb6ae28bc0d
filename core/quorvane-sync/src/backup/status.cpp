/*
 * Works out which account the notebook is backed up to and how much still waits. status probes the
 * sync tables first; if they cannot be read, damaged_status answers from the record tables and
 * counts every record as unbacked. Otherwise the waiting changes are added up from several tables,
 * state_of picks the state from binding, session and history, and a relay that is behind raises
 * the total. The figures come from separate reads, so they agree with each other only if no write
 * falls between them.
 */
#include "quorvane_sync/backup/status.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "quorvane_storage/sync/backup_status_rows.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "store/outbox_heads.hpp"

namespace quorvane_sync::backup::status {

namespace {

namespace status_rows = quorvane_storage::backup_status_rows;
namespace tables = quorvane_storage::sync_tables;

template <class T>
using StatusResult = quorvane_support::Result<T, SyncError>;

constexpr int kStatusSqliteError = 1;  // SQLITE_ERROR: a missing table or column

// The failures of a binding that cannot be read for the same reasons the
// sync tables cannot: a damaged row, an old layout, a missing column.
bool unreadable_binding(const SyncError& error) {
    if (error.is<SyncError::Corrupt>() || error.is<SyncError::MalformedRow>()) return true;
    // Of the SQL failures only a wrong column type or the generic SQLite error counts. A busy or
    // full database says nothing about the layout and stays an error.
    const auto* sql = error.get_if<SyncError::Sql>();
    if (sql == nullptr) return false;
    if (std::holds_alternative<quorvane_storage::InvalidColumnType>(sql->error.detail)) return true;
    const auto* failure = std::get_if<quorvane_storage::SqliteFailure>(&sql->error.detail);
    return failure != nullptr && failure->primary() == kStatusSqliteError;
}

void take_binding(BackupStatus& out, const std::optional<Binding>& binding) {
    if (!binding) return;
    out.last_backed_up_ms = binding->last_backed_up_ms;
    out.provider = binding->provider;
    out.masked_email = binding->masked_email;
    out.bound_by = binding->bound_by;
}

StatusResult<BackupStatus> damaged_status(quorvane_storage::Connection& conn) {
    std::optional<Binding> binding;
    auto loaded = load(conn);
    if (loaded) {
        // A binding that cannot be read is treated as absent, so the status can still be given;
        // any other failure is passed on.
        binding = std::move(*loaded);
    } else if (!unreadable_binding(loaded.error())) {
        return quorvane_support::fail(std::move(loaded).error());
    }
    BackupStatus out;
    take_binding(out, binding);
    const auto entries = QV_TRY(status_rows::count(conn, status_rows::RecordTable::Entry));
    const auto categories = QV_TRY(status_rows::count(conn, status_rows::RecordTable::Category));
    out.relay_behind = QV_TRY(relay_behind(conn));
    out.notes = entries;
    // 12 notes and 3 categories give 15, as nothing can show which of them reached the relay.
    out.unbacked_changes = entries + categories;
    // Both are assumed, because the history that could deny them cannot be read.
    out.ever_backed_up = true;
    out.shared_before = true;
    out.state = BackupState::Damaged;
    return out;
}

}  // namespace

// Damaged leaves the switch and shares the last return with any value outside the enum.
const char* state_word(BackupState state) noexcept {
    switch (state) {
        case BackupState::NeverBackedUp: return "neverBackedUp";
        case BackupState::ThisAccount: return "thisAccount";
        case BackupState::OtherAccount: return "otherAccount";
        case BackupState::SignedOut: return "signedOut";
        case BackupState::Unproven: return "unproven";
        case BackupState::SessionUnknown: return "sessionUnknown";
        case BackupState::Damaged: break;
    }
    return "damaged";
}

// The session is judged before the binding, so a signed-out user gets SignedOut even for a
// notebook that was never backed up. A signed-in session that names no account counts as
// OtherAccount once the notebook is bound.
BackupState state_of(const std::optional<AccountId>& bound_account, const Session& session, bool synced_before) {
    switch (session.state) {
        case Session::State::NotSaid: return BackupState::SessionUnknown;
        case Session::State::SignedOut: return BackupState::SignedOut;
        case Session::State::SignedIn: break;
    }
    if (!bound_account) return synced_before ? BackupState::Unproven : BackupState::NeverBackedUp;
    if (session.account && session.account->text() == bound_account->text()) return BackupState::ThisAccount;
    return BackupState::OtherAccount;
}

StatusResult<std::int64_t> count(quorvane_storage::Connection& conn) {
    return QV_TRY(status_rows::count(conn, status_rows::RecordTable::Entry));
}

StatusResult<std::int64_t> without_meta(quorvane_storage::Connection& conn, DocType doc) {
    // The kept count answers without a scan of every row; a file that does
    // not hold it whole (an installation not yet opened by this version, a
    // reset cut short) is counted row by row.
    if (doc.is_note() || doc.is_category()) {
        const auto code = doc.is_note() ? tables::UNSEEDED_NOTE : tables::UNSEEDED_CATEGORY;
        if (const auto kept = QV_TRY(tables::unseeded_rows(conn, code))) return *kept;
    }
    return counted_without_meta(conn, doc);
}

StatusResult<std::int64_t> counted_without_meta(quorvane_storage::Connection& conn, DocType doc) {
    if (doc.is_note()) return QV_TRY(status_rows::without_meta(conn, status_rows::RecordTable::Entry, doc.code()));
    if (doc.is_category()) return QV_TRY(status_rows::without_meta(conn, status_rows::RecordTable::Category, doc.code()));
    // Other document types have no rows to count here and add nothing.
    return std::int64_t{0};
}

// Counts categories, not edits: several edits waiting for one category count once. A category the
// account has never received is left out, since its waiting ops are its creation and not a change
// to something already backed up.
StatusResult<std::int64_t> unbacked_category_edits(quorvane_storage::Connection& conn) {
    if (QV_TRY(quorvane_storage::sync_tables::core_present(conn)) != quorvane_storage::sync_tables::CORE_TABLES)
        return std::int64_t{0};
    std::map<RecordId, std::int64_t> earliest_edit_ms;  // waiting category edits by record
    QV_TRY_VOID(store::outbox::each_category_edit_head(conn, [&](const OpHead& op) {
        if (!op.doc.is_category() || op.is_delete) return;
        // The low 16 bits of the clock are its counter and the milliseconds sit above them:
        // 65536005 is millisecond 1000 with counter 5.
        const auto at_ms = static_cast<std::int64_t>(op.hlc >> 16);
        auto [place, fresh] = earliest_edit_ms.emplace(op.record, at_ms);
        // The earliest edit is kept, because the creation time is compared with it below.
        if (!fresh && at_ms < place->second) place->second = at_ms;
    }));
    if (earliest_edit_ms.empty()) return std::int64_t{0};
    const auto live = QV_TRY(live_categories(conn));
    std::int64_t counted = 0;
    for (const auto& [record, edit_ms] : earliest_edit_ms) {
        if (!live.contains(record.text())) continue;
        const auto meta = QV_TRY(store::meta::load(conn, DocType::category(), record));
        if (!meta || !meta->is_live()) continue;
        // Created at 1000 with the first waiting edit at 2000, the category is older than all that
        // waits, so its creation has left the outbox. If both fall at 1000, the slots decide: one
        // stamp that no longer waits is proof enough.
        bool known_to_account = meta->created < edit_ms;
        for (const auto& slot : meta->slots) {
            if (known_to_account) break;
            if (slot && !QV_TRY(store::outbox::waits(conn, slot->stamp))) known_to_account = true;
        }
        if (known_to_account) ++counted;
    }
    return counted;
}

StatusResult<BackupStatus> status(quorvane_storage::Connection& conn, SessionCell& cell) {
    const auto probed = QV_TRY(store::cursor::probe(conn));
    // Has to come before the reads below, which would fail on tables that cannot be read instead
    // of giving a status.
    if (probed.is<store::cursor::Probe::Unreadable>()) return damaged_status(conn);

    const Session session = cell.get();
    const auto binding = QV_TRY(load(conn));
    const bool synced_before = QV_TRY(history(conn)) == History::SyncedBefore;
    std::int64_t unbacked = QV_TRY(carried_deletions_waiting(conn));
    if (QV_TRY(quorvane_storage::sync_tables::core_present(conn)) == quorvane_storage::sync_tables::CORE_TABLES) {
        // Adds the waiting ops, the records that have no metadata yet and the kept ones to the
        // carried deletions.
        unbacked += static_cast<std::int64_t>(QV_TRY(store::outbox::len(conn)));
        unbacked += QV_TRY(without_meta(conn, DocType::note()));
        unbacked += QV_TRY(without_meta(conn, DocType::category()));
        unbacked += static_cast<std::int64_t>(QV_TRY(store::kept::count(conn)));
    } else {
        // Without the full set of core tables nothing tells synced records from new ones, so all
        // of them count.
        unbacked += QV_TRY(status_rows::count(conn, status_rows::RecordTable::Entry));
        unbacked += QV_TRY(status_rows::count(conn, status_rows::RecordTable::Category));
    }

    BackupStatus out;
    out.relay_behind = QV_TRY(relay_behind(conn));
    out.state = state_of(binding ? std::optional<AccountId>(binding->account) : std::nullopt, session, synced_before);
    out.notes = QV_TRY(count(conn));
    // A relay behind this device lacks edits of its that nothing here
    // lists any more (a relay put back from an old copy): any record may be
    // one of them, so every record counts as unbacked, as it does when the
    // sync tables cannot be read, and never "0 unbacked" beside "not fully
    // backed up".
    if (out.relay_behind) {
        const auto records = out.notes + QV_TRY(status_rows::count(conn, status_rows::RecordTable::Category));
        // The larger value and not the sum, as a record with a waiting op is already among the
        // records: 10 notes and 2 categories with 3 changes waiting give 12, with 20 waiting they
        // give 20.
        unbacked = std::max(unbacked, records);
    }
    out.unbacked_changes = unbacked;
    out.unbacked_category_edits = QV_TRY(unbacked_category_edits(conn));
    out.fully_backed_up = !out.relay_behind && unbacked == 0;
    out.ever_backed_up = synced_before || binding.has_value();
    // The mark is kept apart from the sync history, so this can be true after a start over while
    // ever_backed_up is false.
    out.shared_before = synced_before || QV_TRY(shared_before_mark(conn));
    take_binding(out, binding);
    return out;
}

}  // namespace quorvane_sync::backup::status
