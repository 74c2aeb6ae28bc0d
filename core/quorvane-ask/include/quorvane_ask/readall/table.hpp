// The read-all phrase table: the "readAll" section of data/planner-v2.json,
// read strictly on its own, and its rows compiled once into cues per
// language.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::readall::plan {

using Rows = std::vector<std::string>;
using RowsByLanguage = std::map<std::string, Rows>;
using SetsByLanguage = std::map<std::string, std::set<std::string>>;

// Every key is required and no other is accepted.
struct Table {
    std::string note;
    std::string review;
    std::map<std::string, RowsByLanguage> measures;
    RowsByLanguage neutral;
    RowsByLanguage veto;
    RowsByLanguage this_year;
    Rows hangul_particles;
    RowsByLanguage frames;
    RowsByLanguage aux_frames;
    RowsByLanguage past_endings;
    SetsByLanguage not_frames;
    RowsByLanguage measure_nouns;
    RowsByLanguage since;
    RowsByLanguage since_leads;
    SetsByLanguage since_openers;
    std::map<std::string, RowsByLanguage> kinds;
    RowsByLanguage money;
    RowsByLanguage when;
    RowsByLanguage quantity_nouns;
    RowsByLanguage price_superlatives;
};

// The document as the read-all planner sees it: the other sections are
// skipped, whatever they hold.
struct PlannerV2File {
    Table read_all;
};

// One compiled row: a plain substring (Han and Kana rows, and Hangul rows
// where the table allows it), or a sequence of whole words, a word that was
// written with a trailing "*" matching as a prefix.
struct Cue {
    struct Word {
        std::string text;
        bool prefix = false;
        friend bool operator==(const Word&, const Word&) = default;
    };
    std::variant<std::string, std::vector<Word>> form;

    static Cue parse(std::string_view row, bool hangul_as_substring);
};

using Cues = std::vector<Cue>;

enum class ReadAllMeasure { List, Total, Count, Max, Min, Earliest, Latest, Summary, State };
std::optional<ReadAllMeasure> measure_from_key(std::string_view key);

enum class AmountKind { Paid, Quoted, Budget, Refund };

struct LangTables {
    std::vector<std::pair<ReadAllMeasure, Cues>> measures;  // list ... summary
    Cues neutral;
    Cues veto;
    Cues this_year;
    Cues frames;
    Cues aux_frames;
    Rows past_endings;
    std::set<std::string> not_frames;
    Cues measure_nouns;
    Cues since;
    Rows since_leads;
    std::set<std::string> since_openers;
    Cues when;
    Cues quantity_nouns;
    Cues price_superlatives;
    std::vector<std::pair<AmountKind, Cues>> kinds;  // refund, budget, quoted, paid
    Cues money;
    const Rows* scaffolding_phrases = nullptr;  // the topic scaffolding's Han and Kana rows
    const std::set<std::string>* scaffolding_words = nullptr;  // and its other words
};

struct Compiled {
    Rows hangul_particles;
    std::map<AskLanguage, LangTables> languages;  // all nine
};

// Built on first use; a malformed table throws Panic and the next use
// builds again.
const Compiled& compiled();
const LangTables& tables_of(AskLanguage language);

}  // namespace quorvane_ask::readall::plan
