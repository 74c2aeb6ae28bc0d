// The whole-notebook moves between accounts that drive sync passes of their
// own: merging a notebook into an account, its import, replacing it by an
// account's data, and rebinding it to the account it moved to.
#pragma once

#include "quorvane_sync/moves/merge.hpp"
#include "quorvane_sync/moves/merge_import.hpp"
#include "quorvane_sync/moves/rebind.hpp"
#include "quorvane_sync/moves/replace.hpp"
