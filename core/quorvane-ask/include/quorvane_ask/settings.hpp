// The settings record of one question: what the pipeline reads of the
// user's categories.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "quorvane_ask/category_ref.hpp"

namespace quorvane_ask {

// Both maps are ordered by the id text, byte by byte; of two categories with
// one id, the later in the list wins.
std::map<std::string, std::string> category_names(const std::vector<AskCategoryRef>& categories);
// Leaves out every category whose about text is empty.
std::map<std::string, std::string> category_abouts(const std::vector<AskCategoryRef>& categories);

}  // namespace quorvane_ask
