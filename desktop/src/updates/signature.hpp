// Detached package signatures in the minisign text format, checked with
// OpenSSL's Ed25519.
//
// A public key document is two lines: an untrusted comment, then base64 of
// "Ed", an 8-byte key id and the 32-byte key. A signature document is four
// lines: an untrusted comment; base64 of the algorithm ("Ed": the signature
// is over the bytes themselves, "ED": over their BLAKE2b-512 digest), the
// signer's key id and the 64-byte signature; "trusted comment: " and its
// text; base64 of a 64-byte signature over the first signature followed by
// the trusted comment's text. Anything malformed is a refusal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"

namespace quorvane::updates {

struct PublicKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// Strict base64 (standard alphabet, padded, no white space).
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// The key from the configured text: base64 of the two-line key document.
quorvane_support::Result<PublicKey, std::string> read_public_key(std::string_view configured);
// The key from the two-line document itself.
quorvane_support::Result<PublicKey, std::string> read_public_key_document(
    std::string_view document);

// Checks `signature` (the four-line document) over `bytes`; answers the
// trusted comment's text when both signatures hold under `key`.
quorvane_support::Result<std::string, std::string> verify_signature(const PublicKey& key,
                                                                    std::string_view signature,
                                                                    std::string_view bytes);

// The version a trusted comment names with a "version:<v>" word, if any.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace quorvane::updates
