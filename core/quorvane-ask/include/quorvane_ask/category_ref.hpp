// A user's category as the question pipeline sees it.
#pragma once

#include <string>

namespace quorvane_ask {

struct AskCategoryRef {
    std::string id;  // the 36-character upper-case id text
    std::string name;
    std::string about;

    friend bool operator==(const AskCategoryRef&, const AskCategoryRef&) = default;
};

}  // namespace quorvane_ask
