// The system prompts of the classifier and the fan-out.
#pragma once

#include <string_view>

namespace quorvane_ask::intent::prompts {

extern const std::string_view classifier;
extern const std::string_view category_intent;
extern const std::string_view category_field;
extern const std::string_view category_rule;
extern const std::string_view fanout;

}  // namespace quorvane_ask::intent::prompts
