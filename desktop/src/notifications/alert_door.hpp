// Where a pass hands its alerts: the door to the notification centre, and
// the usage counter of deliveries. Both are passed into the pass, so tests
// drive whole passes with recording ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "notifications/instant.hpp"

namespace quorvane::notifications {

// One alert planned for one candidate and one fire instant.
struct Planned {
    std::string id;
    std::string body;
    Instant fire;
    std::uint8_t kind = 1;
};

// NotDetermined is the undecided "prompt"; Unknown is no answer.
enum class AlertPermission { Granted, Denied, NotDetermined, Unknown };

class AlertDoor {
public:
    virtual ~AlertDoor() = default;
    virtual AlertPermission permission() = 0;
    // Asks the user; the answer arrives later and wakes the scheduler.
    virtual void request_permission() = 0;
    // True when the notification was delivered.
    virtual bool post(const Planned& alert) = 0;
};

// The door of an app without an alert centre registered: nothing to ask, and
// nothing is ever delivered (the alerts are still consumed, never retried).
class NoCentreDoor final : public AlertDoor {
public:
    AlertPermission permission() override { return AlertPermission::Granted; }
    void request_permission() override {}
    bool post(const Planned&) override { return false; }
};

// The usage cell of one delivery: metric "reminder_delivery", bucket
// "notification" or "missed", at the wall-clock time of posting (ms).
class DeliveryCounter {
public:
    virtual ~DeliveryCounter() = default;
    virtual void record(std::string_view metric, std::string_view bucket, std::int64_t at_ms) = 0;
};

// The first non-empty line, its Markdown markers dropped, at most 120
// characters ("…" ending a cut one).
std::string body_from_text(std::string_view text);

}  // namespace quorvane::notifications
