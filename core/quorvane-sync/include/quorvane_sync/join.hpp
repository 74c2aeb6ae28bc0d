// Joining an account that already holds data: the account's records merged
// with the notebook's own, whole or in slices.
#pragma once

#include "quorvane_sync/join/join.hpp"
#include "quorvane_sync/join/join_sliced.hpp"
