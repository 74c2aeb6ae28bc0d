// The bare-window tables of data/planner-phrases.json ("bareWindow") and of
// data/vocab.json ("bareWindowFillers").
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quorvane_ask::planner::bare_window {

struct CjkFillers {
    std::vector<std::string> values;
};

struct BareWindowTables {
    CjkFillers cjk_bare_window_fillers;
    std::vector<std::string> extra_strip_phrases;
    std::set<std::string> inflecting_strip_stems;
    std::uint64_t inflection_tail_letters = 0;
    std::uint64_t period_scoped_recap_tail_letters = 0;
};

// One language's fillers; `risky` words are also ordinary words.
struct ForeignFillers {
    std::set<std::string> all;
    std::set<std::string> risky;
};

struct BareWindowFillers {
    std::set<std::string> english_extra;
    std::vector<ForeignFillers> foreign;  // document order
};

}  // namespace quorvane_ask::planner::bare_window
