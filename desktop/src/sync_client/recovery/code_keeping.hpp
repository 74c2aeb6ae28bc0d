// The recovery code as the person keeps it: saved to a file of their
// choosing, noted as saved, and tested against the account without
// changing anything. The code travels only as an argument and an answer:
// no log line carries it, and every copy made here is wiped after use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "dispatch/dispatcher.hpp"
#include "error/bridge_error.hpp"
#include "sync_client/devices/lock.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync.hpp"

namespace quorvane::sync_client {
struct States;
}

namespace quorvane::sync_client::recovery {

inline constexpr const char* kSaveFilterName = "Text";
inline constexpr const char* kSaveExtension = "txt";
inline constexpr const char* kSaveName = "Quorvane recovery code.txt";

// The code and one line feed, nothing else, replacing `path` whole: the
// file is 0600 whatever the one it replaces allowed, and flushed before
// it takes the name, so a crash leaves the old file or the whole new one.
quorvane_support::Result<void, std::error_code> write_code_file(const std::filesystem::path& path,
                                                                std::string_view code);

// Whether a typed code opens the account signed in at the page's session
// epoch: "works" (also noting the code saved), "doesNotOpen", "typo",
// "noKeyset", "offline" when the relay cannot be reached, and "failed" for
// everything else (a moved epoch, no consent, no keys, no engine). A code
// that does not parse is a typo before any keychain read or relay call.
std::string test_code_with(const States& three, std::string_view code, std::uint64_t session);

// A new recovery code for the signed-in account once the device owner
// confirmed through `gate`; its text. The account's code is marked unsaved
// before the relay is asked, and the mark comes back to what it was only
// when no new code can have landed (a relay refusing this session or a
// closed sync, a backup refusing the account, no engine). Refusals are the
// pairing words ("signedOut", "notSetUpForBackup", a drive's word) and the
// lock's; other errors come as they are. Holds the drive gate around its
// relay work.
quorvane_support::Result<std::string, error::BridgeError> regenerate_recovery(const States& three, LockGate& gate);
// The command answers its failures as pairing's commands do
// (`rewrite_for_pairing`): nothing but pairing and lock words.

// "sync_save_recovery_code", "sync_recovery_code_saved",
// "sync_test_recovery_code", "sync_regenerate_recovery", "sync_recover"
// (recovery/join_with_code.hpp) and "sync_read_keys_again".
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::recovery
