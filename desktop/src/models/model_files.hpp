// The files of the download store: where a model is fetched from, its
// partial file, and the "download-in-flight" marker that survives only a
// download cut short by quitting or a crash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "models/pinned.hpp"
#include "quorvane_stt/catalogue.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::models {

inline constexpr std::string_view kInFlightMarker = "download-in-flight";

// The download address of `file`: QUORVANE_STT_MODEL_BASE when it is set,
// valid UTF-8 and not empty, else the built-in host, without its trailing
// slashes, then "/" and the file name. The base only changes where bytes
// come from: what is installed is still checked against the pin.
std::string url_for(std::string_view file);
// The same rule for any store: the base from `variable`, else `built_in`.
std::string url_under(const char* variable, std::string_view built_in, std::string_view file);

// "NAME.partial" beside the model file `final_path`.
std::filesystem::path partial_path(const std::filesystem::path& final_path);
// The size of that partial file; 0 when it is missing or unreadable.
std::uint64_t partial_len(const std::filesystem::path& final_path);

// Creates the models folder with its missing parents.
quorvane_support::Result<void, std::error_code> create_dir(const std::filesystem::path& dir);

// Writes `key` as the marker's whole content; a failure is logged and the
// download goes on. Removing ignores failure.
void mark_in_flight(const std::filesystem::path& dir, std::string_view key);
void clear_in_flight(const std::filesystem::path& dir);

// Whether the marker names a download to resume: the speech model to
// resume, or none for the clean-up model. A marker naming no model, or an
// installed model with no partial data, is removed.
struct CutShort {
    const quorvane_stt::catalogue::SttModel* speech = nullptr;  // null: the clean-up model
};
std::optional<CutShort> cut_short_by_quit(const std::filesystem::path& dir, const Pins& pins);

}  // namespace quorvane::models
