// Follow-ups about one of the entries the previous answer cited ("the
// second one", "number 3", "the last one"), and putting that entry first
// among the entries retrieved for the new question.
#pragma once

#include <cstddef>
#include <optional>
#include <quorvane_storage/repository.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::referents {

using Entry = quorvane_storage::repository::Entry;

struct Patterns {
    Regex last_one;
    Regex that_one;
    Regex ordinal;
    Regex numbered;
    Regex number_word;
};

const Patterns& patterns();

// The smallest index into `words` among the matches whose first group is
// one of them.
std::optional<std::size_t> smallest_match(const Regex& pattern, std::string_view text,
                                          const std::vector<std::string_view>& words);

std::optional<Entry> resolve(std::string_view question, const std::vector<Entry>& cited);

// `referent` first, then the retrieved entries without it; one more
// confident entry, at most all of them.
std::pair<std::vector<Entry>, std::size_t> pin(const Entry& referent,
                                               const std::vector<Entry>& retrieved,
                                               std::size_t confident);

}  // namespace quorvane_ask::referents
