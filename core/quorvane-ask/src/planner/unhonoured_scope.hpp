// A scope the user asked for that the notebook cannot honour, which the
// answer discloses: a hashtag (the notebook has no tags), a container that
// nearly names a category ("in my recipe list"), or a time window that no
// period reader resolves ("last quarter").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane_ask/category_ref.hpp"

namespace quorvane_ask::planner::v2 {

namespace unhonoured {
struct Tag {
    std::string name;  // without "#"
    friend bool operator==(const Tag&, const Tag&) = default;
};
struct Container {
    std::string word;  // the word after the container phrase
    friend bool operator==(const Container&, const Container&) = default;
};
struct Window {
    std::string phrase;  // as the normalised question writes it
    friend bool operator==(const Window&, const Window&) = default;
};
}  // namespace unhonoured

using UnhonouredScope = std::variant<unhonoured::Tag, unhonoured::Container, unhonoured::Window>;

// `category_scoped` is set when the question's route already honours its
// category scope; container phrases are then not read.
std::optional<UnhonouredScope> unhonoured_scope(std::string_view question,
                                                const std::vector<AskCategoryRef>& categories,
                                                bool category_scoped);

// The longest window phrase of any language that the period reader does not
// resolve.
std::optional<std::string> unresolved_window(std::string_view text);

}  // namespace quorvane_ask::planner::v2
