// This device's label for the sync event log: the machine's description,
// trimmed and cut to 32 bytes on a character boundary.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quorvane_storage/sqlite.hpp>

namespace quorvane::sync::device_name {

// "Linux" and the distribution's version ("Linux Debian 12"), from
// /etc/os-release, or the kernel's name and release when that is unreadable.
std::string this_machine();

// The user's own label when given and not blank, else the machine's
// description; trimmed and at most 32 bytes.
std::string compose_label(std::optional<std::string_view> own, std::string_view machine);

// Stores the label for the event log; false when it could not be stored.
bool set_event_label(quorvane_storage::Connection& conn, const std::string& label);

}  // namespace quorvane::sync::device_name
