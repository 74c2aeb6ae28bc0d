// The highlights, the speller, the change cues and the topic words answer
// any text: malformed UTF-8, lone marks, selectors and controls included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane_ask/search/highlight.hpp"
#include "quorvane_ask/search/spell.hpp"
#include "rerank/assertion_gate.hpp"
#include "rerank/change_cues.hpp"
#include "topic/words.hpp"

namespace {

namespace hl = quorvane_ask::search::highlight;

const std::vector<std::string>& awkward() {
    // The explicit lengths matter: without the 3, the string holding a zero byte would end after
    // "a". The first long literal ends in a lone lead byte, and the 3000 dashes put "roof" far
    // beyond the 120 asked of a snippet.
    static const std::vector<std::string> texts = {
        "",
        std::string("\xff\xfe roof \xc3", 9),
        std::string("a\0b", 3),
        "\u0301\u0301\u0301 tail",
        "\r\n\r\n",
        "\U000E0100\uFE0F\u180B",
        "東\U000E0100\U000E0100京",
        std::string(3000, '-') + "roof",
        "ΣΣΣ ς",
        "🇺🇸👩‍👩‍👧 roof 12",
    };
    return texts;
}

// Calls cast to void are checked only for returning; their answers are not compared with anything.
TEST(RetrievalAnyText, EveryFunctionAnswersWithinTheText) {
    const quorvane_ask::search::spell::Vocabulary vocabulary = {{"roof", 2}, {"東京", 1}};
    for (const auto& text : awkward()) {
        const auto g = hl::graphemes(text);
        // Clusters must add up to the full byte count, so malformed bytes may be neither dropped
        // nor counted twice.
        std::size_t bytes = 0;
        for (const auto cluster : g) bytes += cluster.size();
        EXPECT_EQ(bytes, text.size());
        // Each text also serves as a query against all the others and itself.
        for (const auto& query : awkward()) {
            const hl::Snippet s = hl::snippet(text, query, 120);
            // Ranges count graphemes of the snippet, not bytes, and their end is exclusive, so it
            // may equal this count.
            const std::size_t shown = hl::graphemes(s.text).size();
            for (const auto& r : s.ranges) {
                EXPECT_LT(r.start, r.end);
                EXPECT_LE(r.end, shown);
            }
            (void)hl::topic_snippet(text, query, quorvane_ask::AskLanguage::Ru, 120);
        }
        (void)quorvane_ask::search::spell::suggest(text, vocabulary);
        (void)quorvane_ask::rerank::select::has_change_cue(text);
        (void)quorvane_ask::rerank::select::has_new_number(text, text + " 7");
        (void)quorvane_ask::topic::expression(text, quorvane_ask::AskLanguage::En);
        (void)quorvane_ask::topic::short_word_forms(text, quorvane_ask::AskLanguage::De);
    }
}

}  // namespace
