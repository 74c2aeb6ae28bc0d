// The application context: the shell's fixed description of the product,
// built once at start-up before any window exists and immutable afterwards.
#pragma once

#include <string>
#include <string_view>

#include "app_context/updater_config.hpp"
#include "app_context/version.hpp"
#include "app_context/window_config.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::app_context {

struct Identity {
    std::string_view product_name = "Quorvane";  // also the main window's and the page's title
    Version version;
    std::string_view package_name = "quorvane-desktop";
    std::string_view identifier = "app.quorvane.desktop";  // names the data folder
    std::string_view frontend_entry = "index.html";
};

struct AppContext {
    Identity identity;
    WindowConfig main_window;
    std::string content_security_policy;
    UpdaterConfig updater;
};

// The version text compiled into this build.
std::string_view compiled_version() noexcept;

// Builds the context for `version_text`; a version that does not parse is the
// one way this fails (the error says why).
quorvane_support::Result<AppContext, std::string> inner(std::string_view version_text);

// Runs `inner` on a thread of its own with an 8 MiB stack and joins it. Fails
// with "unable to create thread with 8MiB stack" when no such thread can be
// made, else with inner's error.
quorvane_support::Result<AppContext, std::string> build_on_context_thread(
    std::string_view version_text);

// What `run` calls: on failure writes one line about the application context
// to standard error and ends the process with status 101 (no window exists
// yet, so nothing else is shown).
AppContext build_or_exit(std::string_view version_text = compiled_version());

}  // namespace quorvane::app_context
