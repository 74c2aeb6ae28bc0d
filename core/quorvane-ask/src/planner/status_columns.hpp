// The status module's word tables: for each question language, which words
// of a completed-items question are scaffolding (question words, generic
// nouns, articles, time and quantity words) and which could name an object,
// with the reader that applies them to spaced, Korean and unspaced text.
//
// Every list and set is built once, on first use, from data/planner-v2.json
// and shared read-only. Comparisons are exact: the texts are already
// normalised (lower case) when they get here.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "planner/v2.hpp"
#include "quorvane_ask/category_ref.hpp"
#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::planner::status {

// Where the completed-item reader removed a completed cue.
inline constexpr char kCueMark = '\x01';
// Where it removed a recap or open-work phrase.
inline constexpr char kRecapMark = '\x02';

// A copy sorted most graphemes first, ties in list order.
std::vector<std::string> longest_first(std::vector<std::string> list);

// The Korean particles, longest first.
const std::vector<std::string>& hangul_particles();
// An ordinal written with digits ("3rd", "2e", "1º"), as a whole word.
const Regex& ordinals();

// The words of the names of the categories the question is scoped to,
// longest first; empty when it names none.
std::vector<std::string> resolved_category_names(std::string_view question,
                                                 const std::vector<AskCategoryRef>& categories);

enum class ColumnScript { Spaced, Hangul, Unspaced };

// One language's completed-items column, every list prepared once.
struct Column {
    Column(std::string language, const v2::CompletedColumn& table);

    std::string language;
    ColumnScript script = ColumnScript::Spaced;
    bool looks_past_noun_heads = false;

    std::vector<std::string> cues;
    std::vector<std::vector<std::string>> determiner_words;  // each row split at spaces
    std::vector<std::string> determiners;                    // longest first
    std::vector<std::string> measure_determiners;            // longest first
    std::vector<std::string> counters;                       // longest first
    std::vector<std::string> measure_words;                  // longest first
    std::vector<char32_t> stop_chars;
    std::vector<std::string> object_particles;
    std::vector<char32_t> noun_chars;         // the one-character nouns
    std::vector<std::string> conjunctions;    // own rows, then the open ones; longest first
    std::vector<std::string> slot_words;      // longest first
    std::vector<std::string> filler_phrases;  // longest first
    std::vector<std::string> compounds;       // longest first

    std::set<std::string> articles;
    std::set<std::string> prepositions;
    std::set<std::string> scaffolding;
    std::set<std::string> negations;
    std::set<std::string> determiner_set;  // the one-word determiners
    std::set<std::string> nouns;
    std::set<std::string> phrase_stops;

    // `text` with the multi-character scaffolding words blanked out (one
    // space each), except where they stand inside one of the unspaced
    // `category_words`.
    std::string without_compounds(std::string_view text,
                                  const std::vector<std::string>& category_words) const;
};

// One column per language, in code order (de ... zh).
const std::vector<Column>& columns();

// A column applied to one question. It refers to its column, the other
// columns and the category words, which must outlive it.
class Reader {
public:
    Reader(const Column& column, std::vector<const Column*> other_columns,
           const std::vector<std::string>& category_words);

    const Column& column() const { return column_; }

    bool is_scaffolding(std::string_view word) const;
    // Scaffolding alone, or once Hangul particles are taken off its end.
    bool is_hangul_scaffolding(std::string_view word) const;
    // One past the last word of the phrase that starts at `start`; a set
    // flag means a phrase break follows that word.
    std::size_t phrase_end(const std::vector<std::string>& words, const std::vector<bool>& breaks,
                           std::size_t start) const;
    // The first object an unspaced slot puts forward, past its scaffolding.
    bool unspaced_slot(std::string_view slot) const;
    // Some slot of the prepared unspaced text names an object: after a cue
    // mark, at a question word, or before "を" right ahead of a cue mark.
    bool unspaced_objects(std::string_view text) const;

private:
    const Column& column_;
    std::vector<const Column*> other_columns_;
    const std::vector<std::string>& category_words_;
    std::vector<std::string> slot_phrases_;
};

}  // namespace quorvane_ask::planner::status
