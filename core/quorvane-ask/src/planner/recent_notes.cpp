/*
 * Both functions read the shared v2 phrase tables. The topic test finds a lead, then a follower,
 * and judges the text after them; the scaffolding is regrouped once from languages to phrases, so
 * that a lookup needs no language.
 */
#include "planner/recent_notes.hpp"

#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "planner/bare_window.hpp"
#include "planner/normalize.hpp"
#include "planner/topic_terms.hpp"
#include "planner/trim.hpp"
#include "planner/v2.hpp"
#include "planner/vocab.hpp"
#include "quorvane_ask/localization/detect.hpp"

namespace quorvane_ask::planner::v2 {

bool recent_notes_names_a_topic(std::string_view text, std::string_view question) {
    const std::set<std::string>& period = vocab().period_vocabulary_tokens;
    const AskLanguage language = localization::detect_question_with(question, std::nullopt);
    for (const auto& [lead, followers] : v2_phrases().recent_notes_topic.leads) {
        // An empty lead would be found at every position and the search would never advance.
        if (lead.empty()) continue;
        for (std::size_t at = text.find(lead); at != std::string_view::npos;
             at = text.find(lead, at + lead.size())) {
            const std::string_view rest =
                trim::start_if(text.substr(at + lead.size()), localization::text::is_white_space);
            for (const auto& follower : followers) {
                // The follower must end at a space, so "on" fits "on budget" but not "online", and
                // a follower that ends the question has no topic after it.
                if (rest.size() <= follower.size() || rest.substr(0, follower.size()) != follower ||
                    rest[follower.size()] != ' ') {
                    continue;
                }
                const std::string_view tail = rest.substr(follower.size());
                // All three checks must agree before the tail counts as a topic; otherwise the
                // next follower, occurrence or lead is tried.
                if (normalize::has_content_words(tail, period) &&
                    broad_topic_terms_of(tail, question, language) &&
                    !bare_window::judge(tail, true)) {
                    return true;
                }
            }
        }
    }
    return false;
}

const std::map<std::string, std::set<std::string>>& recap_scaffolding() {
    static document::Lazy<std::map<std::string, std::set<std::string>>> cell(
        "v2-recap-scaffolding", "data/planner-v2.json", [] {
            std::map<std::string, std::set<std::string>> out;
            for (const auto& [language, column] : v2_phrases().recap_scaffolding.languages) {
                for (const auto& phrase : column.after_recap_phrases) {
                    // A phrase listed by several languages gets the union: {a, b} from one and {b,
                    // c} from another give {a, b, c}.
                    out[phrase].insert(column.words.begin(), column.words.end());
                }
            }
            return out;
        });
    return cell.get();
}

}  // namespace quorvane_ask::planner::v2
