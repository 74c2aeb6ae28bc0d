/*
 * Holds user questions, alone or within a chat history, to `kQuestionLimit` Unicode scalars. The
 * string helpers return views into the caller's text, which must outlive them; only
 * `bounded_history` copies.
 */
#include "quorvane_ask/bounds.hpp"

#include <unicode/uchar.h>

#include "quorvane_support/utf8.hpp"

namespace quorvane_ask {

namespace {

namespace utf8 = quorvane_support::utf8;

std::string_view trim_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto d = utf8::decode(text, at);
        if (!u_isUWhiteSpace(static_cast<UChar32>(d.scalar))) break;
        at += d.length;
    }
    return text.substr(at);
}

std::string_view trim_end(std::string_view text) {
    // Walk forward, remembering where the last non-space scalar ended.
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = utf8::decode(text, at);
        at += d.length;
        // Space inside the text is kept, because a later non-space scalar moves `end` past it;
        // all-space text leaves `end` at 0.
        if (!u_isUWhiteSpace(static_cast<UChar32>(d.scalar))) end = at;
    }
    return text.substr(0, end);
}

// The first `limit` scalars of `text`.
std::string_view prefix(std::string_view text, std::size_t limit) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < limit && at < text.size(); ++n) at += utf8::decode(text, at).length;
    return text.substr(0, at);
}

}  // namespace

std::string_view bounded_question(std::string_view question) {
    // A question within the limit comes back untouched, outer whitespace included.
    if (utf8::scalar_count(question) <= kQuestionLimit) return question;
    const std::string_view rest = trim_start(question);
    if (utf8::scalar_count(rest) <= kQuestionLimit) return rest;
    // The cut may fall just after a space, so the end is trimmed again and the result can be
    // shorter than the limit.
    return trim_end(prefix(rest, kQuestionLimit));
}

std::string_view trimmed(std::string_view text) { return trim_end(trim_start(text)); }

bool history_needs_bound(const std::vector<ChatMessage>& history) {
    for (const ChatMessage& message : history) {
        // Bounding only ever drops text, so an equal byte size means nothing changed.
        if (message.role == Role::User &&
            bounded_question(message.content).size() != message.content.size())
            return true;
    }
    return false;
}

std::vector<ChatMessage> bounded_history(const std::vector<ChatMessage>& history) {
    std::vector<ChatMessage> out = history;
    for (ChatMessage& message : out) {
        // The view points into `content` itself, so it is copied to a new string before the
        // assignment.
        if (message.role == Role::User)
            message.content = std::string(bounded_question(message.content));
    }
    return out;
}

}  // namespace quorvane_ask
