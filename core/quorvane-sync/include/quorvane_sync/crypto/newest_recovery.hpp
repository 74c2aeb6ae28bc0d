// The sealed record of the newest recovery wrap this device wrote for an
// account and of the earlier wraps it knows were replaced, so that a keyset
// that fell back to one of those can be put right.
//
// Plaintext: n (0 to 16), then n + 1 items, each a u16 big-endian length and
// that many bytes (the newest wrap first, then the earlier ones in order);
// nothing after the last item. Sealed (version 2): the version byte, a
// 16-byte salt (SHA-256 of the salt label, the account id text and the
// plaintext, cut to 16), then the plaintext sealed under a key derived from
// the account key and the salt, with the data label and the account id text
// as associated data, so a record cannot move to another account's row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quorvane_sync/crypto/seal.hpp"

namespace quorvane_sync::crypto::newest_recovery {

inline constexpr std::uint8_t kRecordVersion = 2;
inline constexpr std::size_t kMaxEarlier = 16;

struct NewestRecovery {
    std::vector<std::uint8_t> newest;               // never empty
    std::vector<std::vector<std::uint8_t>> earlier;  // at most 16, none empty, none equal to newest
    friend bool operator==(const NewestRecovery&, const NewestRecovery&) = default;
};

// Every wrap is at most 65,535 bytes (a keyset's recovery wrap always is).
std::vector<std::uint8_t> seal_newest_recovery(const AccountKey& key, std::string_view account,
                                               const NewestRecovery& record);
// Truncated (need 33) at 32 bytes or fewer, Keyset "unknown newest recovery
// wrap version" for another first byte, the envelope's error when it does not
// open, Keyset "newest recovery wrap record is malformed" for a plaintext
// that breaks the layout.
CryptoResult<NewestRecovery> open_newest_recovery(const AccountKey& key, std::string_view account,
                                                  std::span<const std::uint8_t> sealed);

// The record after this device replaced the recovery wrap with `fresh`: the
// kept newest, its earlier wraps and the wraps the replacement removed, in
// that order, each met again moved to its later place, `fresh` left out, the
// last 16 kept.
NewestRecovery after_replace(const NewestRecovery* kept, std::span<const std::uint8_t> fresh,
                             std::span<const std::vector<std::uint8_t>> removed);

}  // namespace quorvane_sync::crypto::newest_recovery
