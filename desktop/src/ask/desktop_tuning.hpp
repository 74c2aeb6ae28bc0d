// The tuning values the desktop host sets on every question's settings.
#pragma once

#include <quorvane_ask/settings.hpp>

namespace quorvane::ask {

// Sets every tuning value and switch of the desktop; the question's own
// fields (clock, lease, models, categories, vocabulary, hint, model client)
// are the host's to fill. `list_answers` is passed in by the command.
void set_desktop_tuning(quorvane_ask::AskSettings& settings, bool list_answers);

}  // namespace quorvane::ask
