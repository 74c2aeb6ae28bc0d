// Device labels as the relay keeps them: padded to 256 bytes and sealed
// under a key derived from a salt over the device and the label, 289 bytes
// whatever the label: version 1, the 16-byte salt, the ciphertext and tag.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_sync/crypto/seal.hpp"
#include "quorvane_sync/identity.hpp"

namespace quorvane_sync::crypto::label {

inline constexpr std::size_t kMaxLabel = 64;
inline constexpr std::size_t kSealedLabelSize = 289;

// LabelTooLong above 64 bytes.
CryptoResult<std::vector<std::uint8_t>> seal_device_label(const AccountKey& key,
                                                          const DeviceId& device,
                                                          std::string_view label);
CryptoResult<std::string> open_device_label(const AccountKey& key,
                                            std::span<const std::uint8_t> sealed);
// Whether `sealed` is a label `device` sealed under `key`, whatever its text:
// it opens, and its salt is the one that device and the opened text derive.
bool sealed_by_device(const AccountKey& key, const DeviceId& device, std::span<const std::uint8_t> sealed);

}  // namespace quorvane_sync::crypto::label
