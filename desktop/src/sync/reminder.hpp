// The recovery-code reminders "sync-code-reminders" beside the notebook:
// per account digest, when the 182-day clock started ("anchorMs"), until
// when the question is put off ("notNowUntilMs") and whether it is off.
//
//   {"DIGEST":{"anchorMs":1,"notNowUntilMs":2,"off":false}}
//
// Compact, digests in byte order, "off" always written, the times left out
// when none. A file that does not parse reads as empty, without error, and
// the next change rewrites it with the changed entry only. Every change is
// one read-modify-write under `candidate::files()`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::sync::reminder {

inline constexpr std::int64_t kDueAfterMs = 15'724'800'000;  // 182 days
inline constexpr std::int64_t kNotNowMs = 2'592'000'000;     // 30 days

struct Record {
    std::optional<std::int64_t> anchor_ms;
    std::optional<std::int64_t> not_now_until_ms;
    bool off = false;
    friend bool operator==(const Record&, const Record&) = default;
};

using Map = std::map<std::string, Record>;

template <class T>
using Result = quorvane_support::Result<T, error::BridgeError>;

std::optional<Map> parse(std::string_view text);
std::string serialise(const Map& map);

// Every record; an unreadable file fails "reading a sync marker: CAUSE".
Result<Map> read_all(const std::filesystem::path& notebook);

// The clock restarts at `now` unless it stands later already.
Result<void> stamp(const std::filesystem::path& notebook, const std::string& digest, std::int64_t now_ms);
// The schedule's start: an entry without "anchorMs" gets `now`.
Result<void> start(const std::filesystem::path& notebook, const std::string& digest, std::int64_t now_ms);
// Quiet until `now` + 30 days.
Result<void> not_now(const std::filesystem::path& notebook, const std::string& digest, std::int64_t now_ms);
Result<void> set_off(const std::filesystem::path& notebook, const std::string& digest, bool off);

// The person's two answers for the account still current at the page's
// epoch (none: the epoch moved, nothing happens); failures are logged.
void not_now_with(const std::filesystem::path& notebook, const std::optional<std::string>& current_digest,
                  std::int64_t now_ms);
void set_off_with(const std::filesystem::path& notebook, const std::optional<std::string>& current_digest,
                  bool off);

// Whether the record alone makes the question due at `now`: an anchor 182
// days past, not put off, not off. A sum past the 64-bit range never falls
// due. The other conditions (not paused, code saved, ...) are the caller's.
bool due(const Record& record, std::int64_t now_ms);

}  // namespace quorvane::sync::reminder
