// Events from the native side to the pages. The shell's platform implements
// EventSink; RecordingEventSink keeps what was emitted (tests, the command
// runner).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::dispatch {

// Which windows receive an event: all, one by label, or all but one.
struct EventTarget {
    enum class Kind { All, Window, AllBut };
    Kind kind = Kind::All;
    std::string label;

    static EventTarget all() { return {Kind::All, {}}; }
    static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
    static EventTarget all_but(std::string label) { return {Kind::AllBut, std::move(label)}; }

    // Whether the window `label` receives it.
    bool reaches(std::string_view window_label) const;
    // As JSON: the label, null for all, {"allBut": label}.
    nlohmann::json to_json() const;

    friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

class EventSink {
public:
    virtual ~EventSink() = default;

    // Delivers `event` with its payload (JSON text) to the target windows.
    // Called from any thread; must not block on the page.
    virtual void deliver(std::string_view event, const EventTarget& target,
                         std::string payload_json) = 0;

    void emit(std::string_view event, const EventTarget& target,
              const nlohmann::json& payload = nullptr);
    void emit(std::string_view event, const EventTarget& target,
              const nlohmann::ordered_json& payload);
    void emit_to_all_but(std::string_view event, std::string label,
                         const nlohmann::json& payload = nullptr) {
        emit(event, EventTarget::all_but(std::move(label)), payload);
    }
};

// Keeps every event; `on_emit`, when set, sees each one as it comes.
class RecordingEventSink : public EventSink {
public:
    struct Emitted {
        std::string event;
        EventTarget target;
        std::string payload_json;
        nlohmann::json payload() const;
        // {"event":…,"target":…,"payload":…} on one line.
        std::string line() const;
    };

    void deliver(std::string_view event, const EventTarget& target,
                 std::string payload_json) override;

    std::vector<Emitted> events() const;
    std::vector<Emitted> named(std::string_view event) const;
    void clear();
    void on_emit(std::function<void(const Emitted&)> callback);

private:
    mutable std::mutex mutex_;
    std::vector<Emitted> events_;
    std::function<void(const Emitted&)> callback_;
};

// Drops every event (a process without windows).
class NullEventSink : public EventSink {
public:
    void deliver(std::string_view, const EventTarget&, std::string) override {}
};

}  // namespace quorvane::dispatch
