// This device's name: the kind of machine and the system it runs, as the
// relay's roster shows it (sealed as the device's label) and as the account
// events this device seals carry it. A name never exceeds 32 bytes of UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <quorvane_storage/sqlite.hpp>

namespace quorvane::sync::device_name {

inline constexpr std::size_t max_bytes = 32;

// What this machine says of itself: the kind ("PC"), the system's name and
// its version (empty when it cannot be read).
struct Machine {
    std::string kind;
    std::string system;
    std::string version;
};

// The description read from the text of an os-release file: the system's
// NAME and VERSION_ID; without a VERSION_ID the PRETTY_NAME stands for the
// system and the version is empty. "Linux" when the text names nothing.
Machine from_os_release(std::string_view text);

// /etc/os-release, else /usr/lib/os-release, read through from_os_release.
Machine this_machine();

// "kind (system version)" when that fits in 32 bytes, else the system text
// ("system version", trimmed) alone, cut to 32 bytes on a character boundary.
// Without a kind, the system text alone.
std::string compose_label(std::optional<std::string_view> kind, std::string_view system, std::string_view version);

// This device's name for the relay: compose_label with this machine's kind.
std::string device_label();

// Stores the label for the event log; false when it could not be stored.
bool set_event_label(quorvane_storage::Connection& conn, const std::string& label);

}  // namespace quorvane::sync::device_name
