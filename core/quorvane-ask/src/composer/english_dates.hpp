// Dates for the model in English, written by hand: the C locale's strftime
// would follow the process locale, and the model's text must not.
#pragma once

#include <quorvane_parser/calendar.hpp>
#include <string>

namespace quorvane_ask::composer::english {

using quorvane_parser::calendar::LocalDateTime;

std::string weekday_date_year(LocalDateTime t);  // "Sat, Jul 11, 2026"
std::string weekday_date(LocalDateTime t);       // "Sat, Jul 11"
std::string weekday_date_time(LocalDateTime t);  // "Sat, Jul 11 at 5:00 PM"
std::string clock_time(LocalDateTime t);         // "5:00 PM"
std::string month_day(LocalDateTime t);          // "Jul 9"
std::string long_date(LocalDateTime t);          // "Saturday, July 11, 2026"

}  // namespace quorvane_ask::composer::english
