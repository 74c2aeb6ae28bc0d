// The tuning the desktop product runs every question with. It lives in the
// library so that the product and the library's own tests read one copy:
// a test that measures ranking measures the values users get.
#pragma once

#include "quorvane_ask/settings.hpp"

namespace quorvane_ask {

// Every ranking value, cap and switch of the desktop set, with the
// question's own fields (clock, lease, models, categories, vocabulary,
// language hint, model client) left empty for the host to fill, and
// `list_answers` off: the command says whether lists are answered.
AskSettings desktop_defaults();

}  // namespace quorvane_ask
