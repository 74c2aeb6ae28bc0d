// The main window's start-up answers, handed to its page with the page: the
// reads its script would make first (the OS's clock convention and
// languages, whether the notebook opened, the feed's first page in each
// order), asked of the dispatcher as the main window once the set-up is done,
// so that the page draws its first view in its script's first turn.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "dispatch/dispatcher.hpp"

namespace quorvane::app {

// How long the set-up's end waits for those answers.
inline constexpr std::chrono::milliseconds kPageStartWait{150};

// The script setting `window.__QUORVANE_START__` to each read's answer as the
// page would receive it ({"ok": …} or {"error": …}), the feed's pages under
// "entries_page" by order; nullopt when any read is not answered within
// `wait` (the page then asks for them itself).
std::optional<std::string> page_start_script(dispatch::Dispatcher& dispatcher, std::chrono::milliseconds wait);

}  // namespace quorvane::app
