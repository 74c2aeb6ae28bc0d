// Strict readers of the relay's answers. Every answer is untrusted: a key
// that is absent or of the wrong kind ends the reading with the Malformed
// text that names it, never with a partial result. A value that is not an
// object simply lacks every key.
//
// Integers are read from the parser's integer forms only: a negative
// number, a fraction, an exponent or a number past 64 bits is "not an
// integer", and no value goes through a floating-point conversion.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quorvane_sync/relay.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync_client::relay::read {

using Json = nlohmann::json;
using quorvane_sync::relay::Bytes;
using quorvane_sync::relay::RelayError;
template <class T>
using Read = quorvane_support::Result<T, RelayError>;

// Any JSON value; "not JSON: " and the reader's text otherwise.
Read<Json> json(std::string_view body);
// The member `key` of an object; null for anything else.
const Json* member(const Json& value, std::string_view key);

Read<std::uint64_t> as_u64(const Json& value, std::string_view key);
Read<std::uint32_t> as_u32(const Json& value, std::string_view key);
Read<Bytes> as_bytes(const Json& value, std::string_view key);
Read<std::array<std::uint8_t, 32>> as_sha256(const Json& value, std::string_view key);
Read<std::string> as_string(const Json& value, std::string_view key, std::string_view not_string_text);
// A positive integer, or nothing: absent, null, a non-integer or 0.
std::optional<std::uint64_t> optional_u64(const Json& value, std::string_view key);
// Nothing when absent or null, else as as_bytes.
Read<std::optional<Bytes>> optional_bytes(const Json& value, std::string_view key);
// True only for the JSON true.
bool flag(const Json& value, std::string_view key);

Read<quorvane_sync::relay::Cursor> parse_cursor(const Json& value);
// "expires_at" as RFC 3339 with any offset, in milliseconds since 1970.
Read<std::int64_t> parse_expiry(const Json& value);
// An RFC 3339 date-time in milliseconds since 1970; none when malformed.
std::optional<std::int64_t> rfc3339_ms(std::string_view text);

// The first of "error", "message" and "detail" that is a non-empty string,
// cut to 200 characters.
std::optional<std::string> detail(std::string_view body);
// "error", trimmed, is "unknown device" in any ASCII case.
bool is_unknown_device(std::string_view body);
// "error", trimmed, is "device cut off" in any ASCII case.
bool is_cut_off(std::string_view body);

}  // namespace quorvane::sync_client::relay::read
