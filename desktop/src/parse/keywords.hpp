// The parser's keyword set for one parse: the user's two type shortcuts and
// the notebook's categories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <quorvane_parser/types.hpp>

namespace quorvane::parse {

// What the keyword set needs of one category.
struct CategoryWords {
    std::string id;
    std::string name;
    std::string shortcut;
};

// Each shortcut is trimmed and lower-cased; one that is then empty adds
// nothing. Categories map their lower-cased shortcut and name (when not
// empty) to their id, a later category replacing an earlier one's key.
quorvane_parser::types::KeywordSet keyword_set(std::string_view reminder_word, std::string_view todo_word,
                                               const std::vector<CategoryWords>& categories);

}  // namespace quorvane::parse
