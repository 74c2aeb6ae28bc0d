// The read-all planner's reading of a since-phrase ("since March", "desde
// el lunes") among the words of a question.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::readall::plan {

struct TopicSince {
    enum class Kind {
        None,      // no since-phrase
        Found,     // words [from, to) are the phrase; `window` is what it opens
        Unusable,  // a since-phrase the reader cannot use; `why` tells which
    };
    enum class Unusable {
        DatedEvent,        // "since the wedding 2019"
        UnresolvedWindow,  // "since last quarter"
        SinceWithoutTime,  // "since" and no time after it
    };
    Kind kind = Kind::None;
    std::size_t from = 0;
    std::size_t to = 0;
    std::optional<planner::periods::Period> window;  // unlabelled; up to the start of tomorrow
    std::optional<Unusable> why;
};

// The since-phrase among `words` (the question's words as the caller split
// them) in the question's language, read against `reference`.
TopicSince topic_since(std::string_view question, const std::vector<std::string>& words,
                       const calendar::ZonedDateTime& reference, date::weekday first_weekday);

}  // namespace quorvane_ask::readall::plan
