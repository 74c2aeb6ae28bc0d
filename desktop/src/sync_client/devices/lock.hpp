// The device lock: three sync steps first ask the system to confirm that the
// device's owner is present (making a new recovery code, adding a device to
// the account, removing or cutting off a device). `LockGate` runs one check
// with the page's reason text and turns its outcome into a result;
// `LockCheck` is the check; `SystemLock` asks the desktop's owner check
// through the session-services door.
//
//   SystemLock lock(platform.session_services());
//   auto confirmed = LockGate(lock, reason).confirm(LockPurpose::RemoveDevice, *cancel);
//   if (!confirmed) return fail(confirmed.error());   // {"kind": "lock", "message": word}
//
// The check blocks its caller (a blocking-pool thread) until the person
// answered, the cancel flag was raised or the desktop's deadline passed.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::shell {
class SessionServices;
}

namespace quorvane::sync_client {

enum class LockPurpose : std::uint8_t { NewRecoveryCode = 0, AddDevice = 1, RemoveDevice = 2 };
enum class LockOutcome : std::uint8_t { Confirmed = 0, Failed = 1, Cancelled = 2, NoLock = 3, Unavailable = 4 };

// The text the prompt shows when the page gave none.
std::string_view default_reason(LockPurpose purpose);
// The page's text trimmed of white space at both ends and cut to its first
// 200 characters (not bytes); the purpose's default when nothing is left.
std::string prompt_reason(const std::optional<std::string>& given, LockPurpose purpose);
inline constexpr std::size_t kReasonCharacters = 200;

class LockCheck {
public:
    virtual ~LockCheck() = default;
    virtual LockOutcome confirm(LockPurpose purpose, const std::string& reason, const std::atomic<bool>& cancel) = 0;
};

class LockGate {
public:
    // Both are borrowed for the one check.
    LockGate(LockCheck& check, std::optional<std::string> reason) : check_(&check), reason_(std::move(reason)) {}

    // Success, or BridgeError::Lock with "failed", "cancelled", "noLock" or
    // "unavailable". A cancel flag already raised answers "cancelled"
    // without asking.
    quorvane_support::Result<void, error::BridgeError> confirm(LockPurpose purpose, const std::atomic<bool>& cancel);

private:
    LockCheck* check_;
    std::optional<std::string> reason_;
};

// The desktop's check. One system prompt at a time in the whole process: a
// check while another prompt shows answers Cancelled at once and leaves
// that prompt alone.
class SystemLock final : public LockCheck {
public:
    explicit SystemLock(shell::SessionServices& services) : services_(&services) {}
    LockOutcome confirm(LockPurpose purpose, const std::string& reason, const std::atomic<bool>& cancel) override;

    // Raised while a system prompt shows.
    static bool prompt_showing();

private:
    shell::SessionServices* services_;
};

}  // namespace quorvane::sync_client
