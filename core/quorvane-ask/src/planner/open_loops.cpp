/*
 * Recognises questions about open commitments and finished topics by matching the anchored
 * question against compiled pattern lists, then yields extra search terms or the captured topic.
 */
#include "planner/open_loops.hpp"

#include <algorithm>

#include "planner/v2.hpp"
#include "planner/v2_patterns.hpp"

namespace quorvane_ask::planner::v2 {

std::optional<std::vector<std::string>> open_loop_terms(std::string_view question,
                                                        AskLanguage language) {
    // Cues run on the anchored form, the same form `topic_done` matches against.
    const std::string q = anchored(question);
    const CompiledList& cues = open_loop_cues();
    if (std::none_of(cues.begin(), cues.end(), [&](const Regex& cue) { return cue.find(q); })) {
        return std::nullopt;
    }
    const RowsByKey& terms = v2_phrases().open_loop.terms;
    // The question's own language wins, with "en" as fallback. An empty result therefore means
    // either that no cue matched or that neither key has a row.
    for (std::string_view key : {code(language), std::string_view("en")}) {
        if (const auto found = terms.find(std::string(key)); found != terms.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

std::optional<std::string> topic_done(std::string_view question) {
    return first_capture(topic_done_patterns(), anchored(question));
}

}  // namespace quorvane_ask::planner::v2
