// Who is signed in and which account a notebook belongs to: the session
// cell the host sets, the notebook's binding to an account, and whether the
// notebook has shared its data with the account before.
#pragma once

#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/account/shared_before.hpp"
