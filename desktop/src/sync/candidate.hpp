// The turn-on candidate "sync-candidate" and the unsaved-code list
// "sync-code-unsaved" beside the notebook.
//
// "sync-candidate" maps an account id's text to the device id this device
// presents to that account and whether a recovery code minted for it is
// still owed to the person: {"ACCOUNT":{"device":"D","codeOwed":true}},
// compact, accounts in byte order. "sync-code-unsaved" lists, in the order
// they were added, the accounts whose recovery code the person has not yet
// confirmed saving. An empty map or list is never written: the file goes.
//
// `files()` is held around every read-modify-write of either file and of
// the code reminders; nothing else is locked while it is held. A candidate
// file that does not parse is kept as "sync-candidate.damaged-N" and logged,
// the operation's account is listed as owing its code (it may have been
// minted), and the operation goes on with an empty map, so that a damaged
// file never refuses turn-on, pairing, recovery and moves for good.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync::candidate {

inline constexpr const char* kCandidateMarker = "sync-candidate";
inline constexpr const char* kUnsavedMarker = "sync-code-unsaved";
inline constexpr const char* kRemindersMarker = "sync-code-reminders";

struct Candidate {
    std::string device;
    bool code_owed = false;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

using Map = std::map<std::string, Candidate>;

template <class T>
using Result = quorvane_support::Result<T, error::BridgeError>;

std::mutex& files() noexcept;

// The codec of "sync-candidate": unknown keys ignored, "device" required,
// "codeOwed" false when absent, a key given twice refused.
std::optional<Map> parse(std::string_view text);
std::string serialise(const Map& map);

Result<std::optional<Candidate>> entry(const std::filesystem::path& notebook, const std::string& account);
Result<void> remember(const std::filesystem::path& notebook, const std::string& account,
                      const std::string& device);
Result<void> remember_minting(const std::filesystem::path& notebook, const std::string& account,
                              const std::string& device);
Result<void> code_handed_back(const std::filesystem::path& notebook, const std::string& account);
Result<void> forget(const std::filesystem::path& notebook, const std::string& account);
Result<void> forget_all(const std::filesystem::path& notebook);

// True when listed, and when the list cannot be read.
bool code_unsaved(const std::filesystem::path& notebook, const std::string& account);
Result<void> mark_code_unsaved(const std::filesystem::path& notebook, const std::string& account);
// A list that does not parse is removed.
Result<void> clear_code_unsaved(const std::filesystem::path& notebook, const std::string& account);

// Removes the candidate, the unsaved-code list and the code reminders, in
// that order, stopping at the first failure.
Result<void> forget_for_wipe(const std::filesystem::path& notebook);

// The turn-on's steps that cannot fail their caller: a failure is logged.
// Clears the account's owed code ("code_still_reads_as_owed").
void no_code_owed(const std::filesystem::path& notebook, const std::string& account);
// Forgets the finished turn-on's entry of the signed-in account, if any
// ("finished_turn_ons_marker_stays").
void forget_this_sessions_turn_on(const std::filesystem::path& notebook, const std::optional<std::string>& signed_in);

}  // namespace quorvane::sync::candidate
