// Fixed-size secret key material. Each is made only from exactly 32 bytes
// and wipes its bytes when it goes and when it is moved from; equality is
// constant-time and none has a printable form beyond its length.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/crypto/crypto_error.hpp"
#include "quorvane_sync/identity.hpp"

namespace quorvane_sync {

class Secret32 {
public:
    std::span<const std::uint8_t, 32> bytes() const noexcept { return bytes_; }
    // Every byte pair compared, nothing returns early.
    friend bool operator==(const Secret32& a, const Secret32& b) noexcept;
    // How test output shows one: its length only.
    friend void PrintTo(const Secret32& value, std::ostream* out);

protected:
    explicit Secret32(std::span<const std::uint8_t, 32> bytes);
    Secret32(const Secret32&) = default;
    Secret32& operator=(const Secret32&) = default;
    Secret32(Secret32&& other) noexcept;
    Secret32& operator=(Secret32&& other) noexcept;
    ~Secret32();

private:
    std::array<std::uint8_t, 32> bytes_{};
};

// A device's key in an account keyset.
class DeviceKey : public Secret32 {
public:
    static std::optional<DeviceKey> from_bytes(std::span<const std::uint8_t> bytes);
    static DeviceKey of(std::span<const std::uint8_t, 32> bytes) { return DeviceKey(bytes); }
    // The key of `device` made from the device's 32-byte secret.
    static DeviceKey enroll(const DeviceId& device, std::span<const std::uint8_t, 32> secret);

private:
    using Secret32::Secret32;
};

// The account key.
class AccountKey : public Secret32 {
public:
    static std::optional<AccountKey> from_bytes(std::span<const std::uint8_t> bytes);
    static AccountKey of(std::span<const std::uint8_t, 32> bytes) { return AccountKey(bytes); }

private:
    using Secret32::Secret32;
};

// 32 bytes of random source output, refused when every byte is the same
// (a stuck source); kept unchanged otherwise.
class Entropy32 : public Secret32 {
public:
    static std::optional<Entropy32> make(std::span<const std::uint8_t, 32> bytes);
    // The same check, answering DegenerateEntropy.
    static quorvane_support::Result<Entropy32, crypto::CryptoError> create(
        std::span<const std::uint8_t, 32> bytes);

private:
    using Secret32::Secret32;
};

namespace crypto {

// Any 32-byte secret key: one-time keys, wrap keys, session keys.
class Key : public Secret32 {
public:
    static Key of(std::span<const std::uint8_t, 32> bytes) { return Key(bytes); }

private:
    using Secret32::Secret32;
};

using quorvane_sync::AccountKey;
using quorvane_sync::DeviceKey;
using quorvane_sync::Entropy32;

}  // namespace crypto

}  // namespace quorvane_sync
