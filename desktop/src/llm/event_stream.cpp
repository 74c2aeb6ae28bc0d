/*
 * Cuts incoming bytes into lines and gathers the reply text from their events. feed joins pieces
 * in pending_ until a newline arrives, then passes the whole line to line(), which updates the
 * reply and flags. Call finish once after the last feed and before reading the results, or an
 * unterminated last line is lost.
 */
#include "llm/event_stream.hpp"

#include <nlohmann/json.hpp>

namespace quorvane::llm {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The pointer reaches into the event and is valid only while that event lives.
const nlohmann::json* first_choice(const nlohmann::json& event) {
    const auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array() || choices->empty()) return nullptr;
    return &(*choices)[0];
}

std::string delta_text(const nlohmann::json& event) {
    if (const auto* choice = first_choice(event); choice && choice->is_object()) {
        const auto delta = choice->find("delta");
        if (delta != choice->end() && delta->is_object()) {
            const auto content = delta->find("content");
            if (content != delta->end() && content->is_string()) return content->get<std::string>();
        }
    }
    // Used when the first choice yields no string content: the text may sit at the top level
    // instead.
    for (const char* key : {"content", "text"}) {
        const auto value = event.find(key);
        if (value != event.end() && value->is_string()) return value->get<std::string>();
    }
    return {};
}

}  // namespace

bool EventStream::feed(std::string_view bytes) {
    while (!ended_ && !bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            pending_.append(bytes);
            break;
        }
        pending_.append(bytes.substr(0, end + 1));
        bytes.remove_prefix(end + 1);
        std::string whole = std::move(pending_);
        // A moved-from string has no guaranteed content, so it is cleared before the next piece is
        // appended.
        pending_.clear();
        line(whole);
    }
    return !ended_;
}

void EventStream::finish() {
    if (ended_ || pending_.empty()) return;
    std::string whole = std::move(pending_);
    pending_.clear();
    line(whole);
}

void EventStream::line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.size() < 5 || !text.starts_with("data:")) return;
    text.remove_prefix(5);
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    if (text == "[DONE]") {
        ended_ = true;
        return;
    }
    const auto event = nlohmann::json::parse(text, nullptr, false);
    if (event.is_discarded() || !event.is_object()) return;
    // The reason is read before the empty-delta return below, since an event can report the length
    // limit without carrying text.
    if (const auto* choice = first_choice(event); choice && choice->is_object()) {
        const auto reason = choice->find("finish_reason");
        if (reason != choice->end() && reason->is_string() && *reason == "length")
            truncated_ = true;
    }
    const std::string delta = delta_text(event);
    if (delta.empty()) return;
    // Appended before the callback runs, so the delta that stops the stream is still part of the
    // reply.
    reply_ += delta;
    if (on_delta_ && on_delta_(delta)) ended_ = true;
}

}  // namespace quorvane::llm
