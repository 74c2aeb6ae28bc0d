// Pairing a device into the account, both sides.
//
// The joining device starts a session, shows a QR code or waits for eight
// digits, confirms the digits, and takes the account key from the
// authorizing device's sealed answer: the key is proved against something
// of the account sealed with it before anything is stored, adopted under
// the drive gate, and the notebook lands like a device turning sync on.
//
//   joining                                 authorizing
//   pair_begin_joining(mode, attempt)
//                                           pair_waiting() -> the session
//                                           pair_authorize(attempt, lock)
//   pair_poll (pairing/slot.hpp) -> digits  pair_poll -> the same digits
//   pair_confirm()
//                                           pair_release()
//   pair_accept() -> "rejoined"
//
// This desktop authorizes only digit sessions: it never scans a QR code, so
// a QR session is answered "needsDigits" before the device owner is asked.
//
// Lock order: the drive gate, then the pairing slot, then the attempts.
// The device-lock prompt runs with no pairing lock held. Secrets (the QR
// secret, the keys) travel only as arguments and answers, in wiping forms;
// no log line carries one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/relay.hpp"
#include "sync_client/devices/lock.hpp"
#include "sync_client/pairing/slot.hpp"
#include "sync_client/turning_on/sync_enable_dto.hpp"

namespace quorvane::auth {
class AuthState;
}

namespace quorvane::sync_client {

class SyncState;
struct States;

// "qr" or "sas"; none for anything else (the command refuses it before any
// work, naming "mode").
std::optional<quorvane_sync::relay::PairMode> pair_mode_of(std::string_view text);

// --- joining

// Starts pairing as the joining device: any older pairing ends first (also
// at the relay), a full account answers its device limit without a
// session, and in QR mode the answer carries the payload in base64.
PairingResult<PairSessionDto> pair_begin_joining(const States& three, const std::string& api_base,
                                                 quorvane_sync::relay::PairMode mode, std::uint64_t attempt);

// The joining person confirmed that both devices show the same digits.
PairingResult<PairProgressDto> pair_confirm(auth::AuthState& auth, SyncState& sync, const std::string& api_base);

// Takes the account key from the authorizing device's answer, proves it,
// adopts it and lands: "pending" while no answer is there, "rejoined" once
// landed, "moveKeyReady" when an account move waited for the key, and
// "keyKept" when the key is stored but the landing failed. A key that does
// not prove itself stores nothing and deletes the session.
PairingResult<SyncEnableDto> pair_accept(const States& three, const std::string& api_base);

// --- authorizing

// The account's open session, or none.
PairingResult<std::optional<PairSessionDto>> pair_waiting(auth::AuthState& auth, const std::string& api_base);

// Answers the account's open digit session once the device owner confirmed
// through `lock`: this device's key is published and the pairing stored.
PairingResult<PairProgressDto> pair_authorize(const States& three, const std::string& api_base,
                                              std::uint64_t attempt, LockGate lock);

// Seals the account key for the joining device, once its person confirmed
// the digits. "notConfirmedYet" keeps the pairing for another try.
PairingResult<PairProgressDto> pair_release(const States& three, const std::string& api_base);

}  // namespace quorvane::sync_client
