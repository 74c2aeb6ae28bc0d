/*
 * Works out which cited entry a follow-up question points at and moves an entry to the front of a
 * retrieved list. resolve lowers the question and tries the shared patterns in a fixed order, the
 * first kind that matches deciding the position. Positions are zero-based, and one outside the
 * cited list gives no entry. pin is a separate step that takes the chosen entry and the new
 * retrieval.
 */
#include "referents.hpp"

#include <algorithm>
#include <string>

#include "localization/text.hpp"
#include "panic.hpp"

namespace quorvane_ask::referents {

namespace {

// The order carries meaning: a word's place in the list is the index of the cited entry, so
// "third" gives 2. number_words follows the same rule.
const std::vector<std::string_view>& ordinal_words() {
    static const std::vector<std::string_view> words = {"first", "second", "third",   "fourth",
                                                        "fifth", "sixth",  "seventh", "eighth"};
    return words;
}

const std::vector<std::string_view>& number_words() {
    static const std::vector<std::string_view> words = {"one",  "two", "three", "four",
                                                        "five", "six", "seven", "eight"};
    return words;
}

std::string alternatives(const std::vector<std::string_view>& words) {
    std::string out;
    for (std::string_view word : words) {
        if (!out.empty()) out += '|';
        out += word;
    }
    return out;
}

Regex literal_pattern(const std::string& source) {
    auto compiled = Regex::compile(source);
    // The sources are fixed in this file, so one that doesn't compile is a programming error and
    // not something a caller could handle.
    if (!compiled) throw Panic("literal pattern: " + compiled.error());
    return std::move(*compiled);
}

}  // namespace

const Patterns& patterns() {
    // Compiled once, on first use. The initialisers are positional and must keep the order of the
    // fields in Patterns.
    static const Patterns built{
        literal_pattern("\\b(?:the )?last one\\b"),
        literal_pattern("\\b(?:that|this) one\\b"),
        literal_pattern("\\b(" + alternatives(ordinal_words()) + ") one\\b"),
        literal_pattern("(?:\\bnumber|\\bno\\.|#)\\s?([0-9]{1,2})\\b"),
        literal_pattern("\\bnumber (" + alternatives(number_words()) + ")\\b"),
    };
    return built;
}

std::optional<std::size_t> smallest_match(const Regex& pattern, std::string_view text,
                                          const std::vector<std::string_view>& words) {
    std::optional<std::size_t> best;
    for (std::size_t from = 0; from <= text.size();) {
        const auto match = pattern.find(text, from);
        if (!match) break;
        const auto found = std::find(words.begin(), words.end(), match->group(1));
        if (found != words.end()) {
            const auto index = static_cast<std::size_t>(found - words.begin());
            best = best ? std::min(*best, index) : index;
        }
        // Goes on after the match, and at least one byte past its start, so that an empty match
        // can't hold the loop in place.
        from = std::max(match->spans[0]->second, match->spans[0]->first + 1);
    }
    return best;
}

std::optional<Entry> resolve(std::string_view question, const std::vector<Entry>& cited) {
    if (cited.empty()) return std::nullopt;
    const std::string l = localization::text::lower(question);
    const Patterns& p = patterns();
    std::optional<std::size_t> index;
    if (p.last_one.find(l)) {
        index = cited.size() - 1;
    } else if (p.that_one.find(l)) {
        // With several entries cited, "that one" doesn't say which is meant, so the question is
        // left unresolved.
        if (cited.size() != 1) return std::nullopt;
        index = 0;
    } else if (auto ordinal = smallest_match(p.ordinal, l, ordinal_words())) {
        index = ordinal;
    } else if (const auto numbered = p.numbered.find(l)) {
        const std::string_view digits = numbered->group(1);
        // The pattern allows one or two digits, so stoi can't overflow. "number 3" gives index 2,
        // and zero is turned away before the subtraction could wrap.
        const std::size_t n = static_cast<std::size_t>(std::stoi(std::string(digits)));
        if (n == 0) return std::nullopt;
        index = n - 1;
    } else {
        index = smallest_match(p.number_word, l, number_words());
    }
    if (!index || *index >= cited.size()) return std::nullopt;
    return cited[*index];
}

std::pair<std::vector<Entry>, std::size_t> pin(const Entry& referent,
                                               const std::vector<Entry>& retrieved,
                                               std::size_t confident) {
    std::vector<Entry> out{referent};
    for (const Entry& entry : retrieved) {
        if (entry.id != referent.id) out.push_back(entry);
    }
    // The count grows by one for the entry put in front and is capped by the list: with five
    // retrieved, all confident and the referent among them, the result is min(6, 5) = 5.
    return {out, std::min(confident + 1, out.size())};
}

}  // namespace quorvane_ask::referents
