// What the relay answered, or failed to answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane_sync::relay {

struct RelayError {
    enum class Kind {
        Unauthorized,
        UnknownDevice,
        SyncClosed,
        CursorGone,
        GenerationConflict,
        CollectFloor,
        QuotaExceeded,
        DeviceLimit,
        TooLarge,
        PairSessionGone,
        PairSessionAnswered,
        PairNotConfirmed,
        PairRateLimited,
        RateLimited,
        Unavailable,
        Transport,
        Malformed,
        RelayBehind,
        Unsupported,
    };

    Kind kind = Kind::Unavailable;
    // GenerationConflict: the relay's generation; CollectFloor: the floor it
    // accepts; QuotaExceeded: bytes used; DeviceLimit: the limit; TooLarge:
    // the byte limit.
    std::uint64_t value = 0;
    std::uint64_t bytes_limit = 0;                 // QuotaExceeded
    std::optional<std::uint64_t> retry_after_secs;  // RateLimited, Unavailable
    std::string text;                              // Transport, Malformed, RelayBehind; Unauthorized: kCutOff or empty

    // The relay's words for a device another of the account's devices cut off.
    static constexpr const char* kCutOff = "device cut off";

    static RelayError of(Kind kind) { return RelayError{kind, 0, 0, std::nullopt, {}}; }
    static RelayError generation_conflict(std::uint64_t held) {
        return RelayError{Kind::GenerationConflict, held, 0, std::nullopt, {}};
    }
    static RelayError collect_floor(std::uint64_t accept) {
        return RelayError{Kind::CollectFloor, accept, 0, std::nullopt, {}};
    }
    static RelayError quota_exceeded(std::uint64_t bytes_used, std::uint64_t bytes_limit) {
        return RelayError{Kind::QuotaExceeded, bytes_used, bytes_limit, std::nullopt, {}};
    }
    static RelayError device_limit(std::uint32_t limit) {
        return RelayError{Kind::DeviceLimit, limit, 0, std::nullopt, {}};
    }
    static RelayError too_large(std::uint64_t limit_bytes) {
        return RelayError{Kind::TooLarge, limit_bytes, 0, std::nullopt, {}};
    }
    static RelayError rate_limited(std::optional<std::uint64_t> retry_after_secs) {
        return RelayError{Kind::RateLimited, 0, 0, retry_after_secs, {}};
    }
    static RelayError transport(std::string text) { return with_text(Kind::Transport, std::move(text)); }
    static RelayError malformed(std::string text) { return with_text(Kind::Malformed, std::move(text)); }
    static RelayError relay_behind(std::string text) {
        return with_text(Kind::RelayBehind, std::move(text));
    }
    // Unauthorized because this device was cut off, not because the session
    // was refused: no renewal lets it in again.
    static RelayError cut_off() { return with_text(Kind::Unauthorized, kCutOff); }
    bool is_cut_off() const { return kind == Kind::Unauthorized && text == kCutOff; }

    // The display text.
    std::string message() const;
    // The variant name with its fields.
    std::string debug() const;

    friend bool operator==(const RelayError&, const RelayError&) = default;

private:
    static RelayError with_text(Kind kind, std::string text) {
        return RelayError{kind, 0, 0, std::nullopt, std::move(text)};
    }
};

}  // namespace quorvane_sync::relay
