// A question asked on Saturday, Jul 11, 2026 in Berlin, and entries built
// from Berlin wall-clock times, for the composer's tests.
#pragma once

#include <chrono>
#include <quorvane_storage/repository.hpp>
#include <string>

#include "berlin_clock.hpp"

namespace composer_test {

using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using namespace date::literals;

inline quorvane_ask::calendar::ZonedDateTime asked(int hour = 12, int minute = 0) {
    return ask_test::berlin_at(2026_y / date::July / 11, hour, minute);
}

// A Berlin wall-clock time in July 2026 as a stored UTC timestamp.
inline Timestamp july(unsigned day, int hour = 12, int minute = 0) {
    return ask_test::berlin_at(2026_y / date::July / day, hour, minute).utc;
}

inline Uuid id(int n) {
    std::string text = "00000000-0000-0000-0000-" + std::to_string(100000000000 + n);
    return *Uuid::parse(text);
}

inline Entry entry(int n, std::string text, EntryKind kind, Timestamp created) {
    Entry made = Entry::make(id(n), std::move(text), created);
    made.kind = kind;
    return made;
}

}  // namespace composer_test
