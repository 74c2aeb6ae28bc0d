#include "sync_client/drive/cycle.hpp"

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/store.hpp>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "state/notebook_state.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync_client/drive/compaction.hpp"
#include "sync_client/drive/paced_relay.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/hub/neighbours.hpp"
#include "sync_client/relay/relay_http.hpp"

namespace quorvane::sync_client {

using quorvane_support::fail;
using quorvane_sync::relay::DriveError;
using quorvane_sync::relay::SyncOutcome;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;

namespace {

// How long before its token expires the client of a pass renews it.
constexpr std::int64_t kPassMarginMs = 300'000;

// Whether this device's clock stands further ahead of the relay's than
// another device's may stand ahead of this one before it is capped: edits
// stamped by it would win over what others write after them. The Date
// header's whole seconds can make a clock in step read up to a second
// ahead.
bool clock_far_ahead_of(const relay::RelayHttp& client) {
    const auto relay_now = client.relay_now();
    const auto here = dto::host_now();
    if (!relay_now || !here) return false;
    return *here - *relay_now > std::chrono::milliseconds(quorvane_sync::kRemoteAheadCapMs) + std::chrono::seconds(1);
}

// The settings hook's call, a panic in it caught and logged with `when`.
template <class Call>
void tell_settings_hook(SyncState& sync, diag::Word when, Call&& call) {
    auto hook = sync.hooks().settings_hook();
    if (!hook) return;
    try {
        call(*hook);
    } catch (...) {
        diag::warn("sync", "settings_sync_panicked", {{"when", diag::Value::word(when)}});
    }
}

// The sync state row's relay device; none when the row is missing or
// cannot be read.
std::optional<std::string> cycle_relay_device(quorvane_storage::Connection& conn) {
    auto row = quorvane_sync::store::cursor::load(conn);
    if (!row || !*row) return std::nullopt;
    return (*row)->relay_device;
}

std::optional<quorvane_sync::store::cursor::CursorRow> cycle_sync_row(state::NotebookState& notebook) {
    auto row = notebook.with_reader([](quorvane_storage::Connection& conn) {
        Held reader(Rank::NotebookReader);
        return quorvane_sync::store::cursor::load(conn);
    });
    if (!row || !*row) return std::nullopt;
    return std::move(**row);
}

// A pending join stash folded before the pass takes the writer (see
// join_path::fold_pending); false when none waits.
quorvane_support::Result<bool, DriveFailure> fold_waiting_stash(state::NotebookState& notebook,
                                                               const quorvane_sync::relay::SyncRelay& relay,
                                                               const AccountKey& key, const std::string& label,
                                                               quorvane_storage::domain::Timestamp now) {
    const bool engine = notebook.with_engine_slot([](sync::EngineSlot& slot, quorvane_storage::Connection&) {
        Held writer(Rank::NotebookWriter);
        return slot.has_value();
    });
    if (!engine) return fail(not_driven(BridgeError::sync(kNotEnabled)));
    quorvane_sync::relay::PassOptions options;
    options.label = label;
    auto folded = join_path::fold_pending(sync::join_stash::JoinStash::beside(notebook.path()),
                                          join_path::lend_writer(notebook), join_path::lend_reader(notebook),
                                          {options, relay, key, {}}, now);
    if (!folded) return fail(std::move(folded).error());
    return *folded;
}

// The library's pass: registration when the relay does not know this
// device yet, then one pass.
quorvane_sync::relay::DriveResult<SyncOutcome> registered_pass(quorvane_sync::engine::Engine& engine,
                                                               quorvane_storage::Connection& conn,
                                                               const quorvane_sync::relay::SyncRelay& relay,
                                                               const AccountKey& key, const std::string& label,
                                                               quorvane_storage::domain::Timestamp now) {
    auto device = quorvane_sync::relay::register_this_device_at(engine, conn, relay, key, label, now);
    if (!device) return fail(std::move(device).error());
    quorvane_sync::relay::PassOptions options;
    options.label = label;
    options.batch = 256;
    options.page = 512;
    return quorvane_sync::relay::sync_once(engine, conn, relay, key, *device, now, options);
}

}  // namespace

PassOutcome outcome_of(const SyncOutcome& outcome) {
    PassOutcome out;
    const bool full = outcome.over_quota || outcome.note.kind == quorvane_sync::relay::PassNote::Kind::OverQuota;
    if (full)
        out.health = health::kQuotaExceeded;
    else if (outcome.push_refused)
        out.health = classify(DriveError(*outcome.push_refused)).health;
    else if (outcome.note.kind == quorvane_sync::relay::PassNote::Kind::ClockAhead)
        out.health = health::kClockSkew;
    out.storage_full = full;
    out.again = outcome.more;
    out.caught_up = !outcome.more;
    out.read_on = outcome.advanced && outcome.pulled > 0;
    out.unpushed = outcome.waiting;
    out.push_refused = outcome.push_refused.has_value();
    out.adopted = outcome.adopted.has_value();
    out.applied = outcome.applied && (outcome.applied->applied > 0 || !outcome.applied->copies.empty());
    if (outcome.applied) {
        for (const auto& note : outcome.applied->notes) out.notes_written.push_back(note.uuid());
        for (const auto& copy : outcome.applied->copies) out.notes_written.push_back(copy.uuid());
        out.notes_only = outcome.applied->records == outcome.applied->notes.size() && outcome.applied->forgotten == 0;
    }
    return out;
}

// --- admission

bool drive_admitted(const States& three) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto row = cycle_sync_row(notebook);
    if (!row) return false;
    if (row->relay_device) return true;
    auto account = account_id(auth);
    if (!account) return false;
    auto candidate = sync.neighbours()->candidate_device(notebook.path(), account->text());
    return candidate && *candidate == row->device.text();
}

bool nothing_to_drive(const States& three) {
    auth::AuthState& auth = *three.auth;
    state::NotebookState& notebook = *three.notebook;
    if (!auth.stored()) return true;
    const bool engine = notebook.with_engine_slot([](sync::EngineSlot& slot, quorvane_storage::Connection&) {
        Held writer(Rank::NotebookWriter);
        return static_cast<bool>(slot);
    });
    if (!engine) return true;
    if (!drive_admitted(three)) return true;
    return is_paused(notebook);
}

bool driving(const States& three) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    if (!auth.stored()) return false;
    const bool engine = notebook.with_engine_slot([](sync::EngineSlot& slot, quorvane_storage::Connection&) {
        Held writer(Rank::NotebookWriter);
        return static_cast<bool>(slot);
    });
    if (!engine) return false;
    auto row = cycle_sync_row(notebook);
    if (!row || !row->relay_device) return false;
    return sync.neighbours()->has_consent(notebook.path()) && !is_paused(notebook);
}

quorvane_support::Result<std::pair<AccountId, AccountKey>, DriveFailure> drive_preflight(const States& three) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto account = account_id(auth);
    if (!account) return fail(not_driven(BridgeError::sync(kNotJoined)));
    auto key = sync.keys().account_key_of(auth, *account);
    if (!key) return fail(not_driven(key.error()));
    if (!*key) return fail(not_driven(BridgeError::sync(kNotJoined)));
    const bool engine = notebook.with_engine_slot([](sync::EngineSlot& slot, quorvane_storage::Connection&) {
        Held writer(Rank::NotebookWriter);
        return static_cast<bool>(slot);
    });
    if (!engine) return fail(not_driven(BridgeError::sync(kNotEnabled)));
    if (!sync.neighbours()->has_consent(notebook.path())) return fail(not_driven(BridgeError::sync(kNoConsent)));
    if (is_paused(notebook)) return fail(not_driven(BridgeError::sync(kPaused)));
    return std::pair<AccountId, AccountKey>(std::move(*account), std::move(**key));
}

// --- running a pass

CycleResult cycle(SyncState& sync, state::NotebookState& notebook, const quorvane_sync::relay::SyncRelay& relay,
                  const AccountId& account, const AccountKey& key, const std::string& label,
                  quorvane_storage::domain::Timestamp now) {
    auto gate = sync.hold_drive_gate();
    // Writes made without an engine are healed first; the heal holds the
    // notebook's locks itself, inside the gate.
    sync::direct_writes::heal_at_door(notebook);
    sync.drive_memory().count_cycle_begun();
    tell_settings_hook(sync, "before the cycle", [](SettingsCycleHook& hook) { hook.before_cycle(); });
    // A merge's import a crash left between its slices goes in before
    // anything is pulled or pushed.
    if (auto finished = notebook.finish_merge_import(); !finished) {
        tell_settings_hook(sync, "after a failed cycle", [](SettingsCycleHook& hook) { hook.cycle_failed(); });
        return fail(classify(DriveError(std::move(finished).error())));
    }

    // The join hold, when a stash waits, lives until the engine slot is
    // released.
    std::unique_ptr<state::JoinHold> join;
    if (sync.neighbours()->join_stash_waits(notebook.path())) {
        auto held = join_path::hold_if_waiting(notebook);
        if (held && *held) join = std::make_unique<state::JoinHold>(std::move(**held));
        if (!held) {
            tell_settings_hook(sync, "after a failed cycle", [](SettingsCycleHook& hook) { hook.cycle_failed(); });
            return fail(not_driven(BridgeError::busy(kLeavingOrEmptied)));
        }
    }

    bool folded = false;
    if (join) {
        auto pending = fold_waiting_stash(notebook, relay, key, label, now);
        if (!pending) {
            join.reset();
            tell_settings_hook(sync, "after a failed cycle", [](SettingsCycleHook& hook) { hook.cycle_failed(); });
            return fail(std::move(pending).error());
        }
        folded = *pending;
        if (folded) join.reset();
    }

    bool device_changed = false;
    CycleResult result = notebook.with_engine_slot(
        [&](sync::EngineSlot& slot, quorvane_storage::Connection& conn) -> CycleResult {
            Held writer(Rank::NotebookWriter);
            quorvane_sync::engine::Engine* engine = slot ? &*slot : nullptr;
            if (!engine) return fail(not_driven(BridgeError::sync(kNotEnabled)));
            if (join) {
                quorvane_sync::relay::PassOptions options;
                options.label = label;
                auto copied = join_path::copy_under_slot(notebook.path(), slot, conn, {options, relay, key, {}}, now);
                join.reset();
                if (!copied) return fail(local(copied.error()));
            }
            const std::optional<std::string> before = cycle_relay_device(conn);
            // Every relay call of the pass gives the writer back while it is
            // on the wire, the pull's as much as each push's: a note saved
            // meanwhile waits for no answer of the relay, however slow. An
            // op it queues goes out in a later batch, and a page read
            // meanwhile is applied without moving the cursor past it.
            // Its pushes keep to the wait the relay asked for, whoever
            // drives the pass.
            const PacedRelay paced(relay, sync.push_pace());
            const quorvane_sync::backup::LendingRelay lending(paced, *engine, conn);
            auto ran = registered_pass(*engine, conn, lending, key, label, now);
            if (ran) {
                if (ran->waiting == 0) sync.push_pace().drained();
                return outcome_of(*ran);
            }
            if (const auto* local_error = ran.error().get_if<DriveError::Local>();
                !local_error || !local_error->error.is<quorvane_sync::SyncError::NotBackupAccount>()) {
                device_changed = cycle_relay_device(conn) != before;
            }
            return fail(classify(ran.error()));
        });
    join.reset();

    if (!result) {
        tell_settings_hook(sync, "after a failed cycle", [](SettingsCycleHook& hook) { hook.cycle_failed(); });
        if (device_changed || folded) sync.hooks().announce_notebook_changed();
        return result;
    }
    const bool finished = !result->again;
    tell_settings_hook(sync, "after the cycle",
              [&](SettingsCycleHook& hook) { hook.after_cycle(notebook, finished, account.text()); });
    sync.hooks().announce_notes_written(notebook, result->notes_written);
    if (folded || result->adopted) {
        sync.hooks().announce_notebook_changed();
    } else if (result->applied) {
        // The windows read again only the notes the pulled pages wrote, when
        // they wrote nothing else.
        sync.hooks().announce_notebook_changed(
            result->notes_only ? AppHooks::ChangedNotes(result->notes_written) : std::nullopt);
    }
    // A folded join seeded the account from this notebook or bootstrapped
    // the notebook from it: the snapshot is best taken now.
    compaction::after_seed_or_bootstrap(sync, notebook, relay, key, folded);
    return result;
}

CheckedCycle checked_cycle(const States& three, const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    const std::uint64_t epoch = auth.session_epoch();
    auto admitted = drive_preflight(three);
    if (!admitted) return CheckedCycle{fail(std::move(admitted).error()), std::nullopt};
    auto made = relay::client_with_margin(auth, api_base, kPassMarginMs);
    if (!made) return CheckedCycle{fail(client_failure(made.error())), std::nullopt};
    relay::RelayHttp client = std::move(*made).without_retries();
    Issued issued = client.issued();
    if (issued && issued->second != epoch) return CheckedCycle{fail(account_changed()), issued};
    const std::string label = sync.neighbours()->device_label();
    auto now = dto::host_now();
    if (!now) return CheckedCycle{fail(not_driven(now.error())), issued};
    auto result = cycle(sync, notebook, client, admitted->first, admitted->second, label, *now);
    if (result && result->health == health::kOk && clock_far_ahead_of(client)) result->health = health::kClockSkew;
    // The client may have renewed its token during the pass.
    if (auto held = client.issued()) issued = held;
    return CheckedCycle{std::move(result), std::move(issued)};
}

CycleResult drive_checked(const States& three, const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    CheckedCycle first = checked_cycle(three, api_base);
    if (!first.result && first.result.error().health == std::string_view(health::kCutOff) && first.issued) {
        // No renewal lets a device that was cut off in again: it learns of
        // the cut-off here as a renewal would have told it.
        auth.cut_off_if(first.issued->second);
        return std::move(first.result);
    }
    if (first.result || first.result.error().health != health::kUnauthorized || !first.issued)
        return std::move(first.result);
    const auto& [token, epoch] = *first.issued;
    auth::Renewal renewal = auth.renewal_after_unauthorized(token, true, epoch);
    if (std::holds_alternative<std::string>(renewal))
        return std::move(checked_cycle(three, api_base).result);
    if (std::holds_alternative<auth::SignedOut>(renewal)) {
        if (auth.session_epoch() != epoch && auth.stored()) return fail(account_changed());
        return std::move(first.result);
    }
    return fail(classify(DriveError(relay_error_for(std::get<auth::NotRenewed>(renewal)))));
}

}  // namespace quorvane::sync_client
