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

// What this machine says of itself: the kind (the name its owner gave it,
// "PC" when none), the system's name and its version (empty when it cannot
// be read).
struct Machine {
    std::string kind;
    std::string system;
    std::string version;
};

// The description read from the text of an os-release file, with the kind
// "PC": the system's NAME and VERSION_ID; without a VERSION_ID the
// PRETTY_NAME stands for the system and the version is empty. A trailing
// "GNU/Linux" or "Linux" is dropped from the name ("Debian GNU/Linux" reads
// "Debian"): every device here runs Linux, and the words would push the
// owner's name for the machine out of the 32 bytes. "Linux" when the text
// names nothing else.
Machine from_os_release(std::string_view text);

// The kind of machine from the texts of /etc/machine-info and /etc/hostname:
// the pretty host name, else the static host name, else "PC". A host name
// that names no machine ("localhost") counts as none.
std::string machine_kind(std::string_view machine_info, std::string_view static_hostname);

// Where this machine's description is read from.
struct MachineFiles {
    std::string os_release = "/etc/os-release";
    std::string os_release_fallback = "/usr/lib/os-release";
    std::string machine_info = "/etc/machine-info";
    std::string hostname = "/etc/hostname";
};

// The os-release file (else its fallback) through from_os_release, with the
// kind from the machine-info and host name files through machine_kind.
Machine this_machine(const MachineFiles& files = {});

// "kind (system version)" when that fits in 32 bytes, else the system text
// ("system version", trimmed) alone, cut to 32 bytes on a character boundary.
// Without a kind, the system text alone.
std::string compose_label(std::optional<std::string_view> kind, std::string_view system, std::string_view version);

// This device's name for the relay: compose_label with this machine's kind.
// Only a registration seals it: a device already registered keeps its label
// until it registers again.
std::string device_label(const MachineFiles& files = {});

// Stores the label for the event log; false when it could not be stored.
bool set_event_label(quorvane_storage::Connection& conn, const std::string& label);

}  // namespace quorvane::sync::device_name
