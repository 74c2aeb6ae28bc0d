/*
 * Turns the text of a relay answer into typed values or a RelayError. The body is parsed first,
 * and that step decides whether a failure counts as transport or as a broken protocol. Field
 * readers then look up one key at a time in the parsed value, the narrower ones building on the
 * wider ones, so an error found below passes up unchanged. Nothing is kept between calls, so the
 * fields of one answer can be read in any order.
 */
#include "sync_client/relay/wire_read.hpp"

#include <chrono>

#include "auth/auth_api.hpp"
#include "quorvane_support/ascii.hpp"
#include "quorvane_support/base64.hpp"
#include "quorvane_support/debug_quoted.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane::sync_client::relay::read {

namespace {

using quorvane_support::fail;

std::string quoted_key(std::string_view key) { return "`" + std::string(key) + "`"; }

RelayError missing(std::string_view key) { return RelayError::malformed("missing " + quoted_key(key)); }

// Digits at `text[at..at+n)` as a number; none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
    // The whole range must lie inside the text, so a caller may ask for positions past its end and
    // get nothing.
    if (at + n > text.size()) return std::nullopt;
    int value = 0;
    // A sign or a space is refused like any other non-digit. "07" gives 0, then 0 * 10 + 7 = 7.
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

Read<Json> json(std::string_view body) {
    auto parsed = quorvane_support::json::parse_strict(body);
    if (!parsed) {
        // A body that is not JSON at all is no answer of the relay's (a
        // captive portal's page, a proxy's error, a body emptied or cut on
        // the way): it counts as the network failing, retried like one. JSON
        // that the strict reader refuses (a key given twice, nesting too
        // deep) did come from something speaking JSON: the relay broke its
        // protocol.
        if (!Json::accept(body)) return fail(RelayError::transport("the answer is not JSON: " + parsed.error().message));
        return fail(RelayError::malformed("not JSON: " + parsed.error().message));
    }
    return std::move(*parsed);
}

// The pointer refers into `value` itself, so it is good only while that value lives and is not
// changed.
const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

Read<std::uint64_t> as_u64(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (!found) return fail(missing(key));
    // The parser keeps every non-negative integer that fits 64 bits as an
    // unsigned value; negatives, fractions and larger numbers are other kinds.
    if (!found->is_number_unsigned()) return fail(RelayError::malformed(quoted_key(key) + " is not an integer"));
    return found->get<std::uint64_t>();
}

Read<std::uint32_t> as_u32(const Json& value, std::string_view key) {
    auto wide = as_u64(value, key);
    if (!wide) return fail(std::move(wide).error());
    // Checked before the cast, which would otherwise wrap: 4,294,967,296 would come out as 0.
    if (*wide > 0xFFFF'FFFFull) return fail(RelayError::malformed(quoted_key(key) + " does not fit a u32"));
    return static_cast<std::uint32_t>(*wide);
}

Read<Bytes> as_bytes(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (!found) return fail(missing(key));
    // The kind is checked first because get_ref throws on a value that is not a string.
    if (!found->is_string()) return fail(RelayError::malformed(quoted_key(key) + " is not a base64 string"));
    auto bytes = quorvane_support::base64::decode(found->get_ref<const std::string&>());
    if (!bytes) return fail(RelayError::malformed("a base64 field did not decode"));
    return std::move(*bytes);
}

Read<std::array<std::uint8_t, 32>> as_sha256(const Json& value, std::string_view key) {
    auto bytes = as_bytes(value, key);
    if (!bytes) return fail(std::move(bytes).error());
    // The copy below writes as many bytes as were decoded, so a longer value would run past the
    // array and a shorter one would leave zeros at its end.
    if (bytes->size() != 32) return fail(RelayError::malformed(quoted_key(key) + " is not 32 bytes"));
    std::array<std::uint8_t, 32> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

// The caller supplies the whole text for a value of the wrong kind, while an absent key still gets
// the common "missing" text.
Read<std::string> as_string(const Json& value, std::string_view key, std::string_view not_string_text) {
    const Json* found = member(value, key);
    if (!found) return fail(missing(key));
    if (!found->is_string()) return fail(RelayError::malformed(std::string(not_string_text)));
    return found->get<std::string>();
}

std::optional<std::uint64_t> optional_u64(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (!found || !found->is_number_unsigned()) return std::nullopt;
    const auto n = found->get<std::uint64_t>();
    if (n == 0) return std::nullopt;
    return n;
}

Read<std::optional<Bytes>> optional_bytes(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    // Null has to be caught here, since as_bytes would refuse it as not a string. A value that is
    // present but is not valid base64 remains an error.
    if (!found || found->is_null()) return std::optional<Bytes>{};
    auto bytes = as_bytes(value, key);
    if (!bytes) return fail(std::move(bytes).error());
    return std::optional<Bytes>{std::move(*bytes)};
}

bool flag(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    // is_boolean comes before get<bool>, which throws on other kinds. The number 1 and the string
    // "true" both read as false.
    return found && found->is_boolean() && found->get<bool>();
}

Read<quorvane_sync::relay::Cursor> parse_cursor(const Json& value) {
    auto token = as_string(value, "cursor", "`cursor` is not a string");
    if (!token) return fail(std::move(token).error());
    auto cursor = quorvane_sync::relay::Cursor::parse(*token);
    if (!cursor) return fail(RelayError::malformed("bad cursor token " + quorvane_support::debug_quoted(*token, 200)));
    return *cursor;
}

// The date and time sit at fixed positions. From there `at` walks over the optional fraction and
// the required offset, and it must land exactly on the end of the text.
std::optional<std::int64_t> rfc3339_ms(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    const auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    const auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    // The order of the tests matters: once `second` was read the text has at least 19 characters,
    // so the separator positions can be indexed.
    if (!year || !month || !day || !hour || !minute || !second || t[4] != '-' || t[7] != '-' ||
        (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    // Second 60 is let through for leap seconds and simply carries over: 23:59:60 gives the same
    // instant as 00:00:00 on the next day.
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses month 0 or 13 and days the month lacks, such as 31 June or 29 February outside a
    // leap year.
    if (!date.ok()) return std::nullopt;
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < t.size() && t[at] == '.') {
        ++at;
        const std::size_t start = at;
        // The scale goes 100, 10, 1 and then 0, so ".1239" adds 100 + 20 + 3 + 0 = 123. Digits
        // after the third are dropped, and a long fraction cannot overflow.
        int scale = 100;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
            millis += scale * (t[at] - '0');
            scale /= 10;
            ++at;
        }
        // A dot must be followed by at least one digit.
        if (at == start) return std::nullopt;
    }
    std::int64_t offset_minutes = 0;
    if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
        ++at;
    } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
        const auto oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
        // `om` having been read proves that the text reaches past at + 3, so the colon can be
        // tested after it.
        if (!oh || !om || t[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset_minutes = (*oh * 60 + *om) * (t[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != t.size()) return std::nullopt;
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    // The offset is subtracted because a positive one means local time is ahead of UTC. For
    // 1970-01-02T00:00:00.5+01:00 this is 86,400 - 3,600 = 82,800 seconds, returned as 82,800,500
    // ms.
    const std::int64_t seconds = days * 86'400 + *hour * 3'600 + *minute * 60 + *second - offset_minutes * 60;
    return seconds * 1'000 + millis;
}

Read<std::int64_t> parse_expiry(const Json& value) {
    auto text = as_string(value, "expires_at", "`expires_at` is not a string");
    if (!text) return fail(std::move(text).error());
    auto ms = rfc3339_ms(*text);
    if (!ms) return fail(RelayError::malformed("`expires_at` is not RFC 3339"));
    return *ms;
}

std::optional<std::string> detail(std::string_view body) { return auth::detail(body); }

namespace {

// A body that does not parse, or whose "error" is absent or not a string, gives false, so only a
// clear statement counts. " Unknown Device " matches "unknown device".
bool error_says(std::string_view body, std::string_view words) {
    auto parsed = quorvane_support::json::parse_strict(body);
    if (!parsed) return false;
    const Json* error = member(*parsed, "error");
    if (!error || !error->is_string()) return false;
    return quorvane_support::ascii::equal_ignoring_case(quorvane_support::ascii::trim(error->get_ref<const std::string&>()),
                                                        words);
}

}  // namespace

bool is_unknown_device(std::string_view body) { return error_says(body, "unknown device"); }

bool is_cut_off(std::string_view body) { return error_says(body, "device cut off"); }

}  // namespace quorvane::sync_client::relay::read
