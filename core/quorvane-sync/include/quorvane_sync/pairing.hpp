// Device pairing: the two sides' steps that hand the account key from an
// enrolled device to a new one through the relay, the session the relay
// holds for each attempt, and why a step failed.
#pragma once

#include "quorvane_sync/pairing/error.hpp"
#include "quorvane_sync/pairing/handover.hpp"
#include "quorvane_sync/pairing/session.hpp"
