// The strings document, data/strings.json: the texts that code (not the
// language model) puts into an Ask answer, each in the nine ask languages,
// and the tables with which the language of a question is recognised.
//
// Every record reads strictly: each listed key is required unless said
// otherwise, and a key the record does not list is refused. Maps keyed by a
// language code or an English label are byte-ordered, a repeated key
// keeping its later value.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::localization {

using Text = std::string;

// One value per ask language, held in the order of `AskLanguage`; a value
// is taken by the language's position, never searched for.
template <class T>
struct ByLang {
    T en, es, pt, fr, de, ru, zh, ja, ko;

    const T& get(AskLanguage language) const {
        const std::array<const T*, 9> values = {&en, &es, &pt, &fr, &de, &ru, &zh, &ja, &ko};
        return *values[static_cast<std::size_t>(language)];
    }
};

// One text per language but English, whose form is the key of the row
// that holds the record.
struct NonEnglish {
    Text es, pt, fr, de, ru, zh, ja, ko;
};

using LabelRows = std::map<std::string, NonEnglish>;

struct Simple {
    ByLang<Text> still_open_scope;
    ByLang<Text> plate_scope;
    ByLang<Text> reminders_scope;
    ByLang<Text> recent_scope;
    ByLang<Text> empty_open_items;
    ByLang<Text> empty_reminders;
    ByLang<Text> empty_briefing;
    ByLang<Text> empty_recent;
};

using JoinPairs = std::vector<std::pair<Text, Text>>;

// Contractions tidying the junction in front of a period label.
struct Joins {
    JoinPairs es, pt, fr, de, ru, zh, ja, ko;
};

struct WindowLabels {
    Text note;
    LabelRows rows;
    NonEnglish days_ago;
    NonEnglish weeks_ago;
    NonEnglish months_ago;
    NonEnglish in_month;
    NonEnglish on_day;
    NonEnglish day;
    NonEnglish due_scope;
    Joins from_joins;
};

// The answer templates: 102 texts in nine languages, in the slot and
// choice notation that answer composition fills, and the window labels.
struct Templates {
    ByLang<Text> coverage_category;
    ByLang<Text> coverage_empty;
    ByLang<Text> coverage_category_newest;
    ByLang<Text> coverage_category_all;
    ByLang<Text> coverage_newest;
    ByLang<Text> coverage_listed;
    ByLang<Text> coverage_category_listed;
    ByLang<Text> coverage_searched;
    ByLang<Text> coverage_topic;
    ByLang<Text> coverage_window_all;
    ByLang<Text> coverage_window_cut;
    ByLang<Text> coverage_keywords;
    ByLang<Text> coverage_keywords_category;
    ByLang<Text> coverage_region;
    ByLang<Text> coverage_region_category;
    ByLang<Text> coverage_searched_none;
    ByLang<Text> coverage_category_none;
    ByLang<Text> coverage_keywords_none;
    ByLang<Text> coverage_keywords_category_none;
    ByLang<Text> aggregate_after;
    ByLang<Text> aggregate_before;
    ByLang<Text> aggregate_count;
    ByLang<Text> aggregate_count_not_events;
    ByLang<Text> aggregate_count_reminders;
    ByLang<Text> aggregate_count_todos;
    ByLang<Text> aggregate_empty;
    ByLang<Text> aggregate_empty_reminders;
    ByLang<Text> aggregate_empty_todos;
    ByLang<Text> aggregate_first;
    ByLang<Text> aggregate_last;
    ByLang<Text> notebook_categories;
    ByLang<Text> notebook_empty;
    ByLang<Text> notebook_no_categories;
    ByLang<Text> notebook_started;
    ByLang<Text> notebook_total;
    ByLang<Text> topic_done_completed;
    ByLang<Text> topic_done_completed_undated;
    ByLang<Text> topic_done_not_a_todo;
    ByLang<Text> topic_done_open;
    ByLang<Text> answered_from_conversation;
    ByLang<Text> category_scope;
    ByLang<Text> open_topic_scope;
    ByLang<Text> lead_of_total;
    ByLang<Text> clarify_choice;
    ByLang<Text> completed_scope;
    ByLang<Text> empty_category;
    ByLang<Text> empty_completed;
    ByLang<Text> empty_summary;
    ByLang<Text> searched_for;
    ByLang<Text> today_answer;
    ByLang<Text> truncated_recap;
    ByLang<Text> typed_command_decline;
    ByLang<Text> unhonoured_scope;
    ByLang<Text> unhonoured_window;
    ByLang<Text> signed_out;
    ByLang<Text> offline;
    ByLang<Text> model_unavailable;
    ByLang<Text> model_unavailable_with_notes;
    ByLang<Text> read_all_done;
    ByLang<Text> read_all_failed;
    ByLang<Text> read_all_partial;
    ByLang<Text> read_all_none;
    ByLang<Text> read_all_count;
    ByLang<Text> read_all_paid;
    ByLang<Text> read_all_refunded;
    ByLang<Text> read_all_still_due;
    ByLang<Text> read_all_quantity;
    ByLang<Text> read_all_latest;
    ByLang<Text> read_all_earliest;
    ByLang<Text> read_all_highest;
    ByLang<Text> read_all_lowest;
    ByLang<Text> read_all_set_aside;
    ByLang<Text> read_all_unconfirmed_amounts;
    ByLang<Text> read_all_unconfirmed_dates;
    ByLang<Text> read_all_none_confirmed;
    ByLang<Text> read_all_assumed_currency;
    ByLang<Text> read_all_newest;
    ByLang<Text> read_all_offer;
    ByLang<Text> read_all_choice_title;
    ByLang<Text> read_all_choice_title_newest;
    ByLang<Text> read_all_choice_read;
    ByLang<Text> read_all_choice_quick;
    ByLang<Text> read_all_short_quick;
    ByLang<Text> read_all_offer_newest;
    ByLang<Text> read_all_offer_newest_pinned;
    ByLang<Text> read_all_live;
    ByLang<Text> read_all_live_newest;
    ByLang<Text> read_all_progress;
    ByLang<Text> read_all_progress_newest;
    ByLang<Text> read_all_stop;
    ByLang<Text> read_all_retry;
    ByLang<Text> read_all_newest_pinned;
    ByLang<Text> read_all_newest_pinned_only;
    ByLang<Text> read_all_dropped;
    ByLang<Text> read_all_changed;
    ByLang<Text> see_all_notes;
    ByLang<Text> not_found_quick_look;
    WindowLabels window_label;
    ByLang<Text> card_title_busy;
    ByLang<Text> card_title_closest_notes;
    ByLang<Text> card_title_nothing_found;
    ByLang<Text> card_title_notes_only;
    ByLang<Text> card_title_possibly_related;
    ByLang<Text> card_title_no_quick_answer;
};

struct Rows {
    Text note;
    LabelRows rows;
};

struct ChipSet {
    Text briefing;
    Text overdue;
    Text due_this_week;
    Text still_open;
    Text finished_this_week;
    Text summarize_week;
};

struct ChipRows {
    Text note;
    ByLang<ChipSet> rows;
};

struct EmptyDue {
    Text note;
    ByLang<Text> overdue;
    ByLang<Text> other;
};

struct Plural {
    Text one;
    Text other;
};

// A text for every count, or a plural pair; nothing else reads.
struct Tally {
    std::variant<Text, Plural> value;
};

struct RuItems {
    Text note;
    Text one;
    Text few;
    Text many;
};

struct Lead {
    Text note;
    std::map<std::string, Text> shapes;
    std::vector<Text> colon_languages;
    Plural default_items_word;
    Text default_overdue_tally;
    std::map<std::string, Plural> items_word;
    std::map<std::string, Tally> overdue_tally;
    RuItems ru_items;
};

// Exactly one Unicode scalar value, held as its UTF-8 text.
struct Character {
    Text text;
};

using CodePointRange = std::pair<std::uint32_t, std::uint32_t>;

struct ScriptRange {
    Text lang;
    std::vector<CodePointRange> ranges;  // first and last code point, both included
    bool after_full_scan = false;        // may be absent
    std::optional<Text> note;            // may be absent or null
};

struct QuestionTables {
    Text note;
    std::uint64_t min_hits = 0;
    std::uint64_t margin = 0;
    std::uint64_t close_margin = 0;
    std::uint64_t close_min_hits = 0;
    std::map<std::string, std::vector<Text>> words;
    std::map<std::string, std::vector<Character>> letters;
    std::map<std::string, std::vector<Character>> marks;
    std::map<std::string, std::vector<Text>> elisions;
    std::map<std::string, std::vector<Text>> host_anchors;
    std::vector<Text> japanese_compounds;
    std::vector<Text> japanese_han;
    std::vector<Text> chinese_function_words;
};

struct Detect {
    Text note;
    std::uint64_t short_query_words = 0;
    double confidence_floor = 0;
    std::uint64_t recognizer_hypotheses = 0;
    std::vector<Text> recognizer_languages;
    std::vector<ScriptRange> script_ranges;
    Text fallback;
    QuestionTables question;
};

struct Quotes {
    Text note;
    Text open;
    Text close;
};

struct Quoting {
    Quotes searched_for;
};

struct RefusalSentinel {
    Text note;
    Text text;
    Text offline;
    ByLang<Text> not_found;
    ByLang<Text> not_about_notes;
};

struct Pack {
    std::uint32_t schema = 0;
    Text note;
    Text source;
    Text generated_by;
    std::vector<Text> languages;
    std::uint64_t string_count = 0;
    std::map<std::string, Text> date_formats;
    ByLang<Text> date_locale;
    Simple simple;
    Templates templates;
    Rows due_scope;
    Rows period_label;
    ChipRows chip_set;
    EmptyDue empty_due;
    Lead lead;
    Detect detect;
    Quoting quoting;
    RefusalSentinel refusal_sentinel;
};

// Parsed on first use and shared read-only; a document that does not match
// throws Panic("data/strings.json is malformed or incomplete: <fault>"),
// keeps nothing, and the next use parses again.
const Pack& pack();

}  // namespace quorvane_ask::localization
