#include "quorvane_ask/readall/plan.hpp"

namespace quorvane_ask::readall::plan {

TopicSince topic_since(std::string_view, const std::vector<std::string>&,
                       const calendar::ZonedDateTime&, date::weekday) {
    return {};
}

}  // namespace quorvane_ask::readall::plan
