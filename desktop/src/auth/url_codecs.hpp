// The small codecs of the browser sign-in: URL-safe random texts, the PKCE
// pair, query encoding and decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/randomness.hpp"
#include "auth/secret_store.hpp"

namespace quorvane::auth {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// URL-safe Base64 (A-Z a-z 0-9 - _) without padding.
std::string base64url(std::string_view bytes);

// `n` random bytes as URL-safe Base64; a failing source fails with kind auth
// and "the OS random source failed: " and its text.
AuthResult<std::string> random_urlsafe(std::size_t n, const RandomSource& random = os_random());

struct Pkce {
    std::string verifier;   // 43 characters
    std::string challenge;  // URL-safe Base64 of SHA-256 of `verifier`

    static AuthResult<Pkce> make(const RandomSource& random = os_random());
    static std::string challenge_of(std::string_view verifier);
};

// Letters, digits and "-._~" kept; every other byte "%XX" (a space "%20").
std::string percent_encode(std::string_view text);
// "k=v&k=v" of the encoded pairs in the order given.
std::string urlencode(const QueryPairs& pairs);

// "+" becomes a space, "%XX" its byte; a "%" not followed by two
// hexadecimal digits stays. Invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view text);
// Pieces split on "&", empty ones skipped, each split at its first "=".
QueryPairs query_params(std::string_view query);
std::optional<std::string> param(const QueryPairs& pairs, std::string_view key);

}  // namespace quorvane::auth
