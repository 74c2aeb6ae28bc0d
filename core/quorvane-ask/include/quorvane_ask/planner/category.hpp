// The category and entry-kind filter tables of data/planner-phrases.json.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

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

}  // namespace quorvane_ask::planner::category
