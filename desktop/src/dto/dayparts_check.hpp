// The day parts of a parse as clock times: an hour above 23 or a minute above
// 59 is refused, naming the field, before it reaches date arithmetic.
#pragma once

#include "dto/convert.hpp"
#include "dto/parse_options.hpp"

namespace quorvane::dto {

// Fields "dayparts.morningHour", ..., "dayparts.reminderMinute".
Converted<void> check_dayparts(const DaypartsDto& dayparts);

}  // namespace quorvane::dto
