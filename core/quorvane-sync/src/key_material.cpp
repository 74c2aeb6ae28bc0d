/*
 * Holds 32 secret bytes in an object that overwrites them on destruction, and builds device keys,
 * account keys and entropy from byte spans, giving nullopt for input they refuse.
 */
#include "quorvane_sync/key_material.hpp"

#include <algorithm>

namespace quorvane_sync {

Secret32::Secret32(std::span<const std::uint8_t, 32> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

Secret32::~Secret32() {
    // Through a volatile pointer, so the wipe is not dropped as a dead store.
    volatile std::uint8_t* p = bytes_.data();
    for (std::size_t i = 0; i < bytes_.size(); ++i) p[i] = 0;
}

std::optional<DeviceKey> DeviceKey::from_bytes(std::span<const std::uint8_t> bytes) {
    // first<32>() needs at least 32 bytes, so the length check has to come first; 31 or 33 bytes
    // give nullopt.
    if (bytes.size() != 32) return std::nullopt;
    return DeviceKey(bytes.first<32>());
}

std::optional<AccountKey> AccountKey::from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 32) return std::nullopt;
    return AccountKey(bytes.first<32>());
}

// Refuses a span that is one byte repeated 32 times, whichever byte that is.
std::optional<Entropy32> Entropy32::make(std::span<const std::uint8_t, 32> bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == bytes[0]; }))
        return std::nullopt;
    return Entropy32(bytes);
}

}  // namespace quorvane_sync
