// The joining side's start and its confirmation of the digits.
#include <openssl/crypto.h>

#include <utility>

#include <quorvane_support/base64.hpp>
#include <quorvane_sync/pairing.hpp>

#include "auth/auth_state.hpp"
#include "auth/randomness.hpp"
#include "diag/log.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/turning_on/consent_command.hpp"
#include "sync_client/hub/neighbours.hpp"
#include "sync_client/hub/pair_failure.hpp"
#include "sync_client/pairing/pairing.hpp"
#include "sync_client/pairing/steps.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/relay/step_relay.hpp"
#include "sync_client/devices/retired.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client {

namespace {

using error::BridgeError;
using error::PairFailure;
using quorvane_support::fail;
using quorvane_sync::relay::PairMode;

// The QR payload in base64; the payload's bytes are wiped once encoded.
std::string payload_text(const quorvane_sync::pairing::Joining& joining) {
    // Without a payload the text is empty. The text returned is as secret as the bytes wiped
    // below, so the caller has to wipe it with wipe_payload.
    auto payload = joining.qr_payload();
    if (!payload) return {};
    auto bytes = payload->encode();
    std::string text;
    quorvane_support::base64::encode_into(bytes, text);
    // OPENSSL_cleanse is used because a plain memset on buffers that are not read again may be
    // optimized away. Both the encoded bytes and the payload they came from hold the secret.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    OPENSSL_cleanse(payload->bytes.data(), payload->bytes.size());
    return text;
}

}  // namespace

// Matches exactly, case included: "qr" gives Qr, while "QR" gives nothing.
std::optional<PairMode> pair_mode_of(std::string_view text) {
    if (text == "qr") return PairMode::Qr;
    if (text == "sas") return PairMode::Sas;
    return std::nullopt;
}

// Refuses on local grounds first, clears away older pairings, checks for room, and only then opens
// a session at the relay, so a refusal does not leave a new session behind.
PairingResult<PairSessionDto> pair_begin_joining(const States& three, const std::string& api_base, PairMode mode,
                                                 std::uint64_t attempt) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    const auto now = static_cast<std::int64_t>(now_ms());
    const auto account = account_id(auth);
    if (!account) return fail(to_bridge(PairFailure::SignedOut));
    if (consent::refuse_without_consent(notebook, sync, auth)) return fail(to_bridge(PairFailure::NeedsConsent));
    // A move waiting for this account in this sign-in skips the notebook's own refusal, as it does
    // in pair_accept; the two tests have to agree, or a pairing begun here would be refused at its
    // last step.
    if (!sync.moves().moving_for(account->text(), auth.session_epoch()))
        if (const auto refused = pairing_refusal(notebook)) return fail(to_bridge(*refused));

    // The cancel flag is not kept, as there is no prompt here to interrupt; the attempt number is
    // handed to store_pairing at the end instead.
    QV_TRY_VOID(admit_attempt(sync, attempt));
    auto pairing_client = QV_TRY(pair_client(auth, sync, api_base));
    auto plain = QV_TRY(relay::client_with_margin(auth, api_base, 0));

    drop_if_expired(sync, now);
    cancel_pairing_locked(sync, plain);

    // Best effort: a failure is only logged, because pair_accept files the retired id again and
    // stops there if that fails. The gate is held for this block alone and is free before the
    // relay is asked.
    if (!turn_on::installed_device(notebook)) {
        auto gate = sync.hold_drive_gate();
        if (auto filed = file_retired(auth, account->text()); !filed)
            diag::warn("sync", "retired_id_isnt_filed_yet", {{"error", diag::Value::error(filed.error().display())}});
    }
    if (full_for_a_joiner(auth, notebook, account->text(), plain, relay::HttpStepRelay(api_base)))
        return fail(BridgeError::pairing_at_limit(relay_device_limit(plain)));

    const std::string label = sync.neighbours()->device_label();
    auto entropy = QV_TRY(auth::os_entropy32());
    auto started = quorvane_sync::pairing::Joining::start(pairing_client, mode, *account, entropy.bytes(), label);
    if (!started) return fail(pair_err(started.error()));

    // The answer is filled while the started pairing is still whole; the store below moves it
    // away.
    PairSessionDto answer;
    answer.session_id = quorvane_sync::pairing::session_id_text(started->session().session_id);
    answer.mode = mode == PairMode::Qr ? "qr" : "sas";
    answer.label = label;
    answer.expires_at_ms = started->session().expires_at;
    if (mode == PairMode::Qr) answer.qr_payload = payload_text(*started);

    auto stored = store_pairing(auth, sync, api_base, attempt,
                                Pairing{JoiningPairing{std::move(*started), account->text()}});
    // The page will not get this answer, so the QR secret in it is wiped before the failure is
    // returned.
    if (!stored) {
        wipe_payload(answer);
        return fail(std::move(stored).error());
    }
    return answer;
}

// The slot lock is held across the relay request, so that the pairing cannot be replaced or
// dropped while its machine is in use. On success it stays in the slot for pair_accept.
PairingResult<PairProgressDto> pair_confirm(auth::AuthState& auth, SyncState& sync, const std::string& api_base) {
    auto client = QV_TRY(pair_client(auth, sync, api_base));
    PairingLock slot_lock = sync.pairing().lock_slot();
    auto& slot = sync.pairing().slot();
    auto* joining = slot ? std::get_if<JoiningPairing>(&slot->side) : nullptr;
    if (!joining) return fail(to_bridge(PairFailure::Cancelled));
    // The failure is passed on together with the slot, so the joining pointer must not be used
    // after this.
    if (auto confirmed = joining->machine.confirm(client, static_cast<std::int64_t>(now_ms())); !confirmed)
        return fail(pair_failed(slot, confirmed.error()));
    PairProgressDto progress;
    progress.phase = phase::kConfirmed;
    progress.expires_at_ms = joining->machine.session().expires_at;
    return progress;
}

}  // namespace quorvane::sync_client
