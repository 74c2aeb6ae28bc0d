// The category and entry-kind filter tables of data/planner-phrases.json,
// and the readers that tell which category a question is about and what is
// left of it without the category and kind words.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/planner/plan.hpp"

namespace quorvane_ask::planner::category {

// Least grapheme clusters of a distinctive word of a category's description.
struct AboutToken {
    std::uint64_t min_latin_chars = 0;
    std::uint64_t min_unspaced_chars = 0;
};

// Templates with a "{name}" slot.
struct StrongCueTemplates {
    std::vector<std::string> normal;
    std::vector<std::string> reserved;
};

struct CategoryTables {
    AboutToken about_token;
    std::set<std::string> category_generic_words;
    std::vector<std::string> container_nouns;
    std::set<std::string> reserved_category_names;
    StrongCueTemplates strong_cue_templates;
    std::string weak_cue_template;  // "{name}" and "{containerNoun}" slots
};

struct KindFilterTables {
    std::vector<std::string> note_words;
    std::vector<std::string> reminder_cues;
    std::vector<std::string> todo_cues;
};

struct CategoryReference {
    AskCategoryRef category;
    bool recap = false;   // the question holds a recap phrase
    bool strong = false;  // a strong cue names the category
};

// The category whose name the normalised question holds as a whole phrase
// (the longest name; the earlier on a tie), when a cue or a recap phrase
// backs it.
std::optional<CategoryReference> category_reference(std::string_view question,
                                                    const std::vector<AskCategoryRef>& categories);

// The category route, when the question is about the category and nothing
// more.
std::optional<plan::Category> category_plan(std::string_view question,
                                            const std::vector<AskCategoryRef>& categories);

// The id of the category the question (as typed) names, whatever backs it.
std::optional<std::string> category_filter(std::string_view question,
                                           const std::vector<AskCategoryRef>& categories);

// The one category whose about text shares a word with the question that no
// other category's about text holds.
std::optional<std::string> about_scope_match(std::string_view question,
                                             const std::vector<AskCategoryRef>& categories);

enum class KindFilter { Reminder, Todo };

// Reminders only or to-dos only; never for a question that mentions notes.
std::optional<KindFilter> kind_filter(std::string_view question);

// `text` without the kind cues and the category's cues, when something with
// content is left; else `text` unchanged.
std::string without_scope_words(std::string_view text, std::optional<KindFilter> kind,
                                const std::optional<AskCategoryRef>& category);

}  // namespace quorvane_ask::planner::category
