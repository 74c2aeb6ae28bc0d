/*
 * Cuts a snippet from a text around the places where a topic's words occur. A word without forms
 * goes to ranges_in as the tokenizer gave it, while the forms of a short word must equal a whole
 * term, so "tax" does not light up inside "taxi". The ranges of both routes are merged before the
 * window is cut.
 */
#include <algorithm>
#include <quorvane_storage/categories.hpp>

#include "quorvane_ask/search/highlight.hpp"
#include "quorvane_support/utf8.hpp"
#include "search/script.hpp"
#include "topic/words.hpp"

namespace quorvane_ask::search::highlight {
namespace {

// Latin forms compare without case or accents; other scripts as written.
std::string folded_if_latin(const std::string& form) {
    return script::Script::dominant(form) == script::Script::Latin
               ? quorvane_storage::categories::fold(form)
               : form;
}

}  // namespace

Snippet topic_snippet(std::string_view text, std::string_view topic_text, AskLanguage language,
                      std::size_t window) {
    std::vector<std::string> plain;
    std::vector<std::string> forms;
    for (const auto& word : topic::words(topic_text, language)) {
        if (!word.forms) {
            plain.push_back(word.word);
            continue;
        }
        for (const auto& form : *word.forms) forms.push_back(folded_if_latin(form));
    }
    const auto g = graphemes(text);
    std::vector<Range> ranges;
    if (!plain.empty()) ranges = ranges_in(g, plain);
    if (!forms.empty()) {
        const auto ts = terms(g);
        const auto latin = latin_texts(ts, g);
        for (std::size_t i = 0; i < ts.size(); ++i) {
            // A term without an entry here is passed over; the others are folded just as the forms
            // were, because the comparison below is exact.
            if (!latin[i]) continue;
            const std::string word = folded_if_latin(quorvane_support::utf8::from_utf32(*latin[i]));
            if (std::find(forms.begin(), forms.end(), word) != forms.end())
                ranges.push_back({ts[i].start, ts[i].end});
        }
    }
    return windowed(text, g, merge(std::move(ranges)), window);
}

}  // namespace quorvane_ask::search::highlight
