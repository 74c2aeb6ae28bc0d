// Enrolment into the account keyset: which key this device holds opens the
// account's keyset, minting the account's first keyset when the relay holds
// none, and keeping the resulting keys in this device's keychain slots.
//
//   Enrol enrol{relay, auth.keychain(), account, device};
//   FirstDevice first{mint_hook, refetch};
//   auto got = enrol_with(enrol, first);
//   if (!got) ...;              // a DriveFailure: health word and error
//   else if (!*got) ...;        // no key this device holds opens the keyset
//   else use((*got)->account_key, (*got)->code);
//
// Keys before relay changes: a newly minted device key is in the keychain
// (this device's slot, or the kept minting keys while another key is held)
// before the relay can hold a wrap for it, and the account key is stored
// only after the relay accepted the keyset or a refetch proved it landed.
// A crash between the put and the stores therefore leaves a minting key that
// the next open_existing finds and tries. "No key opens" is an answer, never
// an error: a keychain read refusal, a keyset that does not decode or a
// failed random source is a failure, and none of them ever mints.
//
// Every operation blocks on the keychain and the relay, takes no lock of its
// own (the slot operations serialise themselves) and runs off the interface
// thread; the turn-on calls it with the drive gate held.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include <quorvane_sync/sync.hpp>

#include "auth/secret_store.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "sync_client/hub/health.hpp"

namespace quorvane::sync_client {

using quorvane_sync::AccountId;
using quorvane_sync::AccountKey;
using quorvane_sync::DeviceId;
using quorvane_sync::DeviceKey;
using quorvane_sync::crypto::recovery::RecoveryCode;

// One enrolment's borrowed parts; it owns nothing.
struct Enrol {
    const quorvane_sync::relay::SyncRelay& relay;
    auth::SecretStore& keychain;
    AccountId account;
    DeviceId device;
};

// The account key now held and, only when this enrolment created the
// account and its own recovery code opens the keyset that landed, that code.
// Both wipe themselves when they go; the code is formatted only where it is
// handed to the person.
struct Enrolled {
    AccountKey account_key;
    std::optional<RecoveryCode> code;
};

// None: no key this device holds opens the account's keyset.
using Opened = std::optional<Enrolled>;

template <class T>
using EnrolResult = quorvane_support::Result<T, DriveFailure>;
template <class T>
using EnrolStepResult = quorvane_support::Result<T, error::BridgeError>;

// What the caller of a first-device mint passes in.
struct FirstDevice {
    // Called once, after this device's key slot was read and before any key
    // is minted; its failure ends the enrolment. May be empty.
    std::function<EnrolResult<void>()> mint;
    // Fetches the keyset again over a fresh relay client: the sealed keyset,
    // none, or a relay error.
    std::function<quorvane_sync::relay::RelayResult<std::optional<quorvane_sync::relay::SealedKeyset>>()> refetch;
    // Raised when the relay refused this device's new keyset and the freshly
    // minted key was put back.
    bool refused = false;
};

// Fetches the keyset and opens it, or mints the first one when the relay
// holds none.
EnrolResult<Opened> enrol_with(const Enrol& enrol, FirstDevice& first);

// Opens a fetched keyset with a key this device holds: its own device key,
// else a kept minting key, else the key of the identity it retired, else the
// older one-account key. Never answers a recovery code.
EnrolStepResult<Opened> open_existing(const Enrol& enrol, std::span<const std::uint8_t> sealed);

// Creates the account's first keyset (an account move's mint calls it
// directly).
EnrolResult<Opened> mint_first_device(const Enrol& enrol, FirstDevice& first);

// Enrols with the person's recovery code; a code that does not open the
// keyset, or no keyset at all, is none. Never answers a code.
EnrolStepResult<Opened> recover(const Enrol& enrol, const RecoveryCode& code);

// Enrols with the account key an authorizing device handed over (already
// checked by pairing). A failure to publish this device's wrap answers as
// pairing does (kind "pairing", a device limit with its limit).
EnrolStepResult<void> adopt_paired(const Enrol& enrol, const AccountKey& account_key);

}  // namespace quorvane::sync_client
