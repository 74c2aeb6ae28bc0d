#include "parse/keywords.hpp"

namespace quorvane::parse {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

quorvane_parser::types::KeywordSet keyword_set(std::string_view reminder_word, std::string_view todo_word,
                                               const std::vector<CategoryWords>& categories) {
    namespace types = quorvane_parser::types;
    types::KeywordSet set;
    for (auto [word, kind] : {std::pair{reminder_word, types::EntryKind::Reminder},
                              std::pair{todo_word, types::EntryKind::Todo}}) {
        std::string key = types::lower(trimmed(word));
        if (!key.empty()) set.add_type_shortcut(key, kind);
    }
    for (const CategoryWords& c : categories) {
        if (!c.shortcut.empty()) set.category_shortcuts[types::lower(c.shortcut)] = c.id;
        if (!c.name.empty()) set.category_names[types::lower(c.name)] = c.id;
    }
    return set;
}

}  // namespace quorvane::parse
