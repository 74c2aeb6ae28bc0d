// The account keyset: the account key sealed once under a key made from the
// recovery code (the recovery wrap) and once for every enrolled device under
// that device's key (the device wraps), with a generation the relay compares
// when a changed keyset is put back.
//
// Version 1 (big-endian, nothing after the last wrap):
//   0  version, 1          11      recovery wrap, R bytes
//   1  generation, u64     11 + R  D, device wrap count, u16
//   9  R, u16              13 + R  D times: 16-byte wrap id, u16 L, L bytes
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <vector>

#include "quorvane_sync/crypto/recovery.hpp"
#include "quorvane_sync/crypto/seal.hpp"
#include "quorvane_sync/identity.hpp"

namespace quorvane_sync::crypto {

using quorvane_sync::AccountId;

}  // namespace quorvane_sync::crypto

namespace quorvane_sync::crypto::keyset {

struct WrapId {
    std::array<std::uint8_t, 16> bytes{};

    // The first 16 bytes of SHA-256 over the wrap id label and the device
    // id's text.
    static WrapId for_device(const DeviceId& device);
    friend auto operator<=>(const WrapId&, const WrapId&) = default;
};

struct DeviceWrap {
    std::vector<std::uint8_t> sealed;  // 48 bytes when written here
    WrapId id;
    friend bool operator==(const DeviceWrap&, const DeviceWrap&) = default;
};

struct Keyset;

struct Created;

struct Keyset {
    std::vector<std::uint8_t> recovery_wrap;  // never empty
    std::vector<DeviceWrap> device_wraps;     // strictly ascending by id
    std::uint64_t generation = 1;

    // A new keyset (generation 1, no device wraps), its recovery code and the
    // account key, all made from `entropy`.
    static Created create(const AccountId& account, const Entropy32& entropy);

    // Seals the account key for the device, replacing its wrap when it has
    // one; the generation goes up by one either way.
    WrapId add_device_wrap(const AccountKey& key, const DeviceId& device,
                           const DeviceKey& device_key);
    CryptoResult<AccountKey> open_with_device(const DeviceId& device,
                                              const DeviceKey& device_key) const;
    CryptoResult<AccountKey> open_with_recovery(const AccountId& account,
                                                const recovery::RecoveryCode& code) const;
    // A new recovery code from `entropy` replaces the recovery wrap; the
    // account key and the device wraps stay.
    recovery::RecoveryCode regenerate_recovery(const AccountId& account, const AccountKey& key,
                                               std::span<const std::uint8_t, 32> entropy);

    std::vector<std::uint8_t> encode() const;
    static CryptoResult<Keyset> decode(std::span<const std::uint8_t> bytes);

    friend bool operator==(const Keyset&, const Keyset&) = default;
};

struct Created {
    Keyset keyset;
    recovery::RecoveryCode code;
    AccountKey account_key;
};

// The device data label followed by the device id's text.
std::vector<std::uint8_t> device_aad(const DeviceId& device);
// Opens a wrap: its plaintext must be exactly one 32-byte key.
CryptoResult<AccountKey> open_account(const Secret32& key, std::span<const std::uint8_t> aad,
                                      std::span<const std::uint8_t> sealed);
// The account key made from creation entropy.
AccountKey derive_account_key(const AccountId& account, const Entropy32& entropy);
// The recovery wrap of `key` under the key that `code` makes.
std::vector<std::uint8_t> recovery_wrap(const AccountId& account,
                                        const recovery::RecoveryCode& code, const AccountKey& key);

}  // namespace quorvane_sync::crypto::keyset
