/*
 * Holds 32-byte secrets in a type that wipes its bytes when they are moved away or destroyed, and
 * builds the device, account and entropy values on top of it. The byte-span factories check length
 * or content first and yield nothing on bad input.
 */
#include "quorvane_sync/crypto/key_material.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <ostream>

#include "quorvane_sync/crypto/seal.hpp"
#include "domain_labels.hpp"

namespace quorvane_sync {

Secret32::Secret32(std::span<const std::uint8_t, 32> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

// Moving an array only copies it, so the source must be wiped explicitly; OPENSSL_cleanse is used
// because an ordinary memset may be optimised away.
Secret32::Secret32(Secret32&& other) noexcept : bytes_(other.bytes_) {
    OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
}

Secret32& Secret32::operator=(Secret32&& other) noexcept {
    // Without this test a self-move would wipe the secret it is meant to keep.
    if (this != &other) {
        bytes_ = other.bytes_;
        OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
    }
    return *this;
}

Secret32::~Secret32() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

bool operator==(const Secret32& a, const Secret32& b) noexcept {
    // CRYPTO_memcmp takes time that does not depend on where the bytes differ.
    return CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) == 0;
}

// Prints a fixed text so that printing a secret does not put its bytes into output.
void PrintTo(const Secret32&, std::ostream* out) { *out << "Secret32(32 bytes)"; }

std::optional<DeviceKey> DeviceKey::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 32) return std::nullopt;
    return DeviceKey(bytes.first<32>());
}

// The device id acts as the salt, so one secret enrolled under two device ids gives two different
// keys.
DeviceKey DeviceKey::enroll(const DeviceId& device, std::span<const std::uint8_t, 32> secret) {
    const crypto::Key key = crypto::hkdf32(secret, crypto::as_bytes(device.text()),
                                           crypto::as_bytes(labels::kDeviceKey));
    return DeviceKey(key.bytes());
}

std::optional<AccountKey> AccountKey::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 32) return std::nullopt;
    return AccountKey(bytes.first<32>());
}

std::optional<Entropy32> Entropy32::make(std::span<const std::uint8_t, 32> bytes) {
    // Rejects only input whose 32 bytes are all equal, such as 32 times 0xFF; a single differing
    // byte passes.
    if (std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == bytes[0]; }))
        return std::nullopt;
    return Entropy32(bytes);
}

quorvane_support::Result<Entropy32, crypto::CryptoError> Entropy32::create(
    std::span<const std::uint8_t, 32> bytes) {
    auto made = make(bytes);
    if (!made) return quorvane_support::fail(crypto::CryptoError::of(crypto::CryptoError::Kind::DegenerateEntropy));
    return std::move(*made);
}

}  // namespace quorvane_sync
