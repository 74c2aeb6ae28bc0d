// Turning sync on for the signed-in account, in one call: consent and the
// entry ticket first; then, under the drive gate, the enrolment into the
// account's keyset (minting it as the first device, opening it with a key
// this device holds, or stopping for a pairing or a full account); then the
// landing (installing the engine, registering, seeding or joining) and one
// checked pass; finally the answer with the status of that moment.
//
//   auto answer = enable_with(three, api_base);  // SyncEnableDto or Busy
//
// A turn-on survives being interrupted: on a notebook no relay registered,
// the device id it picks is the account's candidate before any account-side
// change, so a retry presents the same id; a minted account whose landing
// failed still hands the person its recovery code, and the account stays
// listed as owing its code until the person says it was saved.
//
// While it runs the drive loop idles (`flows_under_way`), and every way out
// lowers that count and nudges the loop. The drive gate is held around the
// enrolment and again around the landing, never across the first pass.
#pragma once

#include <string>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "sync_client/hub/states_fwd.hpp"
#include "sync_client/turning_on/sync_enable_dto.hpp"

namespace quorvane::sync_client {

inline constexpr const char* kStaleStashStays = "a stale join stash stays: ";

// The answer, or Busy "this device is signing out or being emptied" when
// the ticket no longer holds at the start, or a sign-out or emptying met the
// enrolment or the landing of an account that existed. Every other failure
// is an answer with a failure word.
quorvane_support::Result<SyncEnableDto, error::BridgeError> enable_with(const States& three,
                                                                        const std::string& api_base);

}  // namespace quorvane::sync_client
