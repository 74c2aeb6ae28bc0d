// The finding step of a semantic question: the retrieval query, its scope
// (a category or an entry kind), the query vector, the topic, and the notes
// ranked into a band the answer may rely on and a possibly-related band.
//
// A storage fault while searching is the result, never an empty band: an
// empty retrieval would be answered as "nothing found", a false statement
// about the user's notes. Only `closest_notes`, a side list, stays empty.
#pragma once

#include <cstddef>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"
#include "quorvane_ask/settings.hpp"
#include "quorvane_ask/topic/scope.hpp"

namespace quorvane_ask::orchestrator {

struct SemanticRetrieval {
    Retrieval retrieval;
    std::vector<float> query_vector;  // empty when the query was not embedded
    bool words_only = false;          // re-embedding, or the embedder failed
};

// `category`: the id of the one the route named; `confirmed_topic`: a topic the caller
// settled on; `topic_full_text`: search the topic's words in place of the
// query's (a topic-done question whose matches are all plain notes).
AskResult<SemanticRetrieval> ask_semantic(const AskSettings& settings, std::string_view question,
                                          const std::vector<ChatMessage>& history,
                                          AskLanguage language,
                                          const std::optional<std::string>& category,
                                          const std::optional<topic::TopicScope>& confirmed_topic,
                                          bool topic_full_text);

struct Reranked {
    std::vector<Entry> entries;
    std::size_t confident = 0;
};

// The ranking core for a rewritten query (a spelling correction, the
// model's rewrite, a fan-out phrasing): unscoped, no topic.
AskResult<Reranked> retrieve_reranked(const AskSettings& settings, std::string_view query);

// Up to four nearest notes to show when nothing confident was found. A
// failed search gives none (logged); only a notebook switched under the
// question fails it, with Cancelled.
AskResult<std::vector<Entry>> closest_notes(const AskSettings& settings, std::string_view query,
                                            std::span<const float> query_vector);

}  // namespace quorvane_ask::orchestrator
