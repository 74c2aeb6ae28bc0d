/*
 * Turns sync on for the signed-in account in two stages. Under the drive gate it picks a device id
 * and enrols it, ending in either a Stopped, which becomes the answer, or a TurnedOn. With the
 * gate released, enable_with then lifts the pause and lands the notebook. An EntryTicket taken at
 * the start ties both stages to the same notebook and session. A recovery code, once minted,
 * travels through every later step, because the answer is what hands it to the user.
 */
#include "sync_client/turning_on/enable.hpp"

#include <utility>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "auth/randomness.hpp"
#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync_client/turning_on/consent_command.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/devices/roster.hpp"
#include "sync_client/hub/direct_writes.hpp"
#include "sync_client/turning_on/enrol.hpp"
#include "sync_client/turning_on/finish.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/hub/keys_again.hpp"
#include "sync_client/turning_on/landing.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/devices/retired.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client {

namespace {

using error::BridgeError;
using quorvane_support::fail;
using turn_on::TurnOnStop;
namespace candidate = sync::candidate;

void warn_with(diag::Word event, const BridgeError& error) {
    diag::warn("sync", event, {{"error", diag::Value::error(error.display())}});
}

// What the enrolment stage ends in when it goes on to the landing.
struct TurnedOn {
    AccountId account;
    // Present only when this turn-on minted the keyset; enable_with tells a first device from a
    // rejoining one by it.
    std::optional<RecoveryCode> code;
    // Taken from the minting and handed on to the landing. It is empty unless this device's own
    // keyset landed.
    std::optional<state::JoinHold> hold;
    bool fresh = false;
};

// An end before the landing. With leaving set, enable_with returns the leaving error and ignores
// the stop; limit reaches the answer only for the outcome "deviceLimit".
struct Stopped {
    TurnOnStop stop;
    bool leaving = false;
    std::optional<std::uint32_t> limit;
};

using Stage = std::variant<Stopped, TurnedOn>;

Stopped halt(TurnOnStop stop, bool leaving = false, std::optional<std::uint32_t> limit = std::nullopt) {
    return Stopped{std::move(stop), leaving, limit};
}

// No failure becomes an empty detail, which enable_with reads as nothing to report and leaves the
// answer's failure unset.
Stopped word(std::string outcome, bool changed, std::optional<std::string> failure = std::nullopt) {
    return Stopped{TurnOnStop{std::move(outcome), failure.value_or(std::string()), changed}, false, std::nullopt};
}

Stopped local_stop(const BridgeError& error, bool changed) { return halt(turn_on::stopped(error, changed)); }

// The account's candidate as this turn-on may use it: one that names
// another device than the installed engine's does not count.
struct Prior {
    std::optional<candidate::Candidate> entry;
};

// Asks the relay for its state; when that fails the limit is given as 0.
std::uint32_t device_limit_of(const quorvane_sync::relay::SyncRelay& relay) {
    auto state = relay.state();
    return state ? state->device_limit : 0;
}

// What the enrolment stage works with once the door let it in.
struct AtTheGate {
    auth::AuthState& auth;
    SyncState& sync;
    state::NotebookState& notebook;
    const EntryTicket& ticket;
    const std::string& api_base;
    const AccountId& account;
    // A start-over of this account was taken: the turn-on changed something.
    bool changed = false;
};

// The device id this turn-on enrols under: the installed engine's, else the
// kept candidate's, else a new one.
struct DeviceChoice {
    std::optional<DeviceId> engine;
    // No device row yet: the candidate is written for this turn-on.
    bool fresh = false;
    Prior prior;
    DeviceId device;
};

// A refusal the notebook gives before anything is touched (leaving, an
// emptying, a failed state).
std::optional<Stopped> refused_at_the_door(state::NotebookState& notebook) {
    // Changed is false for these refusals, and only "failed" carries a health word as well.
    const auto refused = turn_on::enrolment_refusal(notebook);
    if (!refused) return std::nullopt;
    const std::string said(*refused);
    return word(said, false, said == "failed" ? std::optional<std::string>(health::kUnexpected) : std::nullopt);
}

// A stale join stash is dropped and a retired identity filed before the
// enrolment.
std::optional<Stopped> stale_stash_and_retired_id_cleared(const AtTheGate& at) {
    if (auto dropped = join_path::drop_stale(at.notebook); !dropped)
        return local_stop(BridgeError::sync(kStaleStashStays + dropped.error().message()), at.changed);
    if (auto filed = file_retired(at.auth, at.account.text()); !filed) return local_stop(filed.error(), at.changed);
    return std::nullopt;
}

quorvane_support::Result<DeviceChoice, Stopped> choose_device(const AtTheGate& at) {
    const std::optional<DeviceId> engine = turn_on::installed_device(at.notebook);
    const bool fresh = !this_device(at.notebook).has_value();
    Prior prior;
    // An unreadable candidate stops a device without a row, which depends on it for its id. A
    // device that has its row goes on as if there were no candidate.
    if (auto read = candidate::entry(at.notebook.path(), at.account.text()); read) {
        // With engine D1 installed, an entry naming D2 is passed over and D1 is used; with no
        // engine, D2 is taken up again.
        if (*read && (!engine || (*read)->device == engine->text())) prior.entry = **read;
    } else if (fresh) {
        return fail(local_stop(read.error(), at.changed));
    }

    std::optional<DeviceId> chosen = engine;
    if (!chosen && prior.entry) {
        // A kept id that does not parse stops the turn-on. Making a new id instead would drop the
        // one an earlier attempt may have enrolled.
        chosen = DeviceId::parse(prior.entry->device);
        if (!chosen) return fail(halt(turn_on::kept_id_unparsable(at.changed)));
    }
    if (!chosen) {
        auto id = auth::new_device_id();
        if (!id) return fail(local_stop(id.error(), at.changed));
        chosen = std::move(*id);
    }
    DeviceChoice choice{engine, fresh, std::move(prior), std::move(*chosen)};
    // Written before enrol_with runs, so a turn-on cut off midway finds the same device id on the
    // next try instead of enrolling a second one.
    if (fresh) {
        if (auto kept = candidate::remember(at.notebook.path(), at.account.text(), choice.device.text()); !kept)
            return fail(local_stop(kept.error(), at.changed));
        (void)quorvane_support::faults::point("turn_on.candidate_kept");
    }
    return choice;
}

// A turn-on refused before it kept anything forgets the candidate it wrote.
void forget_new(const AtTheGate& at, const DeviceChoice& choice) {
    turn_on::refused_clean_up(at.notebook, at.account, choice.prior.entry.has_value());
}

Stopped enrolment_failed(const AtTheGate& at, const DeviceChoice& choice, const DriveFailure& failure,
                         const FirstDevice& first, const turn_on::Minting& minting) {
    // Busy becomes the leaving error in enable_with, so it is neither logged nor shown as a failed
    // turn-on.
    if (failure.error.is(BridgeError::Variant::Busy)) {
        forget_new(at, choice);
        return halt(TurnOnStop{"failed", {}, at.changed}, true);
    }
    warn_with("turn_on_failed", failure.error);
    // Once minting has begun without a refusal, the keyset may have reached the relay, so the
    // candidate has to stay for the next try.
    if (first.refused || !minting.began) forget_new(at, choice);
    // Examples: no prior entry, no start-over and no minting gives false; minting that began and
    // was not refused gives true, even though the turn-on failed.
    const bool kept_something =
        choice.prior.entry.has_value() || at.changed || (minting.began && !first.refused);
    return halt(TurnOnStop{"failed", failure.health, kept_something}, false, failure.limit);
}

// No key this device holds opens the keyset: it joins by pairing. The
// candidate stays only while this device may still hold its key.
Stopped needs_join(const AtTheGate& at, const DeviceChoice& choice) {
    // A key that cannot be read counts as perhaps still held and keeps the candidate. Without a
    // prior entry the keychain is not asked and the candidate goes.
    bool keep = false;
    if (choice.prior.entry) {
        auto key = read_device_key(at.auth, at.account);
        keep = !key || key->has_value();
    }
    if (!keep)
        if (auto gone = candidate::forget(at.notebook.path(), at.account.text()); !gone)
            warn_with("refused_turn_ons_marker_stays", gone.error());
    return word("needsJoin", at.changed);
}

// The keyset opened: the candidate is kept, the recovery code's marks set,
// a joiner over the device limit stops with the account key kept, and the
// account is adopted while the ticket stands.
Stage keyset_opened(const AtTheGate& at, const relay::RelayHttp& client, const DeviceChoice& choice, bool minted,
                    turn_on::Minting& minting, Enrolled enrolled) {
    const std::string& account = at.account.text();
    if (choice.fresh) {
        // A joiner stops when the candidate cannot be kept. A creator goes on with a warning,
        // because a Stopped has no room for the recovery code and the user would not get it.
        if (auto kept = candidate::remember(at.notebook.path(), account, choice.device.text()); !kept) {
            if (!minted) return halt(turn_on::stopped_after_keyset_opened(kept.error()));
            warn_with("turn_on_id_not_kept", kept.error());
        }
    }
    if (minted || (choice.prior.entry && choice.prior.entry->code_owed)) {
        // The unsaved mark is set before the owed mark is cleared. If setting it fails, the owed
        // mark stays, so the code is not forgotten by both.
        if (auto listed = candidate::mark_code_unsaved(at.notebook.path(), account); !listed)
            warn_with("unsaved_code_mark_wasnt_kept", listed.error());
        else if (auto cleared = candidate::code_handed_back(at.notebook.path(), account); !cleared)
            warn_with("code_still_reads_as_owed", cleared.error());
    } else if (minting.began) {
        candidate::no_code_owed(at.notebook.path(), account);
    }
    // Neither the device that minted the keyset nor one with an engine installed is a new joiner,
    // so both skip the limit check.
    if (!minted && !choice.engine) {
        relay::HttpStepRelay steps(at.api_base);
        if (full_for_a_joiner(at.auth, at.notebook, account, client, steps)) {
            (void)at.ticket.keep_key(at.sync, at.notebook, at.auth, at.account, std::move(enrolled.account_key));
            return halt(TurnOnStop{"deviceLimit", {}, true}, false, device_limit_of(client));
        }
    }
    // A stale ticket skips only the adoption; the stage still ends in TurnedOn, and the landing
    // gets the same ticket.
    if (at.ticket.still_good(at.notebook, at.auth)) at.sync.keys().adopt_account(at.account, enrolled.account_key);
    return TurnedOn{at.account, std::move(enrolled.code), std::move(minting.hold), choice.fresh};
}

Stage enrol_under_the_gate(const States& three, const EntryTicket& ticket, const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // Read before the client is made. If the client was issued under another epoch, the session
    // changed in between and the turn-on fails before it chooses a device.
    const std::uint64_t epoch = auth.session_epoch();
    direct_writes::heal_at_door(notebook);

    const auto account = account_id(auth);
    if (!account) return word("signIn", false);
    if (auto refused = refused_at_the_door(notebook)) return *refused;

    // Reached only after the sign-in and door refusals, which therefore answer with changed as
    // false. From here on, a start-over of this same account makes every stop report a change.
    const AtTheGate at{auth, sync, notebook, ticket, api_base, *account, sync.launch_memory().take_started_over() == account->text()};
    if (auto stopped = stale_stash_and_retired_id_cleared(at)) return *stopped;

    auto made = relay::client_with_margin(auth, api_base, 0);
    if (!made) return halt(turn_on::client_failed(made.error(), at.changed));
    const relay::RelayHttp& client = *made;
    if (const auto issued = client.issued(); issued && issued->second != epoch)
        return word("failed", at.changed, health::kUnexpected);

    auto choice = choose_device(at);
    if (!choice) return std::move(choice).error();
    const DeviceId& device = choice->device;

    // The hooks below capture minting and the ticket by reference and run inside enrol_with. What
    // mint_hook leaves in minting is read afterwards, to clean up and to judge a failure.
    turn_on::Minting minting;
    FirstDevice first;
    first.mint = [&]() -> EnrolResult<void> {
        if (auto hooked = turn_on::mint_hook(auth, notebook, ticket, *account, device, minting); !hooked)
            return fail(local(hooked.error()));
        return {};
    };
    first.refetch = [&] { return turn_on::refetch(auth, api_base, ticket.epoch); };
    const Enrol enrol{client, auth.keychain(), *account, device};
    auto got = enrol_with(enrol, first);

    // The result has three outcomes: an error, an empty value when no held key opens the keyset,
    // and an Enrolled. A code in the last one means that this device created the keyset.
    const bool minted = got && *got && (*got)->code.has_value();
    if (minting.hold && !minted) {
        // Only a device whose own keyset landed lands as the creator.
        join_path::drop_own_stale(notebook);
        minting.hold.reset();
    }
    if (!got) return enrolment_failed(at, *choice, got.error(), first, minting);
    if (!*got) return needs_join(at, *choice);
    return keyset_opened(at, client, *choice, minted, minting, std::move(**got));
}

}  // namespace

quorvane_support::Result<SyncEnableDto, BridgeError> enable_with(const States& three, const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // Taken before the other checks, so a change of notebook or session at any later point shows
    // against it.
    const EntryTicket ticket = EntryTicket::take(notebook, auth);
    if (auto refused = consent::needs_consent_answer(notebook, sync, auth)) return std::move(*refused);
    if (auth.leaving()) return fail(leaving());
    // Comes after the refusals, so a turn-on that is refused for consent or for leaving does not
    // lift a halt.
    sync.clear_halt();
    // Lives to the end of the function and so spans the landing as well as the enrolment.
    UnderWay under_way(sync);

    std::optional<Stage> staged;
    {
        auto gate = sync.hold_drive_gate();
        // Waiting for the gate can take time, so the ticket is checked again once it is held. The
        // inner block then releases the gate before the landing starts.
        QV_TRY_VOID(ticket.still_good(notebook, auth));
        staged.emplace(enrol_under_the_gate(three, ticket, api_base));
    }
    Stage& stage = *staged;

    if (auto* stopped = std::get_if<Stopped>(&stage)) {
        if (stopped->leaving) return fail(leaving());
        SyncEnableDto dto = answer_of(notebook, sync, auth, stopped->stop.outcome);
        if (!stopped->stop.detail.empty()) dto.failure = stopped->stop.detail;
        dto.changed = stopped->stop.changed;
        if (stopped->stop.outcome == "deviceLimit") dto.device_limit = stopped->limit;
        return dto;
    }

    TurnedOn on = std::move(std::get<TurnedOn>(stage));
    const bool minted = on.code.has_value();
    // Called on the spot, so that a failed resume and a failed landing come out as one result. The
    // pause is lifted first, and if that fails the landing is not tried.
    const auto landed = [&]() -> quorvane_support::Result<void, DriveFailure> {
        if (on.fresh) sync.hooks().settings_enrolled();
        if (auto resumed = set_paused(notebook.path(), false); !resumed) return fail(local(resumed.error()));
        relay::HttpStepRelay(api_base).removing_left_rows(auth, [&](const quorvane_sync::relay::SyncRelay& relay) {
            taking_off_left_rows(auth, on.account.text(), notebook, relay);
        });
        return land_with(three, ticket, on.account, api_base, std::move(on.hold));
    }();
    // Armed whether or not the landing succeeded.
    sync.drive_memory().arm_put_back();

    if (landed) {
        SyncEnableDto dto = answer_of(notebook, sync, auth, minted ? "first" : "rejoined");
        dto.recovery_code = std::move(on.code);
        return dto;
    }
    const DriveFailure& failure = landed.error();
    // Busy is returned as a plain error only when no code was minted; an error has no place for
    // the code, so a creator gets an answer instead.
    if (!minted && failure.error.is(BridgeError::Variant::Busy)) return fail(failure.error);
    if (!minted && failure.limit) {
        SyncEnableDto dto = answer_of(notebook, sync, auth, "deviceLimit");
        dto.changed = true;
        dto.device_limit = failure.limit;
        return dto;
    }
    warn_with("turn_on_didnt_finish", failure.error);
    // A creator whose landing failed still gets "first" with its code, and the failure beside it.
    // A joiner in the same place gets "failed" and no code.
    SyncEnableDto dto = answer_of(notebook, sync, auth, minted ? "first" : "failed");
    dto.recovery_code = std::move(on.code);
    dto.failure = failure.health;
    dto.changed = true;
    return dto;
}

}  // namespace quorvane::sync_client
