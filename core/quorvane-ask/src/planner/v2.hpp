// The question planner's second phrase document, data/planner-v2.json: the
// tables of the detectors that run before any model call, the overlays of
// the first phrase document and the scaffolding word tables.
//
// Maps keyed by a language code, a measure name or a phrase are byte-ordered
// (de, en, es, fr, ja, ko, pt, ru, zh), whatever order the document uses;
// lists keep the document's order; sets are byte-sorted with repeats merged.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvane_ask::planner::v2 {

using Rows = std::vector<std::string>;
using RowsByKey = std::map<std::string, Rows>;

// "notAboutNotes": requests that are no question about the notes.
struct PrefixTable {
    std::string note;
    RowsByKey prefixes;
};

struct WindowCueTable {
    std::string note;
    std::string review;
    RowsByKey cues;  // patterns, by language
};

struct UnhonouredScopeTable {
    std::string note;
    Rows container_cues;  // patterns
    std::string tag_cue;  // a pattern
    std::uint64_t resemblance_min_chars = 0;
    WindowCueTable window_cues;
};

// One language's typed-command leads; the one record of the document that
// refuses a key it does not know.
struct LeadsByKind {
    Rows reminder;
    Rows todo;
    Rows note;  // leads that create a note, not commentary
};

struct LeadTable {
    std::string note;
    std::map<std::string, LeadsByKind> leads;
};

struct CjkEventRows {
    Rows lead;
    Rows mid;
    std::string join;  // a pattern fragment
    Rows rows;         // pattern templates with "{lead}", "{window}", "{mid}"
    Rows not_topic;    // patterns
};

struct CjkEventTable {
    std::string note;
    std::string review;
    std::map<std::string, CjkEventRows> languages;
};

struct EventCountTable {
    std::string note;
    Rows rows;  // patterns
    CjkEventTable cjk;
};

struct CountWindowColumn {
    Rows this_week;
    Rows last_week;
    Rows this_month;
    Rows last_month;
    Rows this_year;
    Rows last_year;
    Rows leads;
};

struct CountWindowTable {
    std::string note;
    std::string review;
    std::map<std::string, CountWindowColumn> columns;
};

struct AggregateTable {
    std::string note;
    RowsByKey measures;  // patterns, by measure name
    EventCountTable event_count;
    CountWindowTable windows;
};

struct MeasureTable {
    std::string note;
    RowsByKey measures;  // patterns, by measure name
};

struct PointsBackTable {
    std::string note;
    std::set<std::string> determiners;
    std::set<std::string> pronouns;
    std::set<std::string> time_nouns;
    std::set<std::string> conjunction_followers;
};

struct TopicDoneTable {
    std::string note;
    Rows leads;  // patterns
    PointsBackTable points_back;
};

struct OpenLoopTable {
    std::string note;
    Rows cues;  // patterns
    RowsByKey terms;
};

struct CueLangTable {
    std::string note;
    RowsByKey cues;
};

struct StoppedElsewhereTable {
    std::string note;
    RowsByKey words;
};

struct ShortWordEndingsTable {
    std::string note;
    std::map<std::string, RowsByKey> words;  // language -> short word -> endings
};

struct ParticleTable {
    std::string note;
    Rows suffixes;
};

struct TopicScaffoldingTable {
    std::string note;
    RowsByKey words;
    RowsByKey whole_words;  // may be absent
    RowsByKey money_and_units;
};

struct QuestionClassTable {
    std::string note;
    CueLangTable fact_lookup;
    CueLangTable broad;
    CueLangTable list_shaped;
    ParticleTable topic_particles;
    TopicScaffoldingTable topic_scaffolding;
    StoppedElsewhereTable stopped_elsewhere;
    CueLangTable leftover_phrases;
    StoppedElsewhereTable cued_elsewhere;
    StoppedElsewhereTable resume_after;
    ShortWordEndingsTable short_word_endings;
    StoppedElsewhereTable endingless_words;
    StoppedElsewhereTable cue_free_words;
    StoppedElsewhereTable short_function_words;
};

// A recap column's times of day; every list may be absent.
struct RecapDayparts {
    Rows today;
    Rows yesterday;
    Rows bare;
    Rows not_after;
};

struct RecapScaffolding {
    Rows after_recap_phrases;
    std::set<std::string> words;
    RecapDayparts dayparts;  // may be absent
    Rows since;              // may be absent
};

struct RecapScaffoldingTable {
    std::string note;
    std::string review;
    std::map<std::string, RecapScaffolding> languages;
};

// One language's completed-items column: "cues", "determiners" and "words"
// are required, every other list may be absent.
struct CompletedColumn {
    Rows cues;
    Rows determiners;
    Rows articles;
    Rows prepositions;
    Rows measure_determiners;
    Rows numerals;
    Rows measure_words;
    Rows stops;
    Rows object_particles;
    Rows nouns;
    Rows conjunctions;
    Rows phrase_stops;
    Rows words;
};

struct OpenScaffolding {
    std::string note;
    RowsByKey words;
    RowsByKey markers;
    Rows hangul_particles;
    Rows hangul_and_particles;
    Rows hangul_particle_nouns;
    Rows hangul_particle_noun_suffixes;
    Rows hangul_rieul_kke_noun_endings;      // may be absent
    Rows hangul_rieul_kke_ending_followers;  // may be absent
    RowsByKey clause_openers;                // may be absent
    RowsByKey elided_clause_markers;         // may be absent
    RowsByKey strong_markers;
    RowsByKey clause_time_words;
    RowsByKey infinitive_endings;
    RowsByKey infinitive_clitics;
    RowsByKey clitic_stem_endings;
    RowsByKey infinitive_pronouns;               // may be absent
    RowsByKey verb_markers;                      // may be absent
    RowsByKey infinitive_lookalike_determiners;  // may be absent
    RowsByKey conjunctions;
    RowsByKey possessives;
    RowsByKey object_pronouns;
    RowsByKey own_language_words;
    RowsByKey comma_tails;
};

struct NegationTable {
    std::string note;
    RowsByKey words;
    Rows fragments;
};

struct StatusScaffoldingTable {
    std::string note;
    std::string review;
    std::map<std::string, CompletedColumn> completed;
    Rows hangul_particles;
    OpenScaffolding open;
    NegationTable negation;
};

struct PeriodMarkerTable {
    std::string note;
    Rows last_week;
};

struct RecentNotesTopicTable {
    std::string note;
    std::string review;
    RowsByKey leads;  // recent-notes phrase -> leads
};

struct BareWindowOverlay {
    std::string note;
    std::string review;
    Rows strip_phrases;
    Rows cjk_fillers;
};

// The document's sixteen sections; "readAll" belongs to the read-all
// planner and is skipped here.
struct V2Phrases {
    std::uint32_t schema = 0;
    std::string author;
    std::string note;
    PrefixTable not_about_notes;
    UnhonouredScopeTable unhonoured_scope;
    LeadTable typed_command;
    AggregateTable aggregate;
    MeasureTable notebook;
    TopicDoneTable topic_done;
    OpenLoopTable open_loop;
    QuestionClassTable question_class;
    RecapScaffoldingTable recap_scaffolding;
    StatusScaffoldingTable status_scaffolding;
    PeriodMarkerTable period_markers;
    BareWindowOverlay bare_window;
    RecentNotesTopicTable recent_notes_topic;
};

// Parsed on first use and shared read-only; a document that does not match
// throws Panic("data/planner-v2.json matches V2Phrases: <fault>").
const V2Phrases& v2_phrases();

}  // namespace quorvane_ask::planner::v2
