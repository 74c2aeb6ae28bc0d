// What a pass plans from: a reminder or to-do with a due instant, and the
// name of one alert (entry id, fire instant in whole milliseconds).
#pragma once

#include <cstdint>
#include <optional>
#include <quorvane_storage/repository.hpp>
#include <set>
#include <string>
#include <utility>

#include "notifications/instant.hpp"

namespace quorvane::notifications {

struct Candidate {
    std::string id;
    std::string text;
    Instant due;
    Instant updated_at;
    bool has_time = false;
    bool done = false;
    std::uint8_t kind = 1;

    // None for a note, an entry without a due date, or one whose instants
    // lie outside the reminder side's range.
    static std::optional<Candidate> from_entry(const quorvane_storage::repository::Entry& entry);
};

// Ordered by entry id in byte order, then by milliseconds: the file order.
using FireKey = std::pair<std::string, Millis>;
using KeySet = std::set<FireKey>;

}  // namespace quorvane::notifications
