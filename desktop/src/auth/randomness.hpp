// The random source and the clock that identities and proofs are made
// from, injectable so tests can make them fail or repeat.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "auth/secret_store.hpp"
#include "quorvane_sync/sync.hpp"

namespace quorvane::auth {

// Fills the bytes, or answers the source's error text.
using RandomSource =
    std::function<quorvane_support::Result<void, std::string>(std::span<std::uint8_t>)>;
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The operating system's source, through libcrypto's generator.
RandomSource os_random();
WallClock system_wall_clock();

// Fills the bytes or fails with kind sync, "os entropy: " and the source's text.
AuthResult<void> fill_random(const RandomSource& random, std::span<std::uint8_t> out);

// 32 checked bytes for key material; a source that repeats one byte value
// four reads in a row is refused.
AuthResult<quorvane_sync::Entropy32> os_entropy32(const RandomSource& random = os_random());

// A fresh random (version 4) device id.
AuthResult<quorvane_sync::DeviceId> new_device_id(const RandomSource& random = os_random());

// Lower-case hexadecimal, two digits a byte.
std::string proof_jti(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::auth
