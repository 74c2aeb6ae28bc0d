// What the note writes ask of the reminder side: whether a saved entry will
// ring, whether a write makes it start ringing, and what follows a write that
// did (asking for permission when nobody decided yet). The answers read the
// scheduler's configuration when one is registered, else its defaults.
#pragma once

#include <date/tz.h>

#include <optional>
#include <quorvane_storage/repository.hpp>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "notifications/config.hpp"
#include "notifications/instant.hpp"
#include "notifications/scheduler.hpp"

namespace quorvane::notifications {

using quorvane_storage::repository::Entry;

// A reminder or to-do with a due date.
bool is_ring_candidate(const Entry& entry);

// Whether the entry's ring instant lies after `now`: the due instant of a
// timed entry, the configured time of day on the due day of a date-only one.
// Whether reminders are on and the alert offsets play no part.
bool rings_ahead(const Entry& entry, const RememberedConfig& config, const date::time_zone* zone,
                 Instant now);

// `rings_ahead` with the registered scheduler's configuration, the system's
// zone and the host clock; false when the clock cannot be read.
bool will_ring_entry(dispatch::StateRegistry& states, const Entry& entry);

// True when the new version is a live candidate not done while the stored one
// was absent, no candidate, or done: editing a live entry never starts it.
bool starts_ringing(const std::optional<Entry>& stored, const Entry& next);

// After a write for which `starts_ringing` was true. Returns at once; on the
// blocking pool, while reminders are on: a refused permission is announced
// ("notifications:status" to every window), an undecided one is asked for.
void ring_started(dispatch::StateRegistry& states, dispatch::EventSink& events);

}  // namespace quorvane::notifications
