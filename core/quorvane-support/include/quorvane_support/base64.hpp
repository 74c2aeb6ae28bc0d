// Standard base64 (RFC 4648 section 4: "A"-"Z", "a"-"z", "0"-"9", "+", "/"
// and "=" padding), as the service's wire formats carry byte strings.
//
// Writing goes through libcrypto. Reading is strict, because every text read
// here comes from outside: only the one canonical spelling of a byte string
// is accepted (the length a multiple of four, the padding present and only
// at the end, and the bits below the last whole byte zero), so two different
// texts never stand for the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_support::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);
// Appends the encoding to `out` (no copy of a large text).
void encode_into(std::span<const std::uint8_t> bytes, std::string& out);

// None for anything but the canonical encoding of some byte string; the
// empty text is the empty string.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace quorvane_support::base64
