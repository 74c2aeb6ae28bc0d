// Makes a stopped device's next start run without a sync engine, and the
// start after it with one again. The notebook's machine fingerprint is
// swapped for a different one, so that the program takes the notebook for a
// copy and refuses to resume its engine: its writes then go straight to the
// notebook and the marker "sync-direct-writes-owed" is left beside it. The
// stored fingerprint put back, the next start resumes the engine and heals.
// Only while the program is down.
#pragma once

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

using Fingerprint = std::vector<std::uint8_t>;

// The stored fingerprint, replaced by its bitwise complement; none (with
// `error` set) when it could not be read or written.
std::optional<Fingerprint> switch_engine_off(const std::filesystem::path& notebook, std::string& error);
// Puts `stored` back; empty on success, the failure otherwise.
std::string switch_engine_on(const std::filesystem::path& notebook, const Fingerprint& stored);

// Whether the direct-writes marker stands beside the notebook.
bool direct_writes_owed(const std::filesystem::path& notebook);

}  // namespace quorvane::testing
