// A pairing session as the relay holds it, checked before this side trusts
// any of it, and the QR payload the joining device shows in QR mode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/crypto/pair.hpp"
#include "quorvane_sync/pairing/error.hpp"
#include "quorvane_sync/wire/pair_relay.hpp"

namespace quorvane_sync::pairing {

// A joining device's label goes to the relay as at most this many bytes.
inline constexpr std::size_t kLabelCap = 32;

// A session as the relay reported it, or Session naming the first check it
// fails: the id's UUID form, the mode (0 qr, 2 sas), the label cap, the
// mode's commitment and joining key, the public key widths. The label, the
// sealed bytes, the confirmation and the expiry are taken as they are.
quorvane_support::Result<SessionView, PairError> validate_session(
    std::string_view session_id, std::uint64_t mode, std::string label,
    const std::optional<std::vector<std::uint8_t>>& pk_j,
    const std::optional<std::vector<std::uint8_t>>& commitment,
    const std::optional<std::vector<std::uint8_t>>& pk_a, bool j_confirmed,
    std::optional<std::vector<std::uint8_t>> sealed, std::int64_t expires_at);

// The lower-case UUID text of a session id.
std::string session_id_text(const PairSessionId& id);

// The crypto's mode byte for a relay mode.
crypto::pair::Mode crypto_mode(PairMode mode) noexcept;

// The session id and the QR secret that a QR code carries.
struct QrPayload {
    std::array<std::uint8_t, 32> bytes{};  // the id, then the secret

    // "QVP1", the version byte 1, then the 32 bytes: 37 bytes. The caller
    // wipes the secret half once the code is drawn.
    std::array<std::uint8_t, 37> encode() const;
};

// The label cut to the cap at the last character boundary that fits.
std::string label_within_cap(std::string_view label);

}  // namespace quorvane_sync::pairing
