// Dropping the notes a question excluded ("everything except work").
#include <algorithm>
#include <quorvane_storage/categories.hpp>

#include "intent/fallback.hpp"
#include "planner/normalize.hpp"
#include "planner/words.hpp"

namespace quorvane_ask::intent::fallback {

namespace {

bool has_white_space(std::string_view text) {
    // Steps by whole decoded characters, so white space outside ASCII is recognised too.
    for (std::size_t at = 0; at < text.size();) {
        const auto d = quorvane_support::utf8::decode(text, at);
        if (localization::text::is_white_space(d.scalar)) return true;
        at += d.length;
    }
    return false;
}

// Folded exclusions, split by how they are matched against a note: words against single runs of
// its text, phrases against spans of it.
struct Terms {
    std::vector<std::string> words;
    std::vector<std::string> phrases;
    bool empty() const { return words.empty() && phrases.empty(); }
};

Terms terms_of(const std::vector<std::string>& excludes) {
    Terms terms;
    for (const auto& exclude : excludes) {
        std::string folded = quorvane_storage::categories::fold(exclude);
        // An exclusion that folds to nothing is dropped, so a list of such entries leaves the
        // terms empty and filters no notes.
        if (folded.empty()) continue;
        (has_white_space(folded) ? terms.phrases : terms.words).push_back(std::move(folded));
    }
    return terms;
}

// Tries the category name first, then the words, then the phrases, and stops at the first match.
// Both sides are folded the same way before they are compared.
bool excluded(const Terms& terms, const Entry& entry,
              const std::map<std::string, std::string>& names) {
    const auto contains = [](const std::vector<std::string>& list, std::string_view x) {
        return std::find(list.begin(), list.end(), x) != list.end();
    };
    if (entry.categoryID) {
        // A category ID without an entry in names is no match by itself; the note's text is still
        // checked.
        if (const auto name = names.find(entry.categoryID->text()); name != names.end()) {
            const std::string folded = quorvane_storage::categories::fold(name->second);
            // The whole category name must equal a term, so excluding "work" does not match a
            // category named "work trips".
            if (contains(terms.words, folded) || contains(terms.phrases, folded)) return true;
        }
    }
    const std::string text = quorvane_storage::categories::fold(entry.text);
    if (!terms.words.empty()) {
        // Whole runs are compared, so "work" does not drop a note that only says "homework".
        for (std::string_view word : planner::words::alphanumeric_runs(text)) {
            if (contains(terms.words, word)) return true;
        }
    }
    return std::any_of(terms.phrases.begin(), terms.phrases.end(), [&](const std::string& phrase) {
        return !planner::normalize::whole_phrase_spans(phrase, text).empty();
    });
}

}  // namespace

// Filters the entries in order and recounts the leading band of confident ones. With entries A, B,
// C and confident 2, excluding B returns A, C and a band of 1, because C lay outside the band
// before.
std::pair<std::vector<Entry>, std::size_t> applying_excludes_banded(
    const std::vector<std::string>& excludes, const std::vector<Entry>& entries,
    std::size_t confident, const std::map<std::string, std::string>& names) {
    const Terms terms = terms_of(excludes);
    // The band is capped at the list size, so the early return below also gives a count that fits
    // the entries.
    const std::size_t band = std::min(confident, entries.size());
    if (terms.empty()) return {entries, band};
    std::vector<Entry> kept;
    std::size_t kept_in_band = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (excluded(terms, entries[i], names)) continue;
        kept.push_back(entries[i]);
        // Tests the index in the original list, not the position in kept; otherwise later notes
        // would move up into the band.
        if (i < band) ++kept_in_band;
    }
    return {std::move(kept), kept_in_band};
}

std::vector<Entry> applying_excludes(const std::vector<std::string>& excludes,
                                     const std::vector<Entry>& entries,
                                     const std::map<std::string, std::string>& names) {
    // The band of 0 is a placeholder, as only the kept entries are used.
    return applying_excludes_banded(excludes, entries, 0, names).first;
}

}  // namespace quorvane_ask::intent::fallback
