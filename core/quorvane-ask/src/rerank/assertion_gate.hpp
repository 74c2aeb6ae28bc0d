// The assertion gate: a confident note that a newer note about the same thing
// supersedes, because the newer one says something changed or states a
// number the confident one does not hold.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/rerank/collapse.hpp"

namespace quorvane_ask::rerank::select {

// One per ranked note, in ranked order: its text and the local day of its
// creation in the question's zone, built as the collapse keys are.
using ClusterKey = CollapseKey;

// A run of number-bearing tokens (lower-cased, as written) and up to three
// context words before it and three after it, before-words first.
struct NumberMention {
    std::vector<std::string> numbers;
    std::vector<std::string> context;
    friend bool operator==(const NumberMention&, const NumberMention&) = default;
};

std::vector<NumberMention> number_mentions(std::string_view text);

// Some mention of `newer` holds a number `confident` does not, beside a word
// that matches a context word of a mention of `confident`.
bool has_new_number(std::string_view confident, std::string_view newer);

// Positions into the keys: `confident` below the band, `newer` at or after it.
struct StalePair {
    std::size_t confident = 0;
    std::size_t newer = 0;
    friend bool operator==(const StalePair&, const StalePair&) = default;
};

// The first confident note, and for it the first later note created on a
// later day, sharing a distinctive word, with a change cue or a new number.
// Nothing for a band of 0 or one covering every key.
std::optional<StalePair> assertion_gate(std::size_t band, std::span<const ClusterKey> keys);

}  // namespace quorvane_ask::rerank::select
