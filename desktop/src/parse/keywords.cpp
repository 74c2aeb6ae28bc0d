/*
 * Builds the tables that lead from a typed word to an entry kind or a category id, with every key
 * lower-cased.
 */
#include "parse/keywords.hpp"

#include "quorvane_support/ascii.hpp"

namespace quorvane::parse {

quorvane_parser::types::KeywordSet keyword_set(std::string_view reminder_word, std::string_view todo_word,
                                               const std::vector<CategoryWords>& categories) {
    namespace types = quorvane_parser::types;
    types::KeywordSet set;
    for (auto [word, kind] : {std::pair{reminder_word, types::EntryKind::Reminder},
                              std::pair{todo_word, types::EntryKind::Todo}}) {
        std::string key = types::lower(quorvane_support::ascii::trim(word));
        if (!key.empty()) set.add_type_shortcut(key, kind);
    }
    for (const CategoryWords& c : categories) {
        // Shortcuts and names live in separate maps, so one category's shortcut may equal
        // another's name. Unlike the type words, neither is trimmed here.
        if (!c.shortcut.empty()) set.category_shortcuts[types::lower(c.shortcut)] = c.id;
        if (!c.name.empty()) set.category_names[types::lower(c.name)] = c.id;
    }
    return set;
}

}  // namespace quorvane::parse
