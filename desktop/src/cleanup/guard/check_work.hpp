// The working data of one check and the steps that explain dropped and
// added words. Every list is indexed by token position of its side (a: the
// source, b: the candidate).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "cleanup/guard/cover.hpp"
#include "cleanup/guard/tokens.hpp"
#include "cleanup/guard/word_class.hpp"
#include "speech/lang.hpp"

namespace quorvane::cleanup::guard {

// The stretch between two consecutive anchors (aligned pairs, then the end
// pair): [a_begin, a_end) of the source against [b_begin, b_end) of the
// candidate, none of it aligned.
struct Segment {
    std::size_t a_begin;
    std::size_t a_end;
    std::size_t b_begin;
    std::size_t b_end;
};

struct CheckWork {
    std::optional<speech::Lang> lang;
    std::vector<Token> A;
    std::vector<Token> B;
    Words a;
    Words b;
    std::size_t n = 0;
    std::size_t m = 0;

    Flags filler;  // over a: spoken fillers of the language
    Flags cue;     // over a: self-correction cues
    std::vector<Words> cue_phrases;
    std::vector<TokenClass> class_a;

    Flags kept_a;
    Flags kept_b;
    std::vector<Segment> segments;

    Flags cut;         // over a: explained by an applied self-correction
    Flags respaced_a;  // joined or split differently, nothing else
    Flags respaced_b;
    Flags moved;       // over b: matches a dropped source word
    Flags restart;     // over a: a false start the speaker said again
    Flags repetition;  // over a: a word said twice in a row

    bool unexplained_a(std::size_t i) const { return !kept_a[i] && !cut[i] && !respaced_a[i]; }
    bool unexplained_b(std::size_t j) const { return !kept_b[j] && !respaced_b[j] && !moved[j]; }
};

// The segments of the alignment in `kept_a` and `kept_b`.
std::vector<Segment> segments_of(const Flags& kept_a, const Flags& kept_b);

// Each step fills its flags from those the steps before it set, in this
// order.
void applied_corrections(CheckWork& w);
void respaced(CheckWork& w);
void moved(CheckWork& w);
void restarts(CheckWork& w);
void repetitions(CheckWork& w);

}  // namespace quorvane::cleanup::guard
