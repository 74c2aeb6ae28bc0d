// The reminder state files beside the notebook: "reminders-fired.json" and
// "reminders-armed.json" (sorted fire keys), "reminders-seen.json" (the seen
// mark in milliseconds) and "reminders-date-only.json" (the date-only rows).
// Every file is replaced whole and durably (a power cut never leaves an empty
// fired file, which would ring the last day's alerts twice); an empty set
// removes its file. Reads refuse anything not exactly in form, file by file;
// write failures are dropped: memory stays in force until a later save.
// Callers hold the scheduler's lock, so two writers of one file never meet.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "notifications/candidate.hpp"
#include "notifications/date_only.hpp"
#include "notifications/instant.hpp"

namespace quorvane::notifications {

inline constexpr std::string_view kFiredFile = "reminders-fired.json";
inline constexpr std::string_view kSeenFile = "reminders-seen.json";
inline constexpr std::string_view kDateOnlyFile = "reminders-date-only.json";
inline constexpr std::string_view kArmedFile = "reminders-armed.json";

// Keys as a compact array of [id, ms] pairs; none unless every element is
// exactly a string and a signed 64-bit integer.
std::string keys_text(const KeySet& keys);
std::optional<KeySet> read_keys_text(std::string_view text);
// One integer of milliseconds; none for anything else or an instant out of range.
std::optional<Instant> read_seen_text(std::string_view text);

struct FiredStore {
    std::filesystem::path fired;
    std::filesystem::path seen;
    std::filesystem::path date_only;
    std::filesystem::path armed;

    static FiredStore in(const std::filesystem::path& folder);

    std::optional<Instant> read_seen() const;
    // The fired keys at or after `horizon`, the date-only rows and the armed
    // set; each unreadable file counts as empty.
    void load(Millis horizon, KeySet& fired_set, date_only::Rows& rows, KeySet& armed_set) const;
    // The fired keys at or after `horizon`.
    void save(const KeySet& fired_set, Millis horizon) const;
    void save_armed(const KeySet& armed_set) const;
    void save_seen(Instant seen_mark) const;
    static void save_date_only(const std::filesystem::path& path, const date_only::Rows& rows);
};

}  // namespace quorvane::notifications
