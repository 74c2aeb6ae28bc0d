// The updater's phase and the status the page reads.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quorvane::updates {

struct Phase {
    enum class Kind { Idle, Checking, UpToDate, Downloading, Ready, Installing, Failed };
    Kind kind = Kind::Idle;
    std::string version;                 // downloading, ready, installing
    std::uint64_t received = 0;          // downloading
    std::optional<std::uint64_t> total;  // downloading, when the host told the size
    std::optional<std::string> notes;    // ready
    std::string reason;                  // failed

    static Phase idle() { return {}; }
    static Phase checking() { return with(Kind::Checking); }
    static Phase up_to_date() { return with(Kind::UpToDate); }
    static Phase downloading(std::string version, std::uint64_t received,
                             std::optional<std::uint64_t> total);
    static Phase ready(std::string version, std::optional<std::string> notes);
    static Phase installing(std::string version);
    static Phase failed(std::string reason);

    // {"kind": …, then the variant's own keys in their fixed order}.
    nlohmann::ordered_json to_json() const;
    friend bool operator==(const Phase&, const Phase&) = default;

private:
    static Phase with(Kind kind) {
        Phase p;
        p.kind = kind;
        return p;
    }
};

// The preferences kept in "update-settings.json".
struct Prefs {
    bool auto_check = true;
    bool popups = true;
    std::optional<std::int64_t> last_checked;  // ms since 1970
    std::optional<std::string> told_about;
    friend bool operator==(const Prefs&, const Prefs&) = default;
};

// The file's text: compact, keys in their fixed order, null for none.
std::string prefs_text(const Prefs& prefs);
// The preferences in a file's text; any fault (not JSON, a wrong type, a
// repeated key) gives all defaults. Unknown keys are ignored.
Prefs prefs_from_text(std::string_view text);

struct UpdateStatus {
    std::string version;
    Phase phase;
    std::optional<std::int64_t> last_checked;
    bool auto_check = true;
    bool popups = true;
    // This copy can install its own updates (an install it may write); a
    // build folder or a system install is updated by whoever installed it.
    bool updates_itself = true;
    nlohmann::ordered_json to_json() const;
};

// Notes as shown: white space trimmed at both ends, none when nothing is left.
std::optional<std::string> trimmed_notes(const std::optional<std::string>& notes);

}  // namespace quorvane::updates
