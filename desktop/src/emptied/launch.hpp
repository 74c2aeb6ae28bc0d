// The set-up's first repair of work a stopped process left behind: an
// emptying in the journal. The set-up's order of every launch repair is
// app/launch_repairs.hpp's.
#pragma once

#include "emptied/host.hpp"

namespace quorvane::emptied {

// Finishes an emptying the journal shows, or abandons one that never
// touched the notebook: a notebook that still holds entries, carries a sync
// engine or cannot be read is never emptied here.
void repair_at_launch(Host& host);

}  // namespace quorvane::emptied
