/*
 * Formats local times as English text from fixed name tables. fields splits a time into its parts
 * once, and each formatter joins the parts it needs, some by extending the result of another.
 */
#include "composer/english_dates.hpp"

#include <array>
#include <string_view>

namespace quorvane_ask::composer::english {
namespace {

constexpr std::array<std::string_view, 7> weekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> months = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The two names are views into the static tables, so a Fields value can be copied freely.
struct Fields {
    std::string_view weekday;
    std::string_view month;
    unsigned day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
};

Fields fields(LocalDateTime t) {
    // floor, unlike a truncating cast, also works before the epoch: one hour before it is 23:00 of
    // the previous day.
    const auto day = date::floor<date::days>(t);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss clock{date::floor<std::chrono::minutes>(t - day)};
    // c_encoding counts from Sunday as 0, so the weekday table must start with Sunday. Months
    // count from 1, hence the subtraction.
    return {weekdays[date::weekday{day}.c_encoding()],
            months[static_cast<unsigned>(ymd.month()) - 1],
            static_cast<unsigned>(ymd.day()),
            static_cast<int>(ymd.year()),
            static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count())};
}

std::string abbreviated(std::string_view name) { return std::string(name.substr(0, 3)); }

}  // namespace

std::string weekday_date(LocalDateTime t) {
    const Fields f = fields(t);
    return abbreviated(f.weekday) + ", " + abbreviated(f.month) + " " + std::to_string(f.day);
}

// For four-digit years this is the form annotation_shape in cuts.cpp looks for between " (= " and
// ")", so a change here must be matched there.
std::string weekday_date_year(LocalDateTime t) {
    return weekday_date(t) + ", " + std::to_string(fields(t).year);
}

std::string clock_time(LocalDateTime t) {
    const Fields f = fields(t);
    // Hours 0 and 12 both read as 12, told apart by AM and PM, and 13 becomes 1.
    const int twelve = f.hour % 12 == 0 ? 12 : f.hour % 12;
    std::string minute = std::to_string(f.minute);
    // Pads one digit, so five past nine reads 9:05. Seconds were floored away, so 16:59:59 reads
    // 4:59 PM.
    if (minute.size() < 2) minute.insert(0, "0");
    return std::to_string(twelve) + ":" + minute + (f.hour < 12 ? " AM" : " PM");
}

std::string weekday_date_time(LocalDateTime t) { return weekday_date(t) + " at " + clock_time(t); }

std::string month_day(LocalDateTime t) {
    const Fields f = fields(t);
    return abbreviated(f.month) + " " + std::to_string(f.day);
}

std::string long_date(LocalDateTime t) {
    const Fields f = fields(t);
    return std::string(f.weekday) + ", " + std::string(f.month) + " " + std::to_string(f.day) +
           ", " + std::to_string(f.year);
}

}  // namespace quorvane_ask::composer::english
