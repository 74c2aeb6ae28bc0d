/*
 * Gives each kind of relay error two texts: message() is a sentence, debug() a structured form
 * with the variant's name and its fields. Both switch on `kind`, which decides what the shared
 * `value`, `bytes_limit`, `text` and `retry_after_secs` stand for, so a new kind needs a case in
 * both.
 */
#include "quorvane_sync/wire/relay_error.hpp"

#include "quorvane_support/debug_quoted.hpp"

namespace quorvane_sync::relay {
using quorvane_support::debug_quoted;

// `value` is read by kind: the generation the relay holds, the floor it accepts, bytes used, a
// device count or a byte limit. A GenerationConflict with value 7 reads "generation conflict; the
// relay holds 7".
std::string RelayError::message() const {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    switch (kind) {
        case Kind::Unauthorized:
            // One kind covers two situations, told apart by is_cut_off(): a device cut off from
            // the account and a rejected session.
            return is_cut_off() ? "the relay cut this device off from the account" : "the relay rejected this session";
        case Kind::UnknownDevice: return "the relay has no row for this device handle";
        case Kind::SyncClosed: return "sync is not open on this server";
        case Kind::CursorGone: return "this device's cursor has been truncated away";
        case Kind::GenerationConflict: return "generation conflict; the relay holds " + n(value);
        case Kind::CollectFloor: return "the relay refused the collect floor; it accepts " + n(value);
        case Kind::QuotaExceeded: return "over quota: " + n(value) + " of " + n(bytes_limit) + " bytes";
        case Kind::DeviceLimit: return "this account already has " + n(value) + " devices";
        case Kind::TooLarge: return "the relay refused a body above its " + n(value) + "-byte limit";
        case Kind::PairSessionGone: return "no such pairing session";
        case Kind::PairSessionAnswered: return "this pairing session was already answered";
        case Kind::PairNotConfirmed: return "the joining device has not confirmed the digits";
        case Kind::PairRateLimited: return "too many pairing attempts";
        case Kind::RateLimited:
            // The wait is optional, and zero seconds still counts as given: the test is whether a
            // value is present, not its size.
            return retry_after_secs ? "rate limited; retry after " + n(*retry_after_secs) + "s"
                                    : "rate limited";
        case Kind::Unavailable: return "the relay is temporarily unavailable";
        case Kind::Transport: return "transport: " + text;
        case Kind::Malformed: return "the relay's answer was malformed: " + text;
        case Kind::RelayBehind: return "the relay is behind this device: " + text;
        case Kind::Unsupported: return "the relay does not offer this route";
    }
    // Reached only when `kind` matches no case; the error then reads like Unavailable, here and in
    // debug().
    return "the relay is temporarily unavailable";
}

std::string RelayError::debug() const {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    switch (kind) {
        case Kind::Unauthorized: return is_cut_off() ? "Unauthorized(\"device cut off\")" : "Unauthorized";
        case Kind::UnknownDevice: return "UnknownDevice";
        case Kind::SyncClosed: return "SyncClosed";
        case Kind::CursorGone: return "CursorGone";
        case Kind::GenerationConflict: return "GenerationConflict(" + n(value) + ")";
        case Kind::CollectFloor: return "CollectFloor { accept: " + n(value) + " }";
        // With value 90 and bytes_limit 100 this gives "QuotaExceeded { bytes_used: 90,
        // bytes_limit: 100 }".
        case Kind::QuotaExceeded:
            return "QuotaExceeded { bytes_used: " + n(value) + ", bytes_limit: " + n(bytes_limit) +
                   " }";
        case Kind::DeviceLimit: return "DeviceLimit { limit: " + n(value) + " }";
        case Kind::TooLarge: return "TooLarge { limit_bytes: " + n(value) + " }";
        case Kind::PairSessionGone: return "PairSessionGone";
        case Kind::PairSessionAnswered: return "PairSessionAnswered";
        case Kind::PairNotConfirmed: return "PairNotConfirmed";
        case Kind::PairRateLimited: return "PairRateLimited";
        case Kind::RateLimited:
            return "RateLimited { retry_after_secs: " +
                   (retry_after_secs ? "Some(" + n(*retry_after_secs) + ")" : std::string("None")) +
                   " }";
        case Kind::Unavailable: return "Unavailable";
        // Free text goes through debug_quoted, unlike in message(), which appends it as it is.
        case Kind::Transport: return "Transport(" + debug_quoted(text) + ")";
        case Kind::Malformed: return "Malformed(" + debug_quoted(text) + ")";
        case Kind::RelayBehind: return "RelayBehind(" + debug_quoted(text) + ")";
        case Kind::Unsupported: return "Unsupported";
    }
    return "Unavailable";
}

}  // namespace quorvane_sync::relay
