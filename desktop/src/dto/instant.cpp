/*
 * Parses RFC 3339 text into a UTC instant in microseconds, and rounds, range-checks and formats
 * such instants. The parser walks the text once from left to right with a single cursor, checks
 * the field values after the whole text is consumed, and applies the offset last. It does not test
 * the notebook's range on the result, so callers that need that limit call in_notebook_range
 * themselves, and again after rounding.
 */
#include "dto/instant.hpp"

#include <cstdint>
#include <cstdio>

#include <date/date.h>

namespace quorvane::dto {

namespace {

using quorvane_support::fail;
using quorvane_support::Result;

constexpr const char* kInvalidCharacters = "input contains invalid characters";
constexpr const char* kPrematureEnd = "premature end of input";
constexpr const char* kOutOfRange = "input is out of range";

// Reads exactly `count` ASCII digits at `at`.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Written only after every digit has passed, so a failed read leaves out as it was.
    out = value;
    return true;
}

// Reports whether the shortfall is a missing tail or a wrong character.
const char* fault_at(std::string_view text, std::size_t at) {
    return at >= text.size() ? kPrematureEnd : kInvalidCharacters;
}

}  // namespace

Result<Instant, std::string> parse_rfc3339(std::string_view text) {
    // date-time = full-date "T" partial-time time-offset
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::size_t at = 0;
    auto expect_digits = [&](std::size_t count, int& out) -> const char* {
        // The characters are checked one by one first, to tell text that ends early from a wrong
        // character; after this loop the digits call cannot fail.
        for (std::size_t i = 0; i < count; ++i) {
            if (at + i >= text.size()) return kPrematureEnd;
            if (text[at + i] < '0' || text[at + i] > '9') return kInvalidCharacters;
        }
        digits(text, at, count, out);
        at += count;
        return nullptr;
    };
    auto expect_char = [&](auto accepts) -> const char* {
        if (at >= text.size()) return kPrematureEnd;
        if (!accepts(text[at])) return kInvalidCharacters;
        ++at;
        return nullptr;
    };
    auto is = [](char want) { return [want](char c) { return c == want; }; };

    const char* fault = nullptr;
    // A null result means the step passed, so the chain goes on until the first fault. The order
    // of the steps is the grammar, since each one moves the cursor for the next.
    if ((fault = expect_digits(4, year)) || (fault = expect_char(is('-'))) ||
        (fault = expect_digits(2, month)) || (fault = expect_char(is('-'))) ||
        (fault = expect_digits(2, day)) ||
        (fault = expect_char([](char c) { return c == 'T' || c == 't' || c == ' '; })) ||
        (fault = expect_digits(2, hour)) || (fault = expect_char(is(':'))) ||
        (fault = expect_digits(2, minute)) || (fault = expect_char(is(':'))) ||
        (fault = expect_digits(2, second))) {
        return fail(std::string(fault));
    }

    std::int64_t micros = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t count = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Digits after the sixth are consumed but dropped, not rounded: ".1234567" gives
            // 123456.
            if (count < 6) micros = micros * 10 + (text[at] - '0');
            ++count;
            ++at;
        }
        if (count == 0) return fail(std::string(fault_at(text, at)));
        // Scales a short fraction up to microseconds: ".5" reads as 5 and is multiplied five times
        // to 500000.
        for (std::size_t i = count; i < 6; ++i) micros *= 10;
    }

    int offset_minutes = 0;
    if (at >= text.size()) return fail(std::string(kPrematureEnd));
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int off_h = 0, off_m = 0;
        if ((fault = expect_digits(2, off_h)) || (fault = expect_char(is(':'))) ||
            (fault = expect_digits(2, off_m))) {
            return fail(std::string(fault));
        }
        if (off_h > 23 || off_m > 59) return fail(std::string(kOutOfRange));
        offset_minutes = sign * (off_h * 60 + off_m);
    } else {
        return fail(std::string(kInvalidCharacters));
    }
    // The offset must be the end of the text, so even a space after "Z" is refused.
    if (at != text.size()) return fail(std::string("trailing input"));

    // A leap second is refused together with every other out-of-range field.
    if (hour > 23 || minute > 59 || second > 59) return fail(std::string(kOutOfRange));
    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
    // Catches dates with valid digits that do not exist, such as month 00 or 30 February.
    if (!ymd.ok()) return fail(std::string(kOutOfRange));

    using namespace std::chrono;
    const date::sys_days days{ymd};
    const Instant local = time_point_cast<microseconds>(days) + hours{hour} + minutes{minute} +
                          seconds{second} + microseconds{micros};
    // Local time is UTC plus the offset, so the offset is subtracted: 2024-03-01T00:30:00+01:00
    // becomes 2024-02-29T23:30:00Z.
    return local - minutes{offset_minutes};
}

Instant round_to_millis(Instant at) {
    using namespace std::chrono;
    // Adding half a millisecond and flooring rounds ties toward the later instant: .123500 becomes
    // .124 and .123499 becomes .123. Flooring keeps that rule before 1970 too, where -1500
    // microseconds becomes -1 millisecond.
    return time_point_cast<microseconds>(floor<milliseconds>(at + microseconds{500}));
}

bool in_notebook_range(Instant at) {
    constexpr auto first = date::sys_days{date::year{0} / 1 / 1};
    constexpr auto end = date::sys_days{date::year{10000} / 1 / 1};
    // The range is half-open: the first instant of year 0 is inside, the first of year 10000 is
    // not.
    return at >= first && at < end;
}

std::string format_utc_millis(Instant at) {
    using namespace std::chrono;
    // Flooring matters before 1970: one microsecond before the epoch prints as
    // 1969-12-31T23:59:59.999Z, where truncation toward zero would give 1970. It also keeps the
    // time of day below from going negative.
    const auto ms = floor<milliseconds>(at);
    const auto day = floor<days>(ms);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<milliseconds> tod{ms - day};
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                  static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()),
                  static_cast<int>(tod.subseconds().count()));
    return buffer;
}

}  // namespace quorvane::dto
