#include "quorvane_ask/settings.hpp"

namespace quorvane_ask {

std::map<std::string, std::string> category_names(const std::vector<AskCategoryRef>& categories) {
    std::map<std::string, std::string> out;
    for (const AskCategoryRef& category : categories) out[category.id] = category.name;
    return out;
}

std::map<std::string, std::string> category_abouts(const std::vector<AskCategoryRef>& categories) {
    std::map<std::string, std::string> out;
    for (const AskCategoryRef& category : categories) {
        // A later duplicate with an empty about takes the earlier one's away.
        if (category.about.empty()) {
            out.erase(category.id);
        } else {
            out[category.id] = category.about;
        }
    }
    return out;
}

}  // namespace quorvane_ask
