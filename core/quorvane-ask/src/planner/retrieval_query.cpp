/*
 * Puts the last user message in front of a question that can't stand alone. The signs are tried in
 * turn, and one is enough: a topic that points back, few words, a deixis word, or a follow-up
 * lead.
 */
#include "planner/retrieval_query.hpp"

#include <algorithm>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/open_loops.hpp"
#include "planner/phrases.hpp"
#include "planner/topic_terms.hpp"
#include "planner/words.hpp"

namespace quorvane_ask::planner {

namespace {

bool leans_on_conversation(std::string_view question) {
    if (const auto topic = v2::topic_done(question); topic && v2::topic_points_back(*topic)) {
        return true;
    }
    const ConversationTables& conversation = phrases().conversation;
    const std::string lower = localization::text::lower(question);
    const auto words = words::alphanumeric_runs(lower);
    // The limit is inclusive: with a limit of 3, three words lean on the conversation and four go
    // on to the next tests. A question without words always leans.
    if (words.size() <= conversation.short_question_words) return true;
    if (std::any_of(words.begin(), words.end(), [&](std::string_view w) {
            return conversation.deixis_words.count(std::string(w)) > 0;
        })) {
        return true;
    }
    return std::any_of(conversation.follow_up_leads.begin(), conversation.follow_up_leads.end(),
                       [&](const std::string& lead) { return lower.rfind(lead, 0) == 0; });
}

}  // namespace

std::string retrieval_query(std::string_view question, const std::vector<ChatMessage>& history) {
    const std::string expanded = normalize::expanded_informal_date_tokens(question);
    // Walks from the newest message back, passing over other roles. If the newest user message is
    // empty, the search does not go further back.
    const auto previous = std::find_if(history.rbegin(), history.rend(),
                                       [](const ChatMessage& m) { return m.role == Role::User; });
    if (previous == history.rend() || previous->content.empty()) return expanded;
    if (!leans_on_conversation(question)) return expanded;
    std::string out = normalize::expanded_informal_date_tokens(previous->content);
    out.append(1, ' ').append(expanded);
    return out;
}

}  // namespace quorvane_ask::planner
