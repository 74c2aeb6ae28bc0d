// Seeding: a notebook's rows turned into ops when sync is turned on, whole
// or in slices.
#pragma once

#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"
