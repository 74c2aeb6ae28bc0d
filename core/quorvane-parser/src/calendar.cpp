#include "quorvane_parser/calendar.hpp"

#include <array>
#include <cstdlib>
#include <optional>
#include <tuple>

namespace quorvane_parser::calendar {

using namespace std::chrono;

const date::time_zone* utc_zone() {
    static const date::time_zone* zone = date::locate_zone("UTC");
    return zone;
}

bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned month_length(int year, unsigned month) {
    static constexpr std::array<unsigned, 12> lengths{31, 28, 31, 30, 31, 30,
                                                      31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && is_leap_year(year)) return 29;
    return lengths[month - 1];
}

LocalDateTime make_local(date::year_month_day day, hours h, minutes m, seconds s) {
    return LocalDateTime{date::local_days{day}.time_since_epoch() + h + m + s};
}

ZonedDateTime resolve_local(const date::time_zone* zone, LocalDateTime local) {
    const auto info = zone->get_info(local);
    const Instant as_utc{local.time_since_epoch()};
    switch (info.result) {
        case date::local_info::unique:
            return {as_utc - info.first.offset, zone};
        case date::local_info::ambiguous:
            // `first` is the offset in force before the clocks went back, which
            // yields the earlier of the two instants.
            return {as_utc - info.first.offset, zone};
        case date::local_info::nonexistent:
            break;
    }
    // Skipped hour: the first instant whose wall clock is not earlier than
    // `local`, found by halving an offset window of +-18 hours.
    long long lo = -64'800;
    long long hi = 64'800;
    while (hi - lo > 1) {
        const long long mid = lo + (hi - lo) / 2;
        const Instant candidate = as_utc + seconds{mid};
        if (zone->to_local(candidate) >= local) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return {as_utc + seconds{hi}, zone};
}

ZonedDateTime apply_time(unsigned hour, unsigned minute, const ZonedDateTime& when) {
    if (hour > 23 || minute > 59) return when;
    return resolve_local(when.zone, LocalDateTime{when.local_day()} + hours{hour} + minutes{minute});
}

ZonedDateTime start_of_day(const ZonedDateTime& when) {
    return resolve_local(when.zone, LocalDateTime{when.local_day()});
}

ZonedDateTime day_of_month(const ZonedDateTime& when, unsigned day) {
    const auto ymd = when.local_date();
    const unsigned length = month_length(int(ymd.year()), unsigned(ymd.month()));
    const unsigned clamped = day < 1 ? 1 : (day > length ? length : day);
    const date::year_month_day target{ymd.year(), ymd.month(), date::day{clamped}};
    return resolve_local(when.zone,
                         LocalDateTime{date::local_days{target}} + when.local_time_of_day());
}

ZonedDateTime end_of_month(const ZonedDateTime& when) {
    const auto ymd = when.local_date();
    return day_of_month(when, month_length(int(ymd.year()), unsigned(ymd.month())));
}

namespace {

struct Omitted {
    unsigned month;
    unsigned day;
    seconds time_of_day;
};

// The candidate of year `year`, or none when the day does not exist in it.
std::optional<ZonedDateTime> candidate(const Omitted& parts, int year, const date::time_zone* zone) {
    if (year < -32767 || year > 32766) return std::nullopt;
    if (parts.day < 1 || parts.day > month_length(year, parts.month)) return std::nullopt;
    const date::year_month_day ymd{date::year{year}, date::month{parts.month}, date::day{parts.day}};
    return resolve_local(zone, LocalDateTime{date::local_days{ymd}} + parts.time_of_day);
}

}  // namespace

ZonedDateTime resolve_omitted_year(const ZonedDateTime& parsed, const ZonedDateTime& now,
                                   bool prefer_future) {
    const date::time_zone* zone = now.zone;
    const ZonedDateTime seen{parsed.utc, zone};
    const auto ymd = seen.local_date();
    const Omitted parts{unsigned(ymd.month()), unsigned(ymd.day()),
                        floor<seconds>(seen.local_time_of_day())};
    const date::local_days today = now.local_day();
    const int year = int(now.local_date().year());
    // Leap days recur at most eight years apart (around 2100), so looking that
    // far finds the next year that has the day whenever one exists.
    constexpr int leap_reach = 8;

    if (prefer_future) {
        const Instant today_start = start_of_day(now).utc;
        int tried = 0;
        for (int y = year; y <= year + leap_reach && tried < 3; ++y) {
            const auto c = candidate(parts, y, zone);
            if (!c) continue;
            ++tried;
            if (start_of_day(*c).utc >= today_start) return *c;
        }
        return parsed;
    }

    std::optional<ZonedDateTime> best;
    std::tuple<long long, bool> best_key{};
    auto consider = [&](int y) {
        const auto c = candidate(parts, y, zone);
        if (!c) return false;
        const long long diff = (c->local_day() - today).count();
        const std::tuple<long long, bool> key{std::llabs(diff), diff > 0};
        if (!best || key < best_key) {
            best = c;
            best_key = key;
        }
        return true;
    };
    bool any = false;
    for (int y = year - 1; y <= year + 1; ++y) any = consider(y) || any;
    if (!any) {
        // The day exists in none of the three years: take the nearest years
        // before and after that have it.
        for (int y = year - 2; y >= year - leap_reach; --y)
            if (consider(y)) break;
        for (int y = year + 2; y <= year + leap_reach; ++y)
            if (consider(y)) break;
    }
    return best ? *best : parsed;
}

}  // namespace quorvane_parser::calendar
