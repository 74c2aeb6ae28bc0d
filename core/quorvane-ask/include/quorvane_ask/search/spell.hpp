// The did-you-mean of a query that found nothing: each word the notebook does
// not know replaced by the closest word of the notebook's vocabulary, by
// optimal string alignment over grapheme clusters. Reads only its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane_ask::search::spell {

// Word to number of occurrences, ordered by the words' bytes.
using Vocabulary = std::map<std::string, std::int64_t>;

// Counts every lower-cased alphanumeric run of `text` of at least
// `min_graphemes` clusters.
void add_words(Vocabulary& vocabulary, std::string_view text, std::size_t min_graphemes);
Vocabulary vocabulary(const std::vector<std::string>& texts, std::size_t min_graphemes);

// Restricted Damerau-Levenshtein: insertion, deletion, substitution and an
// exchange of two adjacent clusters each cost 1; clusters compare by bytes.
std::size_t osa_distance(const std::vector<std::string_view>& a,
                         const std::vector<std::string_view>& b);

// The query with its unknown words corrected, rejoined by single spaces;
// none when no word changed.
std::optional<std::string> suggest(std::string_view query, const Vocabulary& vocabulary);

// A vocabulary laid out for suggestions and kept current one text at a time:
// each word carries its lowered form and cluster count, and the words are
// grouped by that count, so a suggestion walks only the words whose length is
// near enough and no text is read twice. Its suggestions are `suggest`'s over
// the same counts.
class Index {
public:
    explicit Index(std::size_t min_graphemes) : min_graphemes_(min_graphemes) {}
    static Index of(const Vocabulary& vocabulary);

    // Counts (or takes back the counts of) the words `add_words` counts.
    void add(std::string_view text);
    void remove(std::string_view text);
    // `add` of every text, the words of a long list counted on up to
    // `threads` threads; the counts are those of adding one at a time.
    void add_all(const std::vector<std::string>& texts, unsigned threads);

    Vocabulary vocabulary() const;
    std::size_t size() const { return words_.size(); }
    std::optional<std::string> suggest(std::string_view query) const;

    // The walk's two questions, for the suggestion.
    bool known(const std::string& word) const;
    std::optional<std::string_view> closest_word(
        const std::vector<std::string_view>& clusters) const;

private:
    struct Form {
        std::int64_t count = 0;
        std::string lowered;     // when lowering changes the word
        std::u32string scalars;  // for a word of lone clusters
        std::uint64_t signature = 0;
        std::size_t length = 0;  // clusters of the lowered form
        std::size_t slot = 0;    // in its length's bucket
        bool changed = false;
        bool lone = false;
    };
    struct Slot {
        std::uint64_t signature = 0;
        const std::string* word = nullptr;
        Form* form = nullptr;
    };

    void count(std::string word, std::int64_t by);

    std::size_t min_graphemes_;
    struct WordHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view word) const {
            return std::hash<std::string_view>{}(word);
        }
    };
    std::unordered_map<std::string, Form, WordHash, std::equal_to<>> words_;
    std::vector<std::vector<Slot>> by_length_;  // by cluster count, in no order
    std::map<std::string, std::size_t, std::less<>>
        lowered_;  // forms lowering made, with their words
};

}  // namespace quorvane_ask::search::spell
