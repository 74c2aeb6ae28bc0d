// The move marks "sync-move-marks" beside the notebook: the move whose
// commit began and is not yet settled, the accounts that answered the
// sign-in prompt about moving notes, the account last signed in, the
// accounts a merge back gave a new keyset, and the automatic merge back's
// ledger. Accounts appear as their digests; callers pass digests.
//
//   {"answered":[],"lastSignedIn":null,"moving":null,"mergeBackMinted":[],"ledger":{}}
//
// Every operation reads the whole file, changes it and writes it whole,
// holding `files()` throughout; nothing but the log is locked meanwhile.
// A file that does not parse is never overwritten: it is kept as
// "sync-move-marks.damaged-N" and logged, so a half-done move it recorded
// can still be found by hand, and the marks start empty. When it cannot be
// kept, writes fail rather than replace it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync::move_marks {

inline constexpr const char* kMarker = "sync-move-marks";

struct Moving {
    std::string before;  // the installed identity: a device id or "none"
    bool replaces = false;
    std::optional<std::string> left_account;
    std::optional<std::string> left_row;
    friend bool operator==(const Moving&, const Moving&) = default;
};

struct LedgerEntry {
    std::uint32_t failed_tries = 0;
    bool started = false;
    bool passed_key_step = false;
    bool ended_this_pause = false;
    std::optional<std::int64_t> last_auto_success_at_ms;
    bool is_default() const { return *this == LedgerEntry{}; }
    friend bool operator==(const LedgerEntry&, const LedgerEntry&) = default;
};

struct Marks {
    std::set<std::string> answered;
    std::optional<std::string> last_signed_in;
    std::optional<Moving> moving;
    std::set<std::string> merge_back_minted;
    std::map<std::string, LedgerEntry> ledger;
    friend bool operator==(const Marks&, const Marks&) = default;
};

template <class T>
using Result = quorvane_support::Result<T, error::BridgeError>;

std::mutex& files() noexcept;

std::optional<Marks> parse(std::string_view text);
std::string serialise(const Marks& marks);

// The marks; a missing file is empty, a damaged one is kept aside (above).
Marks read(const std::filesystem::path& file);
Result<void> write(const std::filesystem::path& file, const Marks& marks);

Result<void> start_moving(const std::filesystem::path& notebook, const Moving& moving);
// Written even when "moving" already was null; a failure is logged.
void stop_moving(const std::filesystem::path& notebook);
std::optional<Moving> moving(const std::filesystem::path& notebook);
bool merge_back_minted(const std::filesystem::path& notebook, const std::string& digest);
Result<void> mark_merge_back_minted(const std::filesystem::path& notebook, const std::string& digest);
void clear_merge_back_minted(const std::filesystem::path& notebook, const std::string& digest);

// The automatic merge back's record of one account.
class Ledger {
public:
    Ledger(std::filesystem::path notebook, std::string digest);

    bool allows(std::int64_t now_ms) const;
    void started();
    void key_step_passed();
    void run_ended();
    void succeeded(std::int64_t now_ms);
    void failed();
    void needs_person();
    void settle_stale();
    // The pause ends: failed tries and the pause's end cleared.
    void pause_ended();

private:
    template <class Change>
    void change(Change&& rule);
    std::filesystem::path notebook_;
    std::string digest_;
};

// The pure rule of `Ledger::allows`.
bool allows(const std::optional<LedgerEntry>& entry, std::int64_t now_ms);

}  // namespace quorvane::sync::move_marks
