// Joining the account on this device with the person's recovery code: the
// code opens the account key through the keyset's recovery wrap, this
// device's own wrap is added, and the device lands as a joiner. A move that
// waits for this account's key takes the opened key instead of landing.
//
//   auto answer = recover_with(three, typed, api_base);
//
// Outcomes besides the refusals it passes through ("needsConsent", the
// enrolment refusals, "deviceLimit"): "typo" and "wrongCode" with a sentence
// for the person in `detail`, "moveKeyReady", "rejoined". The answer never
// carries a code: the typed one travels only as the argument and is wiped by
// its parsed form. While it runs the drive loop idles; the drive gate is
// held around the enrolment, released before the landing.
#pragma once

#include <string>
#include <string_view>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "sync_client/turning_on/sync_enable_dto.hpp"

namespace quorvane::sync_client {

struct States;

inline constexpr const char* kSignInToRecover = "sign in to recover this account";
inline constexpr const char* kCodeHasTypo = "That code has a typo \u2014 check what you typed and try again.";
inline constexpr const char* kNotACode = "That doesn't look like a recovery code: ";
inline constexpr const char* kCodeDoesNotOpen = "That code is spelled correctly, but it doesn't open this account.";

// The answer, or SyncGated "sign in to recover this account" with nobody
// signed in, Busy when a sign-out or emptying met it, and the relay's,
// keychain's or landing's error once the code was read.
quorvane_support::Result<SyncEnableDto, error::BridgeError> recover_with(const States& three, std::string_view typed,
                                                                         const std::string& api_base);

}  // namespace quorvane::sync_client
