// How a pairing ends, as the one outcome word the front end receives.
//
// Pairing failures reach the page as BridgeError of kind "pairing" with the
// word as the whole message; a relay refusal at the device limit keeps the
// limit (PairingAtLimit), and the device lock answers its own kind. The
// conversions here turn the relay's, the pairing protocol's and a sync
// drive's errors into those forms; nothing else picks a pairing word.
#pragma once

#include <string_view>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/pairing.hpp>
#include <quorvane_sync/relay.hpp>

#include "error/bridge_error.hpp"
#include "error/conversions.hpp"

namespace quorvane::sync_client {

// The fifteen outcome words, one value each (error/conversions.hpp keeps the
// enumeration, so the command layer converts it without this module).
using PairFailure = error::PairFailure;

// The word a value stands for: "expired", "mismatch", ...
std::string_view pair_word(PairFailure failure) noexcept;
// Always kind "pairing" with the word.
error::BridgeError to_bridge(PairFailure failure);

// A relay error met while pairing: DeviceLimit keeps its limit; the session
// and rate answers have words of their own; anything the relay answers that
// pairing does not expect is "mismatch".
error::BridgeError relay_err(const quorvane_sync::relay::RelayError& error);

// A pairing protocol error: its relay error as relay_err, an expired session
// "expired", an unconfirmed joiner "notConfirmedYet", a keyset that kept
// changing "couldNotFinish", every failed check "mismatch".
error::BridgeError pair_err(const quorvane_sync::pairing::PairError& error);

// A backup that refuses this account: another account's backup
// "notThisAccountsBackup", nobody signed in "signedOut", any other refusal
// "notSetUpForBackup".
PairFailure of_refusal(quorvane_sync::backup::BackupRefusal refusal) noexcept;

// A sync drive's error. Unlike relay_err, a device limit met inside a drive
// is "mismatch": the drive is not where pairing asks for room.
PairFailure of_drive(const quorvane_sync::relay::DriveError& error) noexcept;

// What "pair_begin" and "pair_authorize_session" answer for the error their
// work returned: pairing and lock answers pass unchanged, an unreachable
// service or a session that could not be renewed is "unreachable", nobody to
// sign requests for is "signedOut", a relay that closed sync "syncClosed",
// and anything else "couldNotFinish", so
// those two commands answer nothing but pairing words.
error::BridgeError rewrite_for_pairing(error::BridgeError error);

}  // namespace quorvane::sync_client
