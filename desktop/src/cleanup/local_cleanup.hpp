// The local cleaner's shared state under the name the rest of the program
// uses.
#pragma once

#include "cleanup/local/local_cleanup.hpp"

namespace quorvane::cleanup {

using local::LocalCleanup;

}  // namespace quorvane::cleanup
