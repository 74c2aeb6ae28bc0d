// The hourly retention pass of the dictation history, on its own thread
// "dictation-retention" for the life of the process. The passes after each
// take and on every change of the setting run without it.
#pragma once

#include "shell/windows/app.hpp"

namespace quorvane::dictation {

// Starts the thread over the HistoryStore registered in `app` (the set-up
// step registers it first); the first pass runs at once.
void keep_retention(shell::AppHandle& app);

}  // namespace quorvane::dictation
