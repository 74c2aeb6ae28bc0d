// How a move ended before it landed: an outcome word the page acts on, for
// "failed" a failure word, and for "deviceLimit" the account's limit.
// Failures the person can act on keep their own words; anything unexpected
// is "failed"/"other" with one WARN "move_stopped" (area "sync", no fields:
// the error's text never reaches the log).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::sync_client {
struct DriveFailure;
}

namespace quorvane::sync_client::moves {

namespace outcome {
inline constexpr const char* kStopped = "stopped";
inline constexpr const char* kGone = "gone";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kSignIn = "signIn";
inline constexpr const char* kDeviceLimit = "deviceLimit";
inline constexpr const char* kNeedsJoin = "needsJoin";
inline constexpr const char* kNeedsPerson = "needsPerson";
// The move runner's own words.
inline constexpr const char* kDone = "done";
inline constexpr const char* kNeedsConsent = "needsConsent";
inline constexpr const char* kNotDue = "notDue";
}  // namespace outcome

namespace failure {
inline constexpr const char* kOther = "other";
inline constexpr const char* kOffline = "offline";
inline constexpr const char* kServerFailed = "serverFailed";
inline constexpr const char* kSyncClosed = "syncClosed";
inline constexpr const char* kCarriesDeletions = "carriesDeletions";
}  // namespace failure

struct Stop {
    std::string outcome;
    std::optional<std::string> failure;
    std::optional<std::uint32_t> limit;
    friend bool operator==(const Stop&, const Stop&) = default;

    static Stop word(const char* outcome) { return Stop{outcome, std::nullopt, std::nullopt}; }
    static Stop failed(const char* why) { return Stop{outcome::kFailed, why, std::nullopt}; }
    // "failed"/"other" after one WARN "move_stopped"; the error is dropped.
    static Stop unexpected();
    template <class Error>
    static Stop other(const Error&) {
        return unexpected();
    }
    static Stop of_failure(const DriveFailure& failure);
};

}  // namespace quorvane::sync_client::moves
