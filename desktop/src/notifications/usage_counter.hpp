// Deliveries counted in the usage counters: each delivered alert adds one
// to its cell ("reminder_delivery" with "notification" or "missed") on the
// day of posting. Counting follows the user's sharing switch.
#pragma once

#include <memory>

#include "notifications/alert_door.hpp"
#include "telemetry/telemetry.hpp"

namespace quorvane::notifications {

class UsageDeliveryCounter final : public DeliveryCounter {
public:
    explicit UsageDeliveryCounter(std::shared_ptr<telemetry::Telemetry> counters)
        : counters_(std::move(counters)) {}

    // A time before 1970 counts on 1970-01-01, as the counters' clock does.
    void record(std::string_view metric, std::string_view bucket, std::int64_t at_ms) override {
        if (!counters_) return;
        counters_->record_at(telemetry::Cell::of(metric, bucket),
                             at_ms > 0 ? static_cast<std::uint64_t>(at_ms) : 0);
    }

private:
    std::shared_ptr<telemetry::Telemetry> counters_;
};

}  // namespace quorvane::notifications
