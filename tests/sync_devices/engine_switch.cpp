/*
 * Swaps the machine fingerprint in a notebook's database for a different one, and later puts it
 * back. Switching off returns the original bytes, and the caller must keep them for switching on,
 * as the row no longer holds them. Whether direct writes are owed is read from a marker file, not
 * the database.
 */
#include "engine_switch.hpp"

#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/sync/machine_row.hpp"
#include "sync/direct_writes_owed.hpp"

namespace quorvane::testing {

namespace row = quorvane_storage::sync_machine_row;

std::optional<Fingerprint> switch_engine_off(const std::filesystem::path& notebook, std::string& error) {
    auto opened = quorvane_storage::setup::open(notebook.string(), quorvane_storage::setup::Role::Writer);
    if (!opened) {
        error = "open: " + opened.error().to_string();
        return std::nullopt;
    }
    auto stored = row::read(*opened);
    // Null when the read failed, no row exists or the value is not bytes.
    const auto* bytes = stored && *stored ? std::get_if<quorvane_storage::Bytes>(&**stored) : nullptr;
    if (!bytes || bytes->empty()) {
        error = "no machine fingerprint stored";
        return std::nullopt;
    }
    Fingerprint other(*bytes);
    // Flipping every bit keeps the length and changes each byte: 0x0f becomes 0xf0. A second
    // switch-off would flip them back.
    for (auto& b : other) b = static_cast<std::uint8_t>(~b);
    if (auto replaced = row::replace(*opened, other); !replaced) {
        error = "replace: " + replaced.error().to_string();
        return std::nullopt;
    }
    return Fingerprint(*bytes);
}

std::string switch_engine_on(const std::filesystem::path& notebook, const Fingerprint& stored) {
    auto opened = quorvane_storage::setup::open(notebook.string(), quorvane_storage::setup::Role::Writer);
    if (!opened) return "open: " + opened.error().to_string();
    if (auto replaced = row::replace(*opened, stored); !replaced) return "replace: " + replaced.error().to_string();
    return {};
}

bool direct_writes_owed(const std::filesystem::path& notebook) {
    std::error_code ec;
    // With an error code a failed lookup answers false instead of throwing.
    return std::filesystem::exists(sync::direct_writes::marker_beside(notebook), ec);
}

}  // namespace quorvane::testing
