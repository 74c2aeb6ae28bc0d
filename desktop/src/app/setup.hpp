// The set-up step: run once on the event-loop thread before anything else.
// In a fixed order it starts the diagnostic log, decides whether the main
// window is shown, creates and registers one shared state object per
// concern, opens the notebook, and builds the quick-capture window and the
// dictation pill. When the notebook does not open it registers the closed
// state, shows the main window and stops: nothing later exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/folders.hpp"
#include "quorvane_support/result.hpp"
#include "shell/windows/app.hpp"
#include "updates/release.hpp"

namespace quorvane::app {

inline constexpr const char* kPlatformWord = "linux";
inline constexpr const char* kNotebookFile = "quorvane.db";

struct SetupInputs {
    Folders folders;
    // The application's resources folder, when it has one (the English
    // search pack lives in its "resources/ml").
    std::optional<std::filesystem::path> resources;
    // The service's base address for every service client; empty: none is
    // reached (the command runner).
    std::string api_base;
    // The test seam "--test-sign-in": sign-ins through the test providers
    // on the loopback base.
    bool test_sign_in = false;
    // A test host's update source (its running version is this copy's);
    // none: the build's own.
    std::optional<updates::Source> update_source;
};

// The user's preferred languages from LANGUAGE, else LC_ALL, LC_MESSAGES,
// LANG, as language tags ("en-GB"); empty for the C locale.
std::vector<std::string> preferred_languages();

quorvane_support::Result<void, std::string> setup(shell::AppHandle& app, const SetupInputs& inputs);

}  // namespace quorvane::app
