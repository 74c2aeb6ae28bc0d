/*
 * Compares five clock values with a table of upper limits and reports the first one above its own,
 * in table order.
 */
#include "dto/dayparts_check.hpp"

#include <string>

namespace quorvane::dto {

Converted<void> check_dayparts(const DaypartsDto& d) {
    struct Part {
        const char* field;
        std::uint32_t value;
        std::uint32_t highest;
    } parts[] = {
        {"dayparts.morningHour", d.morning_hour, 23},
        {"dayparts.middayHour", d.midday_hour, 23},
        {"dayparts.eveningHour", d.evening_hour, 23},
        {"dayparts.reminderHour", d.reminder_hour, 23},
        {"dayparts.reminderMinute", d.reminder_minute, 59},
    };
    for (const auto& p : parts) {
        // The values are unsigned, so no lower bound is needed: hour 23 passes, 24 gives "24 is
        // above 23".
        if (p.value > p.highest) {
            return quorvane_support::fail(BridgeError::invalid(
                p.field, std::to_string(p.value) + " is above " + std::to_string(p.highest)));
        }
    }
    return {};
}

}  // namespace quorvane::dto
