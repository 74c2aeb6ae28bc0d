// The cryptography of pairing a joining device with an authorizing one: an
// ephemeral X25519 agreement through the relay's pairing session, bound to
// that session by a transcript and authenticated out of band, either by a
// QR secret mixed into the key (qr) or by a commitment and eight digits the
// users compare (sas). The authorizing device then seals the account key and
// id for the joining one under the session key.
//
// Transcript: the pairing label (16), the mode byte (0 qr, 2 sas), the
// session id (16), the joining then the authorizing public key (32 each),
// and in sas the commitment (32): 97 or 129 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/crypto/seal.hpp"
#include "quorvane_sync/identity.hpp"

namespace quorvane_sync::crypto::pair {

enum class Mode : std::uint8_t { Qr = 0, Sas = 2 };

using PublicKey = std::array<std::uint8_t, 32>;

class Ephemeral {
public:
    // The secret scalar from the pairing entropy and this device's id.
    static Ephemeral derive(const DeviceId& device, std::span<const std::uint8_t, 32> entropy);
    // The same with the signed-in account's id as the salt.
    static Ephemeral derive(const AccountId& account, std::span<const std::uint8_t, 32> entropy);
    // A key pair from a given secret scalar.
    static Ephemeral from_secret(std::span<const std::uint8_t, 32> secret);

    const Key& secret() const noexcept { return secret_; }
    const PublicKey& public_key() const noexcept { return public_; }

private:
    Ephemeral(Key secret, const PublicKey& public_key)
        : secret_(std::move(secret)), public_(public_key) {}
    Key secret_;
    PublicKey public_{};
};

// The 16-byte QR secret.
class PairSecret {
public:
    // Derived from the joining device's pairing entropy and id.
    static PairSecret derive(const DeviceId& device, std::span<const std::uint8_t, 32> entropy);
    static PairSecret derive(const AccountId& account, std::span<const std::uint8_t, 32> entropy);
    static PairSecret of(std::span<const std::uint8_t, 16> bytes) { return PairSecret(bytes); }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_.span(); }

private:
    explicit PairSecret(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    SecretBytes bytes_;
};

struct Commitment {
    std::array<std::uint8_t, 32> bytes{};

    static Commitment of(const PublicKey& key);
    // Compares all 32 bytes in constant time.
    bool opens(const PublicKey& key) const;
    friend bool operator==(const Commitment&, const Commitment&) = default;
};

struct SessionId {
    std::array<std::uint8_t, 16> bytes{};
    // Lower-case hyphenated UUID text.
    std::string to_text() const;
    friend bool operator==(const SessionId&, const SessionId&) = default;
};

struct Sas {
    std::uint32_t value = 0;  // below 100,000,000
    Sas(std::uint32_t v) : value(v) {}
    // Eight digits with a space after the fourth.
    static std::string format(Sas sas);
};

class SessionKeys {
public:
    const std::vector<std::uint8_t>& transcript() const noexcept { return transcript_; }
    const Key& key() const noexcept { return key_; }
    std::uint32_t sas() const noexcept { return sas_; }

    // 84 bytes: the account key and the account id's text.
    std::vector<std::uint8_t> seal_response(const AccountKey& account_key,
                                            const AccountId& account) const;
    CryptoResult<AccountKey> open_response(std::span<const std::uint8_t> sealed,
                                           const AccountId& expected) const;

private:
    friend struct SessionKeysMaker;
    SessionKeys(std::vector<std::uint8_t> transcript, Key key, std::uint32_t sas)
        : transcript_(std::move(transcript)), key_(std::move(key)), sas_(sas) {}
    std::vector<std::uint8_t> transcript_;
    Key key_;
    std::uint32_t sas_ = 0;
};

// Why an agreement was refused: the mode's text, or none when the exchange
// is not contributory (the peer's key has a small order).
struct AgreeRefusal {
    std::string_view text;
    bool non_contributory() const noexcept { return text.empty(); }
};

quorvane_support::Result<SessionKeys, AgreeRefusal> agree(
    Mode mode, const SessionId& session, const PublicKey& joining, const PublicKey& authorizing,
    const Key& own_secret, const PublicKey& peer, const PairSecret* qr_secret,
    const Commitment* commitment);

}  // namespace quorvane_sync::crypto::pair
