// The steps both sides of a pairing share over the pairing in progress and
// the record of attempts (pairing_record.hpp): admitting an attempt, storing
// its pairing, the three cancels, the expiry, the poll and the refusal check.
//
// At most one pairing exists in the process, in the sync state's slot
// (pairing_slots.hpp). The front end numbers its attempts (a newer attempt
// has a higher number); the numbers settle races between a start still
// talking to the relay and a cancel or a newer start:
//
//   auto flag = admit_attempt(sync, attempt);             // "cancelled" when refused
//   auto client = pair_client(auth, sync);                // carries the flag
//   auto joining = Joining::start(*client, ...);          // the relay makes a session
//   store_pairing(sync, attempt, Pairing{...}, *client);  // or "cancelled", session deleted
//
// Lock order: the drive gate, then the slot, then the attempts; the drive
// gate is never taken while either is held. The attempts' mutex is a leaf,
// never held across a relay request; the slot's is held across the relay
// requests of one step (a poll, a confirmation, an accept), so the steps of
// one pairing never overlap. Pairing state is never written to disk: a
// restart forgets it and the relay lets the session expire.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "error/bridge_error.hpp"
#include "error/conversions.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/pairing.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/pairing_record.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client::relay {
class RelayHttp;
}

namespace quorvane::sync_client {

// The answer describing a session.
struct PairSessionDto {
    std::string session_id;  // lower-case hyphenated UUID text
    std::string mode;        // "qr" or "sas"
    std::string label;       // on the joining side, this device's own
    std::int64_t expires_at_ms = 0;
    std::optional<std::string> qr_payload;  // base64, joining side in "qr" mode only
};
nlohmann::ordered_json to_json(const PairSessionDto& session);

namespace phase {
inline constexpr const char* kWaiting = "waiting";
inline constexpr const char* kConfirm = "confirm";
inline constexpr const char* kFinishing = "finishing";
inline constexpr const char* kConfirmed = "confirmed";
inline constexpr const char* kReleased = "released";
}  // namespace phase

// The answer of every step of a running pairing.
struct PairProgressDto {
    std::string phase;
    std::optional<std::string> sas;    // "1234 5678"
    std::optional<std::string> label;  // the joining device's, authorizing side only
    std::int64_t expires_at_ms = 0;
    bool joiner_confirmed = false;
};
nlohmann::ordered_json to_json(const PairProgressDto& progress);

template <class T>
using PairingResult = quorvane_support::Result<T, error::BridgeError>;

// The operations that reach the relay take the service base the set-up
// chose (SyncState::api_base once the client spawned).

// A relay client of the signed-in session with no bearer margin, carrying
// the current attempt's cancel flag; the client's own error when it cannot
// be made.
PairingResult<relay::RelayHttp> pair_client(auth::AuthState& auth, SyncState& sync, const std::string& api_base);

// The error of a failed step, with the slot's mutex held: an expired
// session, digits that differ or a session the relay no longer knows empty
// the slot first, since no later step of that pairing can succeed.
error::BridgeError pair_failed(std::optional<Pairing>& slot, const quorvane_sync::pairing::PairError& error);

// Whether this notebook may pair at all: none admits. Damaged or missing
// sync tables are "notSetUpForBackup" without asking the backup, a probe
// that failed "couldNotFinish"; readable ones ask the backup guard.
std::optional<error::PairFailure> pairing_refusal(state::NotebookState& notebook);

// Admits `attempt` as the latest, handing back its fresh cancel flag, or
// refuses "cancelled" when it was cancelled or a newer pairing holds the
// slot.
PairingResult<Flag> admit_attempt(SyncState& sync, std::uint64_t attempt);

// The last step of a start: stores the pairing unless its attempt was
// cancelled or overtaken meanwhile, in which case the session it created is
// deleted at the relay and the answer is "cancelled". The deletion goes
// through a client of its own: the start's client carries the flag the
// cancel raised, and would refuse to send it.
PairingResult<void> store_pairing(auth::AuthState& auth, SyncState& sync, const std::string& api_base,
                                  std::uint64_t attempt, Pairing pairing);

// "pair_cancel" with an attempt: refuses it and every older one, stops its
// requests when it is the latest, and deletes its pairing when it holds the
// slot; an older number never removes a newer pairing.
void cancel_attempt(SyncState& sync, std::uint64_t attempt, auth::AuthState& auth, const std::string& api_base);
// "pair_cancel" without one, signing out, removals and wiping: stops a move
// under way, refuses every attempt so far and empties the slot.
void cancel_pairing_now(auth::AuthState& auth, SyncState& sync, const std::string& api_base);
// Before a new pairing starts and after one succeeded: empties the slot and
// deletes its session through `relay`.
void cancel_pairing_locked(SyncState& sync, const quorvane_sync::relay::PairRelay& relay);
// Empties the slot when its session expired at or before `now_ms`; the
// relay is not told.
void drop_if_expired(SyncState& sync, std::int64_t now_ms);

// One poll of the pairing in the slot, whichever its side.
PairingResult<PairProgressDto> pair_poll(auth::AuthState& auth, SyncState& sync, const std::string& api_base);
// The same poll through `relay`, at `now_ms` or else the wall clock read
// once the slot is held (a poll waits for the step before it).
PairingResult<PairProgressDto> poll_through(SyncState& sync, const quorvane_sync::relay::PairRelay& relay,
                                            std::optional<std::int64_t> now_ms = std::nullopt);

// Lets the emptying below the sync client cancel through this module: the
// low seam's cancel (sync/forgets.hpp) then runs cancel_pairing_now with
// the account state and `api_base`, while both states live.
void install_pairing_cancel(const std::shared_ptr<SyncState>& sync, const std::shared_ptr<auth::AuthState>& auth,
                            std::string api_base);

}  // namespace quorvane::sync_client
