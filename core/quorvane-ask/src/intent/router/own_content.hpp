// Whether a question carries words of the user's own beyond stop words and
// the function words of the nine languages.
#pragma once

#include <string>
#include <string_view>

namespace quorvane_ask::intent::router {

// The own words joined by single spaces; empty when there are none.
std::string own_content(std::string_view question);

}  // namespace quorvane_ask::intent::router
