/*
 * Builds the sync status JSON for the page and answers related questions from the same sources.
 * status_of gathers the notebook's standing, its sync row, the backup status, the join stash, the
 * session and the account key, then derives receiving, counts and the gate from them. It fills the
 * whole dto first and overwrites the runtime facts under the runtime mutex last. The small helpers
 * turn a failed read into an empty or default fact, so one unreadable source does not cost the
 * page the whole status.
 */
#include "sync_client/hub/status.hpp"

#include "diag/log.hpp"
#include "offload/off_thread.hpp"
#include "quorvane_sync/backup.hpp"
#include "quorvane_sync/store.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync/join_stash.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/hub/status_read.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client {

using sync::lock_rank::Held;
using sync::lock_rank::Rank;
using Json = nlohmann::ordered_json;
namespace backup_status = quorvane_sync::backup::status;

namespace {

Json status_number_or_null(const std::optional<std::uint64_t>& value) { return value ? Json(*value) : Json(nullptr); }
Json status_text_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// What the sync row and the outbox tell. The defaults also stand for what could not be read: an
// unreadable outbox counts as 0, an unreadable row as no row.
struct StatusRowFacts {
    std::optional<quorvane_sync::store::cursor::CursorRow> row;
    std::uint64_t outbox = 0;
    bool joining = false;  // a join marked under way; false when unreadable
};

StatusRowFacts status_row_facts(state::NotebookState& notebook) {
    return notebook.with_reader([](quorvane_storage::Connection& conn) {
        Held reader(Rank::NotebookReader);
        StatusRowFacts facts;
        // load answers a result around an optional: row says the read worked, *row that there is a
        // row. Both failures leave facts.row empty.
        if (auto row = quorvane_sync::store::cursor::load(conn); row && *row) facts.row = std::move(**row);
        if (auto len = quorvane_sync::store::outbox::len(conn)) facts.outbox = *len;
        if (facts.row) {
            auto joining = quorvane_sync::store::cursor::joining(conn);
            facts.joining = joining && *joining;
        }
        return facts;
    });
}

// The page's dto, beside the values of it that the gate, the account check and the first backup's
// question decide by.
struct StatusBackupFacts {
    Json dto;
    backup_status::BackupState state = backup_status::BackupState::NeverBackedUp;
    bool bound = false;
    bool relay_behind = false;
    std::int64_t notes = 0;
};

// Empty when the status could not be read; status_of then shows backup as null and, unless an
// earlier gate applies, "statusUnreadable".
std::optional<StatusBackupFacts> status_backup_facts(state::NotebookState& notebook) {
    auto read = notebook.with_reader([&](quorvane_storage::Connection& conn) {
        Held reader(Rank::NotebookReader);
        return backup_status::status(conn, *notebook.session());
    });
    if (!read) return std::nullopt;
    const backup_status::BackupStatus& s = *read;
    // Can only lower fullyBackedUp: a backup that is complete by its counts still shows false
    // while a direct write is owed.
    const bool owed = notebook.direct_writes_owed();
    Json dto;
    dto["lastBackedUpMs"] = s.last_backed_up_ms ? Json(*s.last_backed_up_ms) : Json(nullptr);
    dto["state"] = backup_status::state_word(s.state);
    // Provider and masked email are shown only for a bound backup, so they stay null whenever
    // bound is false.
    dto["provider"] = s.bound_by ? status_text_or_null(s.provider) : Json(nullptr);
    dto["maskedEmail"] = s.bound_by ? status_text_or_null(s.masked_email) : Json(nullptr);
    dto["notes"] = s.notes;
    dto["unbackedChanges"] = s.unbacked_changes;
    dto["unbackedCategoryEdits"] = s.unbacked_category_edits;
    dto["fullyBackedUp"] = s.fully_backed_up && !owed;
    dto["everBackedUp"] = s.ever_backed_up;
    dto["bound"] = s.bound_by.has_value();
    dto["relayBehind"] = s.relay_behind;
    dto["sharedBefore"] = s.shared_before;
    return StatusBackupFacts{std::move(dto), s.state, s.bound_by.has_value(), s.relay_behind, s.notes};
}

// The facts shown when the notebook's standing is Damaged. status_of calls this with the runtime
// mutex held, so the notebook's locks taken here come after it.
Json damaged_facts(state::NotebookState& notebook, auth::AuthState& auth) {
    const quorvane_sync::backup::Session session = notebook.session()->get();
    auto binding = notebook.with_reader([](quorvane_storage::Connection& conn) {
        Held reader(Rank::NotebookReader);
        auto loaded = quorvane_sync::backup::load(conn);
        // A binding that could not be loaded and one that does not exist both come out empty, so
        // accountKnown is false for either.
        return loaded ? std::move(*loaded) : std::nullopt;
    });
    auto backup = status_backup_facts(notebook);
    const bool signed_in = session.state == quorvane_sync::backup::Session::State::SignedIn;
    Json dto;
    dto["canStartOver"] = signed_in;
    dto["sameAccount"] = binding && signed_in && session.account && session.account->text() == binding->account.text();
    dto["accountKnown"] = binding.has_value();
    // An unreadable backup status makes this false too: removal is offered only when the relay is
    // known not to be behind.
    dto["canRemove"] = backup && !backup->relay_behind;
    // True when the binding is not the present session's. With a binding to account A: signed out
    // gives true, signed in as B true, signed in as A false, and any other session state false.
    dto["canForget"] = binding && (session.state == quorvane_sync::backup::Session::State::SignedOut ||
                                   (signed_in && session.account && session.account->text() != binding->account.text()));
    dto["sessionEpoch"] = auth.session_epoch();
    dto["provider"] = binding ? Json(binding->provider) : Json(nullptr);
    dto["maskedEmail"] = binding ? status_text_or_null(binding->masked_email) : Json(nullptr);
    dto["lastBackedUpMs"] = binding && binding->last_backed_up_ms ? Json(*binding->last_backed_up_ms) : Json(nullptr);
    return dto;
}

// Null for a standing that refuses no row, which leaves "unreadable" null in the dto.
const char* status_unreadable_word(state::SyncStanding standing) {
    switch (standing) {
        case state::SyncStanding::RefusedNoteRow: return "note";
        case state::SyncStanding::RefusedCategoryRow: return "category";
        case state::SyncStanding::RefusedUnreadable: return "other";
        default: return nullptr;
    }
}

}  // namespace

std::optional<Json> backup_of(state::NotebookState& notebook) {
    auto facts = status_backup_facts(notebook);
    if (!facts) return std::nullopt;
    return std::move(facts->dto);
}

namespace {

// The first backup's question on a backup status already read.
std::pair<bool, std::int64_t> first_backup_owed_from(const std::optional<StatusBackupFacts>& facts, SyncState& sync,
                                                     const std::optional<AccountId>& account) {
    if (!account) return {false, 0};
    // A status that could not be read owes nothing, and neither does a notebook without notes.
    if (!facts || facts->state != backup_status::BackupState::NeverBackedUp || facts->notes == 0) return {false, 0};
    // Consent counts only for the account it was given for: consent under A leaves the question
    // open once B is signed in.
    if (sync.launch_memory().consented_account() == account->text()) return {false, 0};
    return {true, facts->notes};
}

}  // namespace

std::pair<bool, std::int64_t> first_backup_owed(state::NotebookState& notebook, SyncState& sync,
                                                auth::AuthState& auth) {
    auto account = account_id(auth);
    // Returns before the backup status is read, which is the costly part.
    if (!account) return {false, 0};
    return first_backup_owed_from(status_backup_facts(notebook), sync, account);
}

// Empty for three cases the caller cannot tell apart: no row, an unreadable row, or a row without
// a relay device.
std::optional<std::string> this_device(state::NotebookState& notebook) {
    auto facts = status_row_facts(notebook);
    return facts.row ? facts.row->relay_device : std::nullopt;
}

// Needs both the notebook's admission and the account key. The notebook is asked first, so the key
// is not looked up for a notebook that refuses the session.
bool syncs_here(const States& three, const AccountId& account) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    const bool admitted = notebook.with_reader([&](quorvane_storage::Connection& conn) {
        Held reader(Rank::NotebookReader);
        // Keeps only whether the guard admitted the session; the reason for a refusal is dropped.
        return static_cast<bool>(quorvane_sync::backup::guard(conn, *notebook.session()));
    });
    if (!admitted) return false;
    auto held = sync.keys().holds_account_key(auth, account);
    // A key that could not be read is logged and counts as not held. status_of keeps that failure
    // apart and shows it as keyUnreadable.
    if (!held) {
        diag::warn("sync", "account_key_could_not_be_read", {{"error", diag::Value::error(held.error().display())}});
        return false;
    }
    return *held;
}

namespace {

// The key question: true, false, or the keychain failed.
struct StatusKeyAnswer {
    // Empty both when there is no account to ask for and when the read failed; failed tells the
    // two apart.
    std::optional<bool> held;
    bool failed = false;
};

StatusKeyAnswer status_key_answer(SyncState& sync, auth::AuthState& auth, const std::optional<AccountId>& account) {
    StatusKeyAnswer answer;
    if (account) {
        auto held = sync.keys().holds_account_key(auth, *account);
        if (held)
            answer.held = *held;
        else
            answer.failed = true;
    }
    return answer;
}

// Whether the notebook's backup counts as the signed-in account's.
bool status_counts_as_this_account(const std::optional<StatusBackupFacts>& backup, std::optional<bool> key_held) {
    if (!backup) return false;
    // ThisAccount counts whatever the key says. NeverBackedUp counts only with the key known to be
    // held, so a failed key read gives false. SessionUnknown counts only while no account is
    // bound.
    switch (backup->state) {
        case backup_status::BackupState::ThisAccount: return true;
        case backup_status::BackupState::NeverBackedUp: return key_held.value_or(false);
        case backup_status::BackupState::SessionUnknown: return !backup->bound;
        default: return false;
    }
}

// The first thing that stands between the page and syncing, or "ready".
const char* status_gate(state::SyncStanding standing, auth::AuthState& auth, bool signed_in,
                        const std::optional<StatusBackupFacts>& backup) {
    // The first match wins, so the order is the rule. Signed out with an unreadable backup status
    // answers "signIn", not "statusUnreadable", because the session is asked first.
    if (standing == state::SyncStanding::Damaged) return "damaged";
    if (auth.session_read() == auth::SessionRead::Unreadable) return "sessionUnreadable";
    if (!signed_in) return "signIn";
    // The checks below dereference backup, so this one has to stay above them.
    if (!backup) return "statusUnreadable";
    if (backup->state == backup_status::BackupState::Unproven) return "needsStartOver";
    // Another account's backup blocks only while there are notes: with 0 notes no later check
    // matches that state either, and the gate is "ready".
    if (backup->state == backup_status::BackupState::OtherAccount && backup->notes != 0) return "otherAccount";
    if (backup->relay_behind && (backup->state == backup_status::BackupState::NeverBackedUp ||
                                 backup->state == backup_status::BackupState::ThisAccount))
        return "relayBehind";
    // Reached with a stored session, when the backup status itself sees the session as signed out
    // or unknown. An unbound backup in these states goes on to "ready".
    if ((backup->state == backup_status::BackupState::SignedOut ||
         backup->state == backup_status::BackupState::SessionUnknown) &&
        backup->bound)
        return "signIn";
    return "ready";
}

}  // namespace

// Reads everything but the runtime facts before taking the runtime mutex, and reuses one backup
// read for the dto, the gate and the first backup's question.
Json status_of(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth) {
    const state::SyncStanding standing = notebook.sync_standing();
    StatusRowFacts facts = status_row_facts(notebook);
    // A row alone is not enough: a damaged or refused standing makes this false, and with it
    // receiving, needsConnect and keyUnreadable. enrolled looks at the row only.
    const bool installed = facts.row && standing == state::SyncStanding::Readable;
    const bool enrolled = facts.row && facts.row->relay_device;
    const bool signed_in = auth.stored().has_value();
    const auto binding = auth.binding_facts();
    auto backup = status_backup_facts(notebook);
    // A join not folded yet: this device's own notes wait in the stash and
    // the notebook holds only part of what it will, whatever the counts say.
    // (A move's door reads the stash itself, rows and all.)
    const bool stash_waits = sync::join_stash::JoinStash::beside(notebook.path()).is_pending();
    // A device whose join has not read the account to its end is still
    // receiving it, from the first read after a restart on: a device
    // registered with the relay that never read its log to a cursor (a first
    // adoption under way, or stopped and waiting for the next pass), a join
    // whose stash is not folded yet, or one marked under way in the sync
    // state (a join read page by page, stopped after some of them).
    const bool receiving =
        installed && (facts.joining || stash_waits || (enrolled && facts.row->cursor.empty()));
    // receiving requires installed; the stash is named again so that a waiting one lowers
    // fullyBackedUp when installed is false too.
    if (backup && (receiving || stash_waits)) backup->dto["fullyBackedUp"] = false;
    const auto account = account_id(auth);

    const StatusKeyAnswer key = status_key_answer(sync, auth, account);
    const std::optional<bool> key_held = key.held;
    const bool key_failed = key.failed;
    const bool counts = status_counts_as_this_account(backup, key_held);
    const char* gate = status_gate(standing, auth, signed_in, backup);
    const bool ready = std::string_view(gate) == "ready";
    // An empty key_held does not equal false, so a failed key read never asks to connect.
    // NeverBackedUp without the key has counts false already, which leaves ThisAccount and an
    // unbound SessionUnknown to make this true.
    const bool needs_connect = ready && installed && counts && key_held == false;
    // Spells the states out instead of using counts: after a failed key read key_held is empty, so
    // counts is false for NeverBackedUp and that case would be missed.
    const bool key_unreadable =
        ready && installed && key_failed && backup &&
        (backup->state == backup_status::BackupState::ThisAccount || backup->state == backup_status::BackupState::NeverBackedUp ||
         (backup->state == backup_status::BackupState::SessionUnknown && !backup->bound));

    Json dto;
    // The backup status read once above answers the first backup's question
    // too: it is the notebook's costliest read.
    const auto [owed, notes] = first_backup_owed_from(backup, sync, account);
    dto["firstBackupNotes"] = owed ? Json(notes) : Json(nullptr);
    dto["codeNotSaved"] = account && sync::candidate::code_unsaved(notebook.path(), account->text());
    dto["backup"] = backup ? backup->dto : Json(nullptr);
    dto["installed"] = installed;
    dto["enrolled"] = enrolled;
    // Here and below, several keys get a placeholder that is overwritten under the runtime mutex.
    // An ordered_json keeps the place of a key when it is assigned again, so these lines fix the
    // order of the output.
    dto["paused"] = false;
    dto["consented"] = false;
    dto["signedIn"] = signed_in;
    dto["gate"] = gate;
    dto["damaged"] = nullptr;
    dto["unreadable"] = nullptr;
    dto["deviceId"] = facts.row ? Json(facts.row->device.text()) : Json(nullptr);
    // Capped before the narrowing: an outbox of 5,000,000,000 shows as 4294967295, where a plain
    // cast would wrap to 705032704.
    dto["outboxPending"] = static_cast<std::uint32_t>(std::min<std::uint64_t>(facts.outbox, UINT32_MAX));
    dto["lastSyncedMs"] = nullptr;
    dto["health"] = "idle";
    dto["detail"] = nullptr;
    dto["deviceLimit"] = nullptr;
    dto["tooLargeLimit"] = nullptr;
    dto["needsConnect"] = needs_connect;
    dto["keyUnreadable"] = key_unreadable;
    dto["countsAsThisAccount"] = counts;
    dto["devicePubkeyHex"] = binding ? Json(binding->first) : Json(nullptr);
    dto["hardwareBacked"] = binding && binding->second;
    dto["supported"] = true;

    // The last facts under the runtime mutex: it is taken before the
    // notebook's locks, which the damaged facts read.
    auto neighbours = sync.neighbours();
    sync.with_runtime([&](const Runtime& runtime) {
        dto["paused"] = is_paused(notebook);
        dto["consented"] = neighbours->has_consent(notebook.path());
        // Done only for a damaged notebook, since it loads the binding and reads the backup status
        // a second time.
        if (standing == state::SyncStanding::Damaged) dto["damaged"] = damaged_facts(notebook, auth);
        if (const char* word = status_unreadable_word(standing)) dto["unreadable"] = word;
        dto["lastSyncedMs"] = status_number_or_null(runtime.last_synced_ms);
        dto["tooLargeLimit"] = status_number_or_null(runtime.too_large);
        // Receiving replaces only an empty or ok health. Any other word the runtime holds stays
        // visible while the account is still being read.
        const bool quiet = runtime.health.empty() || runtime.health == health::kOk;
        dto["health"] = receiving && quiet ? std::string(health::kReceiving)
                        : runtime.health.empty() ? std::string("idle")
                                                 : runtime.health;
        dto["detail"] = status_text_or_null(runtime.detail);
        dto["deviceLimit"] = runtime.limit ? Json(*runtime.limit) : Json(nullptr);
    });
    return dto;
}

// Wraps a fresh status in the answer for the device limit. The outer deviceLimit is the caller's
// number, while the one inside status comes from the runtime, so the two can differ.
Json at_the_limit(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth,
                  std::optional<std::uint32_t> limit) {
    Json dto;
    dto["status"] = status_of(notebook, sync, auth);
    dto["outcome"] = "deviceLimit";
    dto["recoveryCode"] = nullptr;
    dto["detail"] = nullptr;
    dto["failure"] = nullptr;
    dto["changed"] = true;
    dto["deviceLimit"] = limit ? Json(*limit) : Json(nullptr);
    return dto;
}

namespace {

dispatch::Answer sync_status_command(dispatch::Invocation& call) {
    // The lambda borrows call by reference, which holds because the result is taken here, before
    // the command returns.
    auto answer = QV_TRY(offload::off_thread([&]() -> BridgeResult<Json> {
        auto three = states(call.states());
        // Without the three states there is nothing to read, so the command answers an error
        // instead of a status.
        if (!three) return quorvane_support::fail(BridgeError::panicked());
        auto status = status_of(*three->notebook, *three->sync, *three->auth);
        // A healthy read settles what the automatic merge back kept.
        moves::status_read_with(*three->auth, *three->sync, *three->notebook, status);
        return status;
    }));
    return dispatch::Answer::value(std::move(answer));
}

}  // namespace

quorvane_support::Result<void, std::string> register_status_command(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("sync_status", sync_status_command);
}

}  // namespace quorvane::sync_client
