// The commands that act on the notebook as a whole: "notebook_info",
// "notebook_open_failure", "notebook_open_retry" and "data_wipe".
#pragma once

#include "dispatch/invocation.hpp"

namespace quorvane::commands {

dispatch::Answer notebook_info(dispatch::Invocation& call);
// The failure's word, null once the notebook is open; with "detail": true
// also why in the system's words and where the file is, as an object.
dispatch::Answer notebook_open_failure(dispatch::Invocation& call);
dispatch::Answer notebook_open_retry(dispatch::Invocation& call);
dispatch::Answer data_wipe(dispatch::Invocation& call);

}  // namespace quorvane::commands
