/*
 * Pairs two devices and passes the account key from one to the other. Both sides make an ephemeral
 * X25519 key, and agree() mixes the shared secret with a transcript of the session into a session
 * key and an eight-digit code. The authorizing side then seals the account key with seal_response
 * and the joining side opens it. Both sides must build the same transcript, or their keys differ
 * and the response does not authenticate.
 */
#include "quorvane_sync/crypto/pair.hpp"
#include "uuid_text.hpp"

#include "domain_labels.hpp"
#include "quorvane_sync/crypto_primitives.hpp"

namespace quorvane_sync::crypto::pair {

using quorvane_support::fail;

// A 32-byte account key, the 36 characters of the account id, and the tag.
constexpr std::size_t kResponseSize = 32 + 36 + kTagSize;

struct SessionKeysMaker {
    static SessionKeys make(std::vector<std::uint8_t> transcript, Key key, std::uint32_t sas) {
        return SessionKeys(std::move(transcript), std::move(key), sas);
    }
};

namespace {

// Putting the transcript in the associated data ties a response to the session it was made in.
std::vector<std::uint8_t> response_aad(const std::vector<std::uint8_t>& transcript) {
    std::vector<std::uint8_t> aad(labels::kResponse.size() + transcript.size());
    const auto after_label = std::copy(labels::kResponse.begin(), labels::kResponse.end(), aad.begin());
    std::copy(transcript.begin(), transcript.end(), after_label);
    return aad;
}

}  // namespace

Ephemeral Ephemeral::derive(const DeviceId& device, std::span<const std::uint8_t, 32> entropy) {
    Key secret = hkdf32(entropy, as_bytes(device.text()), as_bytes(labels::kEphemeral));
    // Must be computed before the move on the next line, which hands the secret away.
    const PublicKey public_key = primitives::x25519_public(secret.bytes());
    return Ephemeral(std::move(secret), public_key);
}

// Same derivation for a party known by its account: the account id takes the place of the device
// id as salt.
Ephemeral Ephemeral::derive(const AccountId& account, std::span<const std::uint8_t, 32> entropy) {
    Key secret = hkdf32(entropy, as_bytes(account.text()), as_bytes(labels::kEphemeral));
    const PublicKey public_key = primitives::x25519_public(secret.bytes());
    return Ephemeral(std::move(secret), public_key);
}

Ephemeral Ephemeral::from_secret(std::span<const std::uint8_t, 32> secret) {
    return Ephemeral(Key::of(secret), primitives::x25519_public(secret));
}

PairSecret PairSecret::derive(const DeviceId& device, std::span<const std::uint8_t, 32> entropy) {
    const Key out = hkdf32(entropy, as_bytes(device.text()), as_bytes(labels::kQrSecret));
    // Keeps the first 16 of the 32 derived bytes. The separate label lets the same entropy also
    // serve Ephemeral::derive without the two outputs being related.
    return PairSecret(out.bytes().first<16>());
}

PairSecret PairSecret::derive(const AccountId& account, std::span<const std::uint8_t, 32> entropy) {
    const Key out = hkdf32(entropy, as_bytes(account.text()), as_bytes(labels::kQrSecret));
    return PairSecret(out.bytes().first<16>());
}

// A hash of the public key that can be handed over before the key itself; opens() later recomputes
// it to check that the revealed key is the one committed to.
Commitment Commitment::of(const PublicKey& key) {
    return Commitment{primitives::sha256_of({as_bytes(labels::kCommitment), key})};
}

bool Commitment::opens(const PublicKey& key) const {
    return equal_in_constant_time(of(key).bytes, bytes);
}

std::string SessionId::to_text() const { return detail::uuid_text(bytes, false); }

std::string Sas::format(Sas sas) {
    // The remainder has at most 8 digits, so the padding count cannot go below zero. A value of
    // 12345 becomes 00012345 and is shown as "0001 2345".
    std::string digits = std::to_string(sas.value % 100'000'000u);
    digits.insert(digits.begin(), 8 - digits.size(), '0');
    return digits.substr(0, 4) + " " + digits.substr(4);
}

quorvane_support::Result<SessionKeys, AgreeRefusal> agree(
    Mode mode, const SessionId& session, const PublicKey& joining, const PublicKey& authorizing,
    const Key& own_secret, const PublicKey& peer, const PairSecret* qr_secret,
    const Commitment* commitment) {
    // Each mode takes exactly one of the two optional inputs. Once these checks pass, a non-null
    // pointer also tells the modes apart, which the code below uses.
    if (mode == Mode::Sas) {
        if (qr_secret != nullptr) return fail(AgreeRefusal{"a sas session carries no scanned code"});
        if (commitment == nullptr) return fail(AgreeRefusal{"a sas session needs the commitment"});
    } else {
        if (qr_secret == nullptr) return fail(AgreeRefusal{"a qr session needs the scanned code"});
        if (commitment != nullptr) return fail(AgreeRefusal{"a qr session carries no commitment"});
    }

    // The shared secret is written straight into the first 32 bytes, so it has no second copy to
    // wipe. A scanned secret adds its 16 bytes after it, 48 in all.
    SecretBytes ikm(qr_secret != nullptr ? 32 + qr_secret->bytes().size() : 32);
    auto shared = primitives::x25519(own_secret.bytes(), peer, ikm.span().first<32>());
    if (!shared) {
        // A peer key that forces an all-zero shared secret is refused, because the result would
        // not depend on our own secret.
        if (shared.error() == primitives::X25519Refusal::NonContributory) return fail(AgreeRefusal{});
        return fail(AgreeRefusal{"the key agreement failed"});
    }
    if (qr_secret != nullptr)
        std::copy(qr_secret->bytes().begin(), qr_secret->bytes().end(), ikm.data() + 32);

    std::vector<std::uint8_t> transcript(labels::kPairing.begin(), labels::kPairing.end());
    transcript.reserve(129);
    transcript.push_back(static_cast<std::uint8_t>(mode));
    transcript.insert(transcript.end(), session.bytes.begin(), session.bytes.end());
    // The keys go in by role, not as own and peer, so that both sides hash them in the same order.
    // Swapping them on one side would give two different session keys.
    transcript.insert(transcript.end(), joining.begin(), joining.end());
    transcript.insert(transcript.end(), authorizing.begin(), authorizing.end());
    if (commitment != nullptr)
        transcript.insert(transcript.end(), commitment->bytes.begin(), commitment->bytes.end());

    // The transcript is the salt, so a difference in mode, session id, public keys or commitment
    // changes the key.
    Key key = hkdf32(ikm.span(), transcript, as_bytes(labels::kSessionKey));
    std::array<std::uint8_t, 8> digits{};
    // The code uses the same input under another label, so showing it to a person does not reveal
    // the session key.
    primitives::hkdf_sha256(ikm.span(), transcript, as_bytes(labels::kSas), digits);
    std::uint64_t value = 0;
    for (std::uint8_t b : digits) value = (value << 8) | b;
    wipe(digits);
    // Reducing a full 64-bit number leaves almost no bias towards low codes. For example,
    // 1234567890123 gives 67890123.
    const auto sas = static_cast<std::uint32_t>(value % 100'000'000u);
    return SessionKeysMaker::make(std::move(transcript), std::move(key), sas);
}

std::vector<std::uint8_t> SessionKeys::seal_response(const AccountKey& account_key,
                                                     const AccountId& account) const {
    SecretBytes plain(32 + account.text().size());
    std::copy(account_key.bytes().begin(), account_key.bytes().end(), plain.data());
    std::copy(account.text().begin(), account.text().end(), plain.data() + 32);
    return seal(key_, response_aad(transcript_), plain.span());
}

CryptoResult<AccountKey> SessionKeys::open_response(std::span<const std::uint8_t> sealed,
                                                    const AccountId& expected) const {
    // Checked before decryption; the exact size means the plaintext holds 32 key bytes and 36 id
    // characters, so the slices below are in range.
    if (sealed.size() != kResponseSize)
        return fail(CryptoError::pair("the response is not the fixed length"));
    auto plain = open(key_, response_aad(transcript_), sealed);
    if (!plain) return fail(std::move(plain).error());
    const auto named = plain->span().subspan(32);
    // The key is returned only if the sealed account id matches the expected one, even though the
    // response has already authenticated.
    if (!equal_in_constant_time(named, as_bytes(expected.text())))
        return fail(CryptoError::pair("the response names another account"));
    return AccountKey::of(plain->span().first<32>());
}

}  // namespace quorvane_sync::crypto::pair
