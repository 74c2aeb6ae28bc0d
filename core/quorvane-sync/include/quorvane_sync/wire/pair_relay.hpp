// The relay side of device pairing: one short-lived session per attempt,
// through which a new device and an enrolled device of the same account
// exchange public keys and, at the end, the sealed account key.
//
// The views here are what the relay answered after validation (the pairing
// module validates what a transport reads); the relay never sees a key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quorvane_sync/wire/records.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"

namespace quorvane_sync::relay {

// The wire values are the numbers the relay reports.
enum class PairMode : std::uint8_t { Qr = 0, Sas = 2 };

// What cancelling a pairing session found: a live session, now cancelled,
// or one that had already ended.
enum class Cancelled { Cancelled, AlreadyEnded };

using PairSessionId = std::array<std::uint8_t, 16>;
using PairKey = std::array<std::uint8_t, 32>;

struct CreateSession {
    std::string label;
    PairMode mode = PairMode::Qr;
    std::optional<PairKey> pk_j;        // QR mode
    std::optional<PairKey> commitment;  // short-code mode
    friend bool operator==(const CreateSession&, const CreateSession&) = default;
};

struct SessionView {
    std::string label;            // at most 32 bytes once validated
    std::optional<Bytes> sealed;  // the sealed response, once posted
    PairSessionId session_id{};
    std::int64_t expires_at = 0;  // ms since the epoch
    PairMode mode = PairMode::Qr;
    std::optional<PairKey> pk_j;
    std::optional<PairKey> commitment;
    std::optional<PairKey> pk_a;
    bool j_confirmed = false;
    friend bool operator==(const SessionView&, const SessionView&) = default;
};

class PairRelay {
public:
    virtual ~PairRelay() = default;

    virtual RelayResult<SessionView> create_session(const CreateSession& request) const = 0;
    // The account's open session, or none.
    virtual RelayResult<std::optional<SessionView>> open_session() const = 0;
    virtual RelayResult<SessionView> session(const PairSessionId& id) const = 0;
    virtual RelayResult<void> publish_key(const PairSessionId& id, const PairKey& pk_a) const = 0;
    virtual RelayResult<void> reveal(const PairSessionId& id, const PairKey& pk_j) const = 0;
    virtual RelayResult<void> confirm(const PairSessionId& id) const = 0;
    virtual RelayResult<void> respond(const PairSessionId& id, std::span<const std::uint8_t> sealed) const = 0;
    virtual RelayResult<Cancelled> cancel(const PairSessionId& id) const = 0;
};

}  // namespace quorvane_sync::relay

// The pairing state machines name the same interface and records.
namespace quorvane_sync::pairing {
using relay::CreateSession;
using relay::PairKey;
using relay::PairMode;
using relay::PairRelay;
using relay::PairSessionId;
using relay::SessionView;
}  // namespace quorvane_sync::pairing
