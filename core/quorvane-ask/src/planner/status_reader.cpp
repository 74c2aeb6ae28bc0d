/*
 * Tells the words of a completed-items question that could name an object from those that are mere
 * scaffolding. is_scaffolding() is the base test; is_hangul_scaffolding() repeats it while peeling
 * particles, and phrase_end() uses it to find where a phrase stops. For unspaced text,
 * unspaced_objects() collects the places where an object may stand and hands each to
 * unspaced_slot(), which strips leading scaffolding and judges the rest. That path needs text in
 * which removed cues were already replaced by kCueMark.
 */
#include <algorithm>

#include "planner/bare_window.hpp"
#include "planner/phrases.hpp"
#include "planner/status_chars.hpp"
#include "planner/status_columns.hpp"
#include "planner/vocab.hpp"
#include "planner/words.hpp"

namespace quorvane_ask::planner::status {

namespace {

using localization::text::is_white_space;
using quorvane_support::utf8::decode;

// Moves by whole characters, so a multi-byte space is dropped entirely. Text that is all white
// space gives an empty view.
std::string_view without_leading_space(std::string_view s) {
    std::size_t at = 0;
    while (at < s.size()) {
        const auto d = decode(s, at);
        if (!is_white_space(d.scalar)) break;
        at += d.length;
    }
    return s.substr(at);
}

// The longest entry of `list` that `s` starts with; empty when none.
std::string_view longest_prefix(std::string_view s, const std::vector<std::string>& list) {
    // Compares sizes instead of trusting the list's order, so it also works on category words in
    // whatever order the caller supplied them. The result is a view of the list entry, not of `s`.
    std::string_view best;
    for (const auto& entry : list) {
        if (!entry.empty() && entry.size() > best.size() && s.starts_with(entry)) best = entry;
    }
    return best;
}

bool contains(const std::vector<std::string>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool contains(const std::vector<char32_t>& list, char32_t c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

// The longest prefix of `s` whose characters all satisfy `keep`.
template <class Keep>
std::string_view prefix_while(std::string_view s, Keep keep) {
    // Stops on a character boundary, so the length of the result can be used to cut `s`.
    std::size_t at = 0;
    while (at < s.size()) {
        const auto d = decode(s, at);
        if (!keep(d.scalar)) break;
        at += d.length;
    }
    return s.substr(0, at);
}

}  // namespace

Reader::Reader(const Column& column, std::vector<const Column*> other_columns,
               const std::vector<std::string>& category_words)
    : column_(column), other_columns_(std::move(other_columns)), category_words_(category_words) {
    // The merged list is needed only for unspaced text with category words. In other cases it
    // stays empty, and unspaced_slot() takes that as the sign to use the column's own filler
    // phrases.
    if (column.script == ColumnScript::Unspaced && !category_words.empty()) {
        slot_phrases_ = column.filler_phrases;
        slot_phrases_.insert(slot_phrases_.end(), category_words.begin(), category_words.end());
        slot_phrases_ = longest_first(std::move(slot_phrases_));
    }
}

// A word passes if any one source knows it: this column, the other columns, the category words,
// the stopwords, the generic category words or the bare-window fillers. The other columns cover
// questions that mix languages.
bool Reader::is_scaffolding(std::string_view word) const {
    // An empty word names nothing, so it counts as scaffolding.
    if (word.empty()) return true;
    const std::string w(word);
    const auto in_column = [&w](const Column& c) {
        return c.scaffolding.count(w) || c.articles.count(w) || c.prepositions.count(w) ||
               c.determiner_set.count(w);
    };
    if (in_column(column_)) return true;
    for (const Column* other : other_columns_) {
        if (in_column(*other)) return true;
    }
    if (contains(category_words_, word)) return true;
    if (vocab().content_words.stopwords.count(w)) return true;
    if (phrases().category.category_generic_words.count(w)) return true;
    return bare_window::is_filler_after_a_matched_phrase(word);
}

bool Reader::is_hangul_scaffolding(std::string_view word) const {
    const auto& particles = hangul_particles();
    if (particles.empty()) return is_scaffolding(word);
    if (contains(particles, word)) return true;
    for (;;) {
        if (is_scaffolding(word)) return true;
        // Particles come longest first, so the first fit is the longest. The strict size test
        // keeps at least part of the word as a stem. If "은" is a particle, "오늘은" is cut to "오늘"
        // and tested again.
        const auto cut = std::find_if(particles.begin(), particles.end(), [word](const auto& p) {
            return p.size() < word.size() && word.ends_with(p);
        });
        // No particle fits and the stem is still unknown, so the word may name an object.
        if (cut == particles.end()) return false;
        word.remove_suffix(cut->size());
    }
}

std::size_t Reader::phrase_end(const std::vector<std::string>& words,
                               const std::vector<bool>& breaks, std::size_t start) const {
    for (std::size_t i = start; i < words.size(); ++i) {
        // The first word is exempt from the stop tests, so a phrase that starts inside the list
        // holds at least one word.
        if (i > start) {
            const std::string& w = words[i];
            // The column's own generic nouns are scaffolding but do not end a phrase. With
            // "yesterday" as scaffolding, {"red", "bike", "yesterday"} from 0 gives 2.
            if ((is_scaffolding(w) && !column_.nouns.count(w)) ||
                contains(column_.conjunctions, w) || column_.negations.count(w) ||
                column_.phrase_stops.count(w)) {
                return i;
            }
        }
        // `breaks` may be shorter than `words`; a missing flag means no break.
        if (i < breaks.size() && breaks[i]) return i + 1;
    }
    // A start past the end is returned as it is, so the result is never below `start`.
    return std::max(start, words.size());
}

// First strips leading counters, conjunctions and slot words until none fits, then looks at the
// run of letters that follows. Each pass removes at least one character, so the loop ends. An
// empty slot names no object.
bool Reader::unspaced_slot(std::string_view slot) const {
    std::string_view s = without_leading_space(slot);
    bool after_conjunction = false;
    for (;;) {
        // A generic one-character noun at the head settles the slot as naming nothing in
        // particular. Once a conjunction has been passed, this test stays off for the rest of the
        // slot.
        if (!after_conjunction && !s.empty() && contains(column_.noun_chars, chars::first(s))) {
            return false;
        }
        // The lists are tried in a fixed order, and the first with a match wins even if a later
        // list holds a longer entry.
        std::string_view entry = longest_prefix(s, column_.counters);
        enum { Counter, Conjunction, SlotWord } kind = Counter;
        if (entry.empty()) {
            entry = longest_prefix(s, column_.conjunctions);
            kind = Conjunction;
        }
        if (entry.empty()) {
            entry = longest_prefix(s, column_.slot_words);
            kind = SlotWord;
        }
        if (entry.empty()) break;
        // Where a category word starts at the same place as the matched entry, the category word
        // is removed instead, whichever is longer, so that its remainder is not mistaken for an
        // object.
        const std::string_view category = longest_prefix(s, category_words_);
        if (!category.empty()) {
            s.remove_prefix(category.size());
        } else {
            s.remove_prefix(entry.size());
            // A counter may carry one measure word. If "两" is a counter and "个" a measure word,
            // "两个苹果" leaves "苹果".
            if (kind == Counter) s.remove_prefix(longest_prefix(s, column_.measure_words).size());
            if (kind == Conjunction) after_conjunction = true;
        }
        s = without_leading_space(s);
    }

    std::string_view w;
    // A name in a spaced script inside unspaced text is read as one word, up to the first
    // character that is not such a letter, and judged by the whole-word test.
    if (!s.empty() && chars::is_spaced_letter(chars::first(s))) {
        w = prefix_while(s, chars::is_spaced_letter);
        return !is_scaffolding(w);
    }
    w = prefix_while(s, [this](char32_t c) {
        return chars::is_unspaced_letter(c) && !contains(column_.stop_chars, c);
    });
    std::string left(w);
    // Fillers are removed wherever they occur in the run, in longest-first order, and any
    // character left over counts as an object.
    for (const auto& phrase : slot_phrases_.empty() ? column_.filler_phrases : slot_phrases_) {
        left = words::replaced(left, phrase, "");
    }
    return !left.empty();
}

// Gathers slot starts from cue marks and question words first, then tries the text before object
// particles. The first slot that names an object ends the search.
bool Reader::unspaced_objects(std::string_view text) const {
    std::vector<std::size_t> starts;
    for (std::size_t at = text.find(kCueMark); at != std::string_view::npos;
         at = text.find(kCueMark, at + 1)) {
        starts.push_back(at + 1);
    }
    for (const auto* list : {&column_.determiners, &column_.measure_determiners}) {
        for (const auto& row : *list) {
            // An empty row would match at the same position forever, since the search advances by
            // the row's length.
            if (row.empty()) continue;
            for (std::size_t at = text.find(row); at != std::string_view::npos;
                 at = text.find(row, at + row.size())) {
                // The slot starts at the question word itself, because unspaced_slot() strips
                // determiners and counters together with a measure word after them.
                starts.push_back(at);
            }
        }
    }
    for (std::size_t start : starts) {
        if (unspaced_slot(text.substr(start))) return true;
    }

    const auto word_letter = [this](char32_t c) {
        return chars::is_letter(c) && !contains(column_.stop_chars, c);
    };
    for (const auto& particle : column_.object_particles) {
        if (particle.empty()) continue;
        for (std::size_t at = text.find(particle); at != std::string_view::npos;
             at = text.find(particle, at + particle.size())) {
            const std::size_t end = at + particle.size();
            // The particle counts only if a cue mark follows closely: the gap may hold at most
            // three characters, all unspaced letters and none a stop character. An empty gap
            // qualifies.
            const std::size_t mark = text.find(kCueMark, end);
            if (mark == std::string_view::npos) continue;
            const std::string_view gap = text.substr(end, mark - end);
            const std::string_view letters = prefix_while(gap, [this](char32_t c) {
                return chars::is_unspaced_letter(c) && !contains(column_.stop_chars, c);
            });
            if (letters.size() != gap.size() || quorvane_support::utf8::scalar_count(gap) > 3) {
                continue;
            }
            std::size_t begin = at;
            // Walks back one whole character at a time to the start of the object. Cue and recap
            // marks are not letters, so the walk does not cross them, while letters of spaced
            // scripts are accepted here.
            while (begin > 0) {
                const std::size_t prev = quorvane_support::utf8::floor_boundary(text, begin - 1);
                if (!word_letter(decode(text, prev).scalar)) break;
                begin = prev;
            }
            const std::string_view object = text.substr(begin, at - begin);
            // The text before the particle goes through the same slot test, so a question word or
            // filler standing there does not count as an object.
            if (!object.empty() && unspaced_slot(object)) return true;
        }
    }
    return false;
}

}  // namespace quorvane_ask::planner::status
