// The journal the account state keeps beside the notebook.
#pragma once

#include <memory>

#include "auth/owed.hpp"
#include "dispatch/state_registry.hpp"

namespace quorvane::emptied {

// None while no account state is registered.
std::shared_ptr<auth::Owed> owed_of(dispatch::StateRegistry& states);

}  // namespace quorvane::emptied
