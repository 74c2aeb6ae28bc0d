/*
 * Turns an event's payload into JSON text, hands it to the sink's deliver, and decides which
 * windows a target covers. Both emit overloads serialize first, so a sink receives finished text
 * and does not depend on the caller's JSON value. The recording sink stores each delivery under
 * its mutex and then runs the callback.
 */
#include "dispatch/events.hpp"

namespace quorvane::dispatch {
namespace {

std::string to_text(const nlohmann::json& payload) {
    // Indent -1 keeps the text on one line. Invalid UTF-8 becomes U+FFFD; the default handler
    // would throw out of emit.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool EventTarget::reaches(std::string_view window_label) const {
    switch (kind) {
        case Kind::All: return true;
        case Kind::Window: return window_label == label;
        case Kind::AllBut: return window_label != label;
    }
    return false;
}

nlohmann::json EventTarget::to_json() const {
    switch (kind) {
        case Kind::All: return nullptr;
        case Kind::Window: return label;
        case Kind::AllBut: return nlohmann::json{{"allBut", label}};
    }
    return nullptr;
}

void EventSink::emit(std::string_view event, const EventTarget& target,
                     const nlohmann::json& payload) {
    deliver(event, target, to_text(payload));
}

// Kept apart from the plain json overload because a conversion to nlohmann::json would sort the
// keys and lose the caller's order.
void EventSink::emit(std::string_view event, const EventTarget& target,
                     const nlohmann::ordered_json& payload) {
    deliver(event, target,
            payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

nlohmann::json RecordingEventSink::Emitted::payload() const {
    // With exceptions turned off, text that does not parse yields a discarded value instead of a
    // throw.
    return nlohmann::json::parse(payload_json, nullptr, false);
}

std::string RecordingEventSink::Emitted::line() const {
    // The payload is spliced in as written, so key order survives.
    return "{\"event\":" + to_text(event) + ",\"target\":" + to_text(target.to_json()) +
           ",\"payload\":" + payload_json + "}";
}

void RecordingEventSink::deliver(std::string_view event, const EventTarget& target,
                                 std::string payload_json) {
    Emitted emitted{std::string(event), target, std::move(payload_json)};
    std::function<void(const Emitted&)> callback;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(emitted);
        callback = callback_;
    }
    // Runs with the lock released: the mutex is not recursive, so a callback that calls events()
    // or emits again would otherwise deadlock.
    if (callback) callback(emitted);
}

std::vector<RecordingEventSink::Emitted> RecordingEventSink::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<RecordingEventSink::Emitted> RecordingEventSink::named(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<Emitted> out;
    for (const auto& e : events_)
        if (e.event == event) out.push_back(e);
    return out;
}

void RecordingEventSink::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void RecordingEventSink::on_emit(std::function<void(const Emitted&)> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

}  // namespace quorvane::dispatch
