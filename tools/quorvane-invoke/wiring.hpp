// How the command runner builds the application around the dispatcher. All
// of it sits in `wire` so that it can follow the application's own set-up
// step as more of it exists.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dispatch/dispatcher.hpp"

namespace quorvane::invoke {

struct App {
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};
};

// Opens what exists of the application against `data` (the folder holding
// "quorvane.db") and registers every command handler that is built. Every
// file dialog answers `dialog_path` (none: every dialog is cancelled). An
// error text when the data folder cannot be used.
// The service clients reach `api_base` (a loopback address), none when empty.
// With `speech`, the scripted speech engine answers that file's lines.
std::string wire(App& app, const std::filesystem::path& data,
                 std::optional<std::filesystem::path> dialog_path = std::nullopt, std::string api_base = {},
                 std::optional<std::filesystem::path> speech = std::nullopt, bool test_sign_in = false);

}  // namespace quorvane::invoke
