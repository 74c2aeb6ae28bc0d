// The failure of any sync flow as the front end sees it: a health word from
// a closed list, the BridgeError, and for some words a detail or a device
// limit. `classify` maps the sync library's errors onto the words; `halts`
// says which words stop the drive loop until something lifts the halt.
//
// A detail never carries a text the error carried: it is the error's name,
// at most two variant names (or a BridgeError's variant and the first word
// of its message) joined by ".".
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/api_types.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_sync/relay.hpp"

namespace quorvane::sync_client {

using error::BridgeError;

namespace health {
inline constexpr const char* kNotDriven = "notDriven";
inline constexpr const char* kUnauthorized = "unauthorized";
inline constexpr const char* kUnknownDevice = "unknownDevice";
inline constexpr const char* kSyncClosed = "syncClosed";
inline constexpr const char* kOffline = "offline";
inline constexpr const char* kQuotaExceeded = "quotaExceeded";
inline constexpr const char* kDeviceLimit = "deviceLimit";
inline constexpr const char* kTooLarge = "tooLarge";
inline constexpr const char* kServerFailed = "serverFailed";
inline constexpr const char* kRelayBehind = "relayBehind";
inline constexpr const char* kNotBackupAccount = "notBackupAccount";
inline constexpr const char* kUnreadableNote = "unreadableNote";
inline constexpr const char* kUnreadableCategory = "unreadableCategory";
inline constexpr const char* kUnexpected = "unexpected";
// The relay's answers keep breaking its protocol (a wrong type, a page that
// is not whole): passes go on being tried, nothing of such answers is used.
inline constexpr const char* kRelayGarbled = "relayGarbled";
// A page the relay serves keeps failing to open at the same place
// (unopened_pages.hpp): nothing of it is used, and the loop stops.
inline constexpr const char* kRelayUnopenable = "relayUnopenable";
// The relay says another of the account's devices cut this one off: the
// session ends and the account's synced data is forgotten here (cut_off/),
// and the loop stops until someone signs in again.
inline constexpr const char* kCutOff = "cutOff";
// A join that has not read the account to its end yet: the notebook holds
// only part of what it will.
inline constexpr const char* kReceiving = "receiving";
// A pass met a clock far from this device's, either way (another device's
// ops stamped far ahead, or the relay's clock far behind this one's): sync
// goes on and the person is told to check the clocks.
inline constexpr const char* kClockSkew = "clockSkew";
inline constexpr const char* kOk = "ok";
}  // namespace health

struct DriveFailure {
    std::string health;
    BridgeError error;
    std::optional<std::string> detail;
    std::optional<std::uint32_t> limit;
};

bool halts(std::string_view word);

DriveFailure classify(const quorvane_sync::relay::DriveError& error);
// "unexpected" with the BridgeError's name as its detail.
DriveFailure local(const BridgeError& error);
DriveFailure not_driven(BridgeError error);
// A join stash that could not be read, written or rebuilt: "offline", no
// detail. The stash keeps its rows and the next pass folds it again. A fold
// that the drive itself refused is `classify`'s word instead.
DriveFailure join_failure(BridgeError error);
// "notDriven" "the account changed during the check".
DriveFailure account_changed();
// A relay client that could not be made: SessionNotRenewed "serverFailed",
// SyncGated "unauthorized", anything else "offline".
DriveFailure client_failure(const BridgeError& error);

// Answers that break the relay's protocol once may be one bad proxy, one
// torn deploy or a page cut in transit: they are read as the relay being
// unavailable, and only a run of them over at least `kGarbledPasses` failed
// passes spanning `kGarbledSpan` is reported as "relayGarbled". Neither
// halts the loop, so sync resumes by itself once answers are right; a good
// pass ends the run. Guarded by its own mutex; never held while another
// lock is taken.
class GarbledAnswers {
public:
    static constexpr std::uint32_t kGarbledPasses = 3;
    static constexpr std::chrono::minutes kGarbledSpan{15};

    // The failure as the status reports it; counts "relayGarbled" failures.
    DriveFailure judge(DriveFailure failure, std::chrono::steady_clock::time_point now);
    void clear();

private:
    std::mutex mutex_;
    std::uint32_t passes_ = 0;
    std::chrono::steady_clock::time_point since_{};
};

// The relay error standing for a renewal that failed.
quorvane_sync::relay::RelayError relay_error_for(auth::NotRenewed failed);

// The name of an error from its debug form: split at "(", ")", "{", "}",
// ",", " " and the double quote, empty pieces skipped, at most the first
// two kept while each is ASCII letters and digits alone, joined by ".".
std::string error_name(std::string_view debug);

}  // namespace quorvane::sync_client
