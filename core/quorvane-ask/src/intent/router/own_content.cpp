/*
 * Reduces a question to the user's own words: content_words filters it first, then words found in
 * the router's function-word set are dropped and the rest are joined in their order.
 */
#include "intent/router/own_content.hpp"

#include "intent/router/function_words.hpp"
#include "planner/normalize.hpp"
#include "planner/words.hpp"

namespace quorvane_ask::intent::router {

std::string own_content(std::string_view question) {
    const auto& function = function_words::words();
    const std::string content = planner::normalize::content_words(question);
    std::string out;
    for (std::string_view word : planner::words::spaced(content)) {
        if (function.count(std::string(word))) continue;
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

}  // namespace quorvane_ask::intent::router
