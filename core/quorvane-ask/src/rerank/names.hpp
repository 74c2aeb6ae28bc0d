// Whether two similar notes are about different people, places or tickets:
// the veto that keeps them out of one near-duplicate group.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quorvane_ask::rerank::guards {

// "#412"-style identifiers holding a digit, lower-cased, without the "#".
std::set<std::string> hash_identifiers(std::string_view text);

// At least three words that start with a letter, two thirds of them capitalised.
bool title_case(std::string_view text);

// The words of a text that look like names, lower-cased.
struct Names {
    std::optional<std::string> leading;  // the first word, when it looks like a name
    std::set<std::string> names;

    // In German mode the first word is skipped and only a word after a title
    // or after "bei"/"von" may be a name.
    static Names of(std::string_view text, bool german);
};

bool names_different_things(std::string_view a, std::string_view b);

}  // namespace quorvane_ask::rerank::guards
