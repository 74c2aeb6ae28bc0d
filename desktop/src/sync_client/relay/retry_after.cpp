/*
 * Turns header text into times. A Retry-After value is tried as a count of seconds first and as a
 * date second, and a date becomes the seconds left from the caller's `now`. The date path trims
 * blanks, checks the fixed layout, then the fields, then the calendar, and gives none on a
 * failure. No state is kept here between calls.
 */
#include "sync_client/relay/retry_after.hpp"

#include <array>

#include "auth/send_within.hpp"

namespace quorvane::sync_client::relay {

namespace {

// Signs, blanks and empty text are refused. The sum has no overflow check because the callers here
// pass at most four characters.
std::optional<unsigned> digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
}

// "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters, each field at its place.
std::optional<std::chrono::sys_seconds> imf_fixdate(std::string_view value) {
    static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (value.size() != 29 || value.substr(3, 2) != ", " || value[7] != ' ' || value[11] != ' ' ||
        value[16] != ' ' || value[19] != ':' || value[22] != ':' || value.substr(25) != " GMT")
        return std::nullopt;
    bool day_named = false;
    for (auto day : kDays) day_named = day_named || value.substr(0, 3) == day;
    if (!day_named) return std::nullopt;
    // Zero means no name matched and is refused below with the other fields.
    unsigned month = 0;
    for (unsigned i = 0; i < kMonths.size(); ++i)
        if (value.substr(8, 3) == kMonths[i]) month = i + 1;
    const auto day = digits(value.substr(5, 2));
    const auto year = digits(value.substr(12, 4));
    const auto hour = digits(value.substr(17, 2));
    const auto minute = digits(value.substr(20, 2));
    const auto second = digits(value.substr(23, 2));
    // A second of 60 is let through for a leap second: 23:59:60 comes out as midnight of the next
    // day.
    if (month == 0 || !day || !year || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(month),
                                           std::chrono::day(*day)};
    // Catches days the month does not have, such as 31 Feb.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second);
}

}  // namespace

std::optional<std::chrono::sys_seconds> http_date(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return imf_fixdate(value);
}

std::optional<std::uint64_t> retry_after_secs(std::string_view value, std::chrono::system_clock::time_point now) {
    if (auto seconds = auth::retry_after_seconds(value)) return seconds;
    const auto at = http_date(value);
    if (!at) return std::nullopt;
    // Rounded up so the wait does not end before the date: 2.3 s left gives 3.
    const auto left = std::chrono::ceil<std::chrono::seconds>(*at - now);
    return left.count() > 0 ? static_cast<std::uint64_t>(left.count()) : 0;
}

}  // namespace quorvane::sync_client::relay
