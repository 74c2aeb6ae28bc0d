// The provider clean-up state under the name the rest of the program uses.
#pragma once

#include "cleanup/provider/provider_cleanup.hpp"

namespace quorvane::cleanup {

using provider::ProviderCleanup;

}  // namespace quorvane::cleanup
