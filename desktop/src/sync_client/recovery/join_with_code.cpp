/*
 * Brings this device into the account's sync with a typed recovery code. `recover_with` takes a
 * ticket, settles the refusals and parses the code, then tries to open the account under the drive
 * gate with the device `recovery_door` picked. An opened account key is kept through the ticket
 * and the code noted as saved. A move ends there, while an ordinary join goes on to check for
 * room, lift the pause and land. Outcomes with a word of their own come back in the answer, other
 * failures as errors.
 */
#include "sync_client/recovery/join_with_code.hpp"

#include <optional>
#include <utility>

#include <quorvane_sync/crypto.hpp>

#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync_client/turning_on/consent_command.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/turning_on/enrol.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/turning_on/landing.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/recovery/code_saved.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/devices/retired.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client {

namespace {

using error::BridgeError;
using quorvane_support::fail;
using quorvane_sync::crypto::recovery::RecoveryError;
namespace candidate = sync::candidate;

SyncEnableDto recovery_at_the_limit(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth,
                           std::optional<std::uint32_t> limit) {
    SyncEnableDto dto = answer_of(notebook, sync, auth, "deviceLimit");
    // Both callers get here after the account key was kept, so something has changed although the
    // device found no room.
    dto.changed = true;
    dto.device_limit = limit;
    return dto;
}

std::string recovery_typo_detail(const RecoveryError& error) {
    // Only a wrong check symbol is called a typo. Other parse errors carry the parser's own
    // message.
    if (error.kind == RecoveryError::Kind::CheckSymbol) return kCodeHasTypo;
    return kNotACode + error.message();
}

// The device this recovery enrols, and whether the account had no candidate
// before it (a candidate this recovery wrote goes again when it stops).
struct RecoveryDoor {
    DeviceId device;
    bool fresh = false;
};

quorvane_support::Result<RecoveryDoor, BridgeError> recovery_door(state::NotebookState& notebook, const AccountId& account,
                                                    const std::optional<MoveJoin>& move) {
    // A move brings its device id along as `move->key`. It is remembered with `fresh` false, so a
    // wrong code does not forget it again.
    if (move) {
        auto device = DeviceId::parse(move->key);
        if (!device) return fail(BridgeError::sync(turn_on::kKeptIdUnparsable));
        if (auto kept = candidate::remember(notebook.path(), account.text(), device->text()); !kept)
            return fail(std::move(kept).error());
        return RecoveryDoor{std::move(*device), false};
    }
    // Stale leftovers go before a device is chosen; if they cannot be dropped, the recovery stops
    // here with no candidate written.
    if (auto dropped = join_path::drop_stale(notebook); !dropped)
        return fail(BridgeError::sync(kStaleStashStays + dropped.error().message()));
    auto door = turn_on::door_device(notebook, account);
    if (!door) return fail(std::move(door).error());
    return RecoveryDoor{std::move(door->device), door->fresh};
}

std::uint32_t recovery_device_limit(const quorvane_sync::relay::SyncRelay& relay) {
    auto state = relay.state();
    return state ? state->device_limit : 0;
}

}  // namespace

quorvane_support::Result<SyncEnableDto, BridgeError> recover_with(const States& three, std::string_view typed,
                                                                  const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // Taken before the checks, so that it stands for the state they were made on. `still_good`
    // tests it again under the gate, because waiting for the gate takes time.
    const EntryTicket ticket = EntryTicket::take(notebook, auth);
    if (auto refused = consent::needs_consent_answer(notebook, sync, auth)) return std::move(*refused);
    const auto account = account_id(auth);
    if (!account) return fail(BridgeError::sync_gated(kSignInToRecover));
    const std::optional<MoveJoin> move = sync.moves().moving_for(account->text(), ticket.epoch);
    if (!move) {
        // Asked only without a move, so a move goes on where an ordinary join would be refused.
        if (const auto refused = turn_on::enrolment_refusal(notebook)) {
            SyncEnableDto dto = answer_of(notebook, sync, auth, std::string(*refused));
            if (*refused == "failed") dto.failure = health::kUnexpected;
            return dto;
        }
    }

    sync.clear_halt();
    UnderWay under_way(sync);
    auto code = quorvane_sync::crypto::recovery::RecoveryCode::parse(typed);
    // A code that does not parse is answered here, before a client is made or the gate is taken.
    if (!code) {
        SyncEnableDto dto = answer_of(notebook, sync, auth, "typo");
        dto.detail = recovery_typo_detail(code.error());
        return dto;
    }
    auto made = relay::client_with_margin(auth, api_base, 0);
    if (!made) return fail(std::move(made).error());
    const relay::RelayHttp& client = *made;

    // Carried out of the block because the gate is released at its end; the answers and the
    // landing below run without it.
    bool opened_account = false;
    {
        auto gate = sync.hold_drive_gate();
        QV_TRY_VOID(ticket.still_good(notebook, auth));
        QV_TRY_VOID(file_retired(auth, account->text()));
        const RecoveryDoor door = QV_TRY(recovery_door(notebook, *account, move));

        const Enrol enrol{client, auth.keychain(), *account, door.device};
        auto opened = recover(enrol, *code);
        // There are three outcomes: an error stops the door and is returned, a value carries the
        // account key, and an empty value means the code does not open this account.
        if (!opened) {
            turn_on::door_stopped(auth, notebook, *account, door.fresh);
            return fail(std::move(opened).error());
        }
        if (*opened) {
            candidate::no_code_owed(notebook.path(), account->text());
            QV_TRY_VOID(ticket.keep_key(sync, notebook, auth, *account, std::move((*opened)->account_key)));
            // Reached only when `keep_key` succeeded; otherwise `QV_TRY_VOID` has already returned
            // its error.
            opened_account = true;
        } else if (door.fresh) {
            // Only a candidate this attempt wrote is forgotten. An older one has `fresh` false and
            // stays.
            if (auto gone = candidate::forget(notebook.path(), account->text()); !gone)
                diag::warn("sync", "stopped_doors_marker_stays", {{"error", diag::Value::error(gone.error().display())}});
        }
    }
    if (!opened_account) {
        SyncEnableDto dto = answer_of(notebook, sync, auth, "wrongCode");
        dto.detail = kCodeDoesNotOpen;
        return dto;
    }

    if (!move) sync.hooks().settings_enrolled();
    // The code opened the account: the person has it.
    ::quorvane::sync_client::recovery::code_is_saved(notebook.path(), *account);
    if (move) {
        // The move gets its key and ends here, without the limit check and the landing.
        sync.moves().key_opened();
        return answer_of(notebook, sync, auth, "moveKeyReady");
    }

    // Checked before the pause is lifted, so an account without room leaves the notebook's pause
    // as it was.
    if (full_for_a_joiner(auth, notebook, account->text(), client, relay::HttpStepRelay(api_base)))
        return recovery_at_the_limit(notebook, sync, auth, recovery_device_limit(client));
    if (auto resumed = set_paused(notebook.path(), false); !resumed) return fail(std::move(resumed).error());
    auto landed = land_with(three, ticket, *account, api_base, std::nullopt);
    // Comes before the result is looked at, so it is armed after a failed landing as well.
    sync.drive_memory().arm_put_back();
    if (!landed) {
        // The limit can still be met here although the check above found room, for example when
        // another device registered in between.
        if (landed.error().limit) return recovery_at_the_limit(notebook, sync, auth, landed.error().limit);
        return fail(landed.error().error);
    }
    // The landing forgot the candidate once the device was registered; one
    // not registered yet keeps it, so the drive loop registers that engine.
    return answer_of(notebook, sync, auth, "rejoined");
}

}  // namespace quorvane::sync_client
