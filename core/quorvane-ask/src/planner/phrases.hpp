// The question planner's phrase document, data/planner-phrases.json.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "planner/bare_window.hpp"
#include "planner/normalize.hpp"
#include "planner/periods.hpp"
#include "quorvane_ask/planner/category.hpp"

namespace quorvane_ask::planner {

struct PhraseList {
    std::vector<std::string> values;
};

struct DateTodayTables {
    std::vector<std::string> date_question_phrases;
    std::vector<std::string> date_question_suffixes;
    std::vector<std::string> bare_date_questions;
    std::string trim_characters;  // read as a set of characters
    std::string veto;
};

struct ConversationTables {
    std::set<std::string> deixis_words;
    std::vector<std::string> follow_up_leads;
    std::uint64_t short_question_words = 0;
};

// Route lists keep the document's order: the first entry that matches wins.
struct Phrases {
    bare_window::BareWindowTables bare_window;
    std::vector<std::string> briefing_phrases;
    category::CategoryTables category;
    std::vector<std::string> completed_phrases;
    PhraseList completed_whole_words;
    ConversationTables conversation;
    DateTodayTables date_today;
    std::vector<std::string> due_phrases;
    category::KindFilterTables kind_filter;
    periods::LabelTables labels;
    normalize::NormalizeTables normalize;
    PhraseList noted_recap_phrases;
    std::vector<std::string> open_work_phrases;
    std::vector<std::string> overdue_cues;
    std::vector<std::string> period_scoped_recap_phrases;
    periods::PeriodTables periods;
    std::vector<std::string> recap_phrases;
    std::vector<std::string> recent_notes_phrases;
    std::vector<std::string> reminder_list_phrases;
    normalize::WordBoundaryTable word_boundary;
};

// Parsed on first use and shared read-only; a document that does not match
// throws Panic("data/planner-phrases.json matches Phrases: <fault>").
const Phrases& phrases();

}  // namespace quorvane_ask::planner
