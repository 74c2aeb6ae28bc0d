// What a second launch of the program does to the running one.
#pragma once

#include <span>
#include <string>

#include "shell/windows/app.hpp"

namespace quorvane::app {

// A launch by the login item does nothing; one that names an entry opens
// it; any other shows the main window.
void on_second_launch(shell::AppHandle& app, std::span<const std::string> args);

}  // namespace quorvane::app
