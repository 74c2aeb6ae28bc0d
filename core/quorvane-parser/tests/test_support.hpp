// Helpers shared by the parser tests: zones and wall-clock date-times.
#pragma once

#include <string>

#include "quorvane_parser/calendar.hpp"

namespace quorvane_parser::testing {

// The time zone database owns the zone, so callers must not delete the pointer. An unknown name
// makes locate_zone throw.
inline const date::time_zone* zone(const char* name) { return date::locate_zone(name); }

inline calendar::LocalDateTime local(int y, unsigned mo, unsigned d, int h = 0, int mi = 0,
                                     int s = 0) {
    return calendar::make_local(date::year{y} / date::month{mo} / date::day{d},
                                std::chrono::hours{h}, std::chrono::minutes{mi},
                                std::chrono::seconds{s});
}

inline calendar::ZonedDateTime at(const char* tz, int y, unsigned mo, unsigned d, int h = 0,
                                  int mi = 0, int s = 0) {
    return calendar::resolve_local(zone(tz), local(y, mo, d, h, mi, s));
}

// "YYYY-MM-DD HH:MM:SS" of the local wall clock, for readable expectations.
inline std::string wall(const calendar::ZonedDateTime& t) {
    // Flooring to whole seconds matters because %T prints decimals for a finer clock, and the
    // expected strings have none.
    return date::format("%F %T", date::floor<std::chrono::seconds>(t.local()));
}

// The same instant in UTC: 09:30 in Berlin in July reads 07:30 here. Comparing it with wall shows
// whether the zone offset was applied.
inline std::string utc(const calendar::ZonedDateTime& t) {
    return date::format("%F %T", date::floor<std::chrono::seconds>(t.utc));
}

}  // namespace quorvane_parser::testing
