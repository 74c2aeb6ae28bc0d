/*
 * Seals an account event into a fixed-size blob and opens it again. The event is laid out at fixed
 * offsets, a salt is computed from that plaintext under the account key, and the salt yields a key
 * used for this content. Opening reads the salt back from the blob, derives the same key, and
 * hands the decrypted bytes to decode, which accepts one strict layout. Seal and decode share
 * their offsets, so they must change together.
 */
#include "quorvane_sync/crypto/event.hpp"

#include <algorithm>

#include "quorvane_support/utf8.hpp"
#include "domain_labels.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync::crypto::event {

using quorvane_support::fail;

namespace {

Key event_key(const AccountKey& key, std::span<const std::uint8_t> salt) {
    return hkdf32(key.bytes(), salt, as_bytes(labels::kEventKey));
}

}  // namespace

std::optional<AccountEvent> AccountEvent::decode(std::span<const std::uint8_t> plain) {
    // The size is tested first, which keeps all the fixed offsets below in range.
    if (plain.size() != kEventPlainSize || plain[0] != 1) return std::nullopt;
    if (plain[1] < 1 || plain[1] > 3) return std::nullopt;
    const std::size_t n = plain[18];
    if (n > kMaxLabel) return std::nullopt;
    const auto field = plain.subspan(19, kMaxLabel);
    // The unused tail of the label field must be zero; otherwise different plaintexts could decode
    // to the same event.
    if (!std::all_of(field.begin() + n, field.end(), [](std::uint8_t b) { return b == 0; }))
        return std::nullopt;
    std::string label(reinterpret_cast<const char*>(field.data()), n);
    if (!quorvane_support::utf8::is_valid(label)) return std::nullopt;
    const std::uint8_t presence = plain[91];
    if (presence > 1) return std::nullopt;
    const auto session = plain.subspan(92, 16);
    AccountEvent event;
    // An absent session must leave its 16 bytes zero, for the same reason as the label tail.
    if (presence == 0) {
        if (!std::all_of(session.begin(), session.end(), [](std::uint8_t b) { return b == 0; }))
            return std::nullopt;
    } else {
        event.session.emplace();
        std::copy(session.begin(), session.end(), event.session->begin());
    }
    // The stored kind is one above the enum value, so 1 to 3 map to 0 to 2 and a zero byte is
    // never a valid kind.
    event.kind = static_cast<EventKind>(plain[1] - 1);
    std::copy(plain.begin() + 2, plain.begin() + 18, event.key.begin());
    event.label = std::move(label);
    // Big-endian, mirroring the shifts in seal_account_event: bytes ending in 01 2C with zeros
    // before them give 300.
    for (std::size_t i = 0; i < 8; ++i) event.at = (event.at << 8) | plain[83 + i];
    return event;
}

CryptoResult<std::vector<std::uint8_t>> seal_account_event(const AccountKey& key,
                                                           const AccountEvent& event) {
    if (event.label.size() > kMaxLabel)
        return fail(CryptoError::label_too_long(kMaxLabel, event.label.size()));
    // The label tail and an absent session are not written below, and decode accepts them only as
    // zeros, so this relies on a new SecretBytes being zero-filled.
    SecretBytes plain(kEventPlainSize);
    plain[0] = 1;
    plain[1] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(event.kind) + 1);
    std::copy(event.key.begin(), event.key.end(), plain.data() + 2);
    plain[18] = static_cast<std::uint8_t>(event.label.size());
    std::copy(event.label.begin(), event.label.end(), plain.data() + 19);
    for (std::size_t i = 0; i < 8; ++i)
        plain[83 + i] = static_cast<std::uint8_t>(event.at >> (56 - 8 * i));
    if (event.session) {
        plain[91] = 1;
        std::copy(event.session->begin(), event.session->end(), plain.data() + 92);
    }
    const Key salt_key = hkdf32(key.bytes(), {}, as_bytes(labels::kEventSalt));
    // The salt is an HMAC of the whole plaintext, so a changed event gets a different salt and
    // key, while the keyed hash keeps the salt from serving as a plain fingerprint of the content.
    const auto salt = primitives::hmac_sha256(salt_key.bytes(), plain.span());
    const Key one_time = event_key(key, salt);
    const auto body = seal(one_time, as_bytes(labels::kEventData), plain.span());
    std::vector<std::uint8_t> out;
    out.reserve(kSealedEventSize);
    out.push_back(1);
    out.insert(out.end(), salt.begin(), salt.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<AccountEvent> open_account_event(const AccountKey& key,
                                               std::span<const std::uint8_t> sealed) {
    // The blob is one version byte, a 32-byte salt at offset 1 and the sealed body from 33. Wrong
    // size, version, key or content all come back as nullopt, so callers cannot tell them apart.
    if (sealed.size() != kSealedEventSize || sealed[0] != 1) return std::nullopt;
    const Key one_time = event_key(key, sealed.subspan(1, 32));
    auto plain = open(one_time, as_bytes(labels::kEventData), sealed.subspan(33));
    if (!plain) return std::nullopt;
    return AccountEvent::decode(plain->span());
}

}  // namespace quorvane_sync::crypto::event
