// Calendar days of the user's zone, numbered from 1 January of year 1.
#pragma once

#include <cstdint>
#include <quorvane_storage/domain.hpp>

#include "quorvane_ask/settings.hpp"
#include "rerank/zone.hpp"

namespace quorvane_ask::orchestrator {

inline std::int64_t local_day_number(const ZonedNow& now, quorvane_storage::domain::Timestamp at) {
    constexpr std::int64_t kYearOneToEpoch = 719162;
    return rerank::local_day(rerank::zone_of(now), at) + kYearOneToEpoch;
}

}  // namespace quorvane_ask::orchestrator
