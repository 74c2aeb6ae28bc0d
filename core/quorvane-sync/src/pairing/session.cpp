/*
 * Checks the raw fields of a pairing session and builds a typed SessionView from them, and holds
 * the small conversions used around it. validate_session settles the id and mode first, because
 * the mode decides which of the key and commitment fields must be present. The other functions
 * format a session id, map the mode, encode the Qr payload and cut a label to the cap.
 */
#include "quorvane_sync/pairing/session.hpp"

#include <algorithm>

#include "quorvane_support/ascii.hpp"
#include "quorvane_support/utf8.hpp"
#include "uuid_text.hpp"

namespace quorvane_sync::pairing {

namespace {

using quorvane_support::fail;

// Accepts just the 36-character dashed form. Removing 4 dashes leaves 32 hex digits, which fill
// the 16 bytes exactly.
std::optional<std::array<std::uint8_t, 16>> session_uuid_bytes(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> out{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int value = quorvane_support::ascii::hex_value(text[i]);
        if (value < 0) return std::nullopt;
        // An even nibble goes to the high half: for "a7", 10 << 4 gives 160, and OR with 7 gives
        // 167, or 0xa7.
        out[nibble / 2] = static_cast<std::uint8_t>(out[nibble / 2] | (value << (nibble % 2 == 0 ? 4 : 0)));
        ++nibble;
    }
    return out;
}

std::optional<PairKey> session_key_of(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != 32) return std::nullopt;
    PairKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

}  // namespace

quorvane_support::Result<SessionView, PairError> validate_session(
    std::string_view session_id, std::uint64_t mode, std::string label,
    const std::optional<std::vector<std::uint8_t>>& pk_j,
    const std::optional<std::vector<std::uint8_t>>& commitment,
    const std::optional<std::vector<std::uint8_t>>& pk_a, bool j_confirmed,
    std::optional<std::vector<std::uint8_t>> sealed, std::int64_t expires_at) {
    SessionView view;
    const auto id = session_uuid_bytes(session_id);
    if (!id) return fail(PairError::session("the session id is not a UUID"));
    view.session_id = *id;
    // Any number other than 0 and 2 is refused, 1 included.
    if (mode == 0) {
        view.mode = PairMode::Qr;
    } else if (mode == 2) {
        view.mode = PairMode::Sas;
    } else {
        return fail(PairError::session("unknown pairing mode"));
    }
    if (label.size() > kLabelCap) return fail(PairError::session("the session label is over the cap"));
    if (view.mode == PairMode::Qr) {
        if (commitment) return fail(PairError::session("a qr session carries no commitment"));
        if (!pk_j) return fail(PairError::session("a qr session needs the joining key"));
    } else {
        // pk_j stays optional in Sas mode, since the joining side reveals it only later.
        if (!commitment) return fail(PairError::session("a sas session needs the commitment"));
        if (commitment->size() != 32) return fail(PairError::session("a commitment is not 32 bytes"));
        view.commitment.emplace();
        std::copy(commitment->begin(), commitment->end(), view.commitment->begin());
    }
    if (pk_j) {
        // A wrong length yields an empty optional, which the next line turns into an error, so a
        // present key is never dropped silently.
        view.pk_j = session_key_of(*pk_j);
        if (!view.pk_j) return fail(PairError::session("a public key is not 32 bytes"));
    }
    if (pk_a) {
        view.pk_a = session_key_of(*pk_a);
        if (!view.pk_a) return fail(PairError::session("a public key is not 32 bytes"));
    }
    view.label = std::move(label);
    view.sealed = std::move(sealed);
    view.j_confirmed = j_confirmed;
    view.expires_at = expires_at;
    return view;
}

std::string session_id_text(const PairSessionId& id) { return detail::uuid_text(id, false); }

crypto::pair::Mode crypto_mode(PairMode mode) noexcept {
    return mode == PairMode::Qr ? crypto::pair::Mode::Qr : crypto::pair::Mode::Sas;
}

std::array<std::uint8_t, 37> QrPayload::encode() const {
    std::array<std::uint8_t, 37> out{'Q', 'V', 'P', '1', 1};
    // Five fixed bytes come first, and the 32 payload bytes fill indexes 5 to 36.
    std::copy(bytes.begin(), bytes.end(), out.begin() + 5);
    return out;
}

// Cuts at a UTF-8 character boundary at or below kLabelCap, so a long label may end a little short
// of the cap but never in the middle of a character.
std::string label_within_cap(std::string_view label) {
    return std::string(label.substr(0, quorvane_support::utf8::floor_boundary(label, kLabelCap)));
}

}  // namespace quorvane_sync::pairing
