// Account events: short notices one device posts for the others, sealed
// under a key derived from a salt computed over the content, so the same
// event always seals to the same 157 bytes.
//
// Plaintext, 108 bytes: version 1, kind + 1, the 16-byte key, the label's
// length and its bytes zero-filled to 64, at (u64), a session flag and the
// session (zeros when absent). Sealed: version 1, the 32-byte salt, the
// ciphertext and tag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane_sync/crypto/seal.hpp"

namespace quorvane_sync::crypto::event {

inline constexpr std::size_t kEventPlainSize = 108;
inline constexpr std::size_t kSealedEventSize = 157;
inline constexpr std::size_t kMaxLabel = 64;

enum class EventKind : std::uint8_t { Joined = 0, MergedBack = 1, RecoveryReplaced = 2 };

struct AccountEvent {
    EventKind kind = EventKind::Joined;
    std::array<std::uint8_t, 16> key{};
    std::string label;  // at most 64 bytes of UTF-8
    std::uint64_t at = 0;  // milliseconds since 1970
    std::optional<std::array<std::uint8_t, 16>> session;

    // None unless every rule of the plaintext holds.
    static std::optional<AccountEvent> decode(std::span<const std::uint8_t> plain);
    friend bool operator==(const AccountEvent&, const AccountEvent&) = default;
};

// LabelTooLong above 64 bytes of label.
CryptoResult<std::vector<std::uint8_t>> seal_account_event(const AccountKey& key,
                                                           const AccountEvent& event);
// None for anything that does not open and decode: the reader skips it.
std::optional<AccountEvent> open_account_event(const AccountKey& key,
                                               std::span<const std::uint8_t> sealed);

}  // namespace quorvane_sync::crypto::event
