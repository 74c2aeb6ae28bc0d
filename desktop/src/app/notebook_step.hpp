// Opening the notebook at start: registers the open notebook (and the write
// counters the quit flow waits on), or the closed state when it fails.
#pragma once

#include <filesystem>

#include "shell/windows/app.hpp"

namespace quorvane::app {

// True when the notebook opened.
bool open_notebook(shell::AppHandle& app, const std::filesystem::path& path);

// The closed state for a notebook whose folder could not be made private
// (`refused` says why); each retry checks the folder again before opening.
void refuse_notebook(shell::AppHandle& app, const std::filesystem::path& path, std::string refused);

}  // namespace quorvane::app
