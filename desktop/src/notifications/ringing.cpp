/*
 * Decides for an entry being saved whether it will ring and whether the write starts it ringing,
 * and does the permission follow-up. rings_ahead and starts_ringing judge only their arguments,
 * while will_ring_entry and ring_started take the configuration from the registry. The permission
 * is read on the blocking pool because that read can take two seconds, which would hold up the
 * write.
 */
#include "notifications/ringing.hpp"

#include "dto/convert.hpp"
#include "notifications/candidate.hpp"
#include "notifications/date_only.hpp"
#include "notifications/permission.hpp"
#include "notifications/reminder_loop.hpp"
#include "offload/runtime.hpp"

namespace quorvane::notifications {

using quorvane_storage::domain::EntryKind;

bool is_ring_candidate(const Entry& entry) {
    return entry.kind != EntryKind::Note && entry.dueDate.has_value();
}

bool rings_ahead(const Entry& entry, const RememberedConfig& config, const date::time_zone* zone,
                 Instant now) {
    if (!is_ring_candidate(entry) || entry.done) return false;
    const auto candidate = Candidate::from_entry(entry);
    // Beyond the range the scheduler plans in (about 1678 to 2262) the ring
    // instant lies within a day of the due instant, far from any now.
    if (!candidate) return *entry.dueDate > to_timestamp(now);
    std::optional<Instant> ring = candidate->due;
    // The time of day is passed as minutes after midnight: 9:30 gives 9 * 60 + 30 = 570. When
    // ring_on yields no instant, the entry counts as not ringing.
    if (!candidate->has_time)
        ring = date_only::ring_on(candidate->due, config.reminderHour * 60 + config.reminderMinute,
                                  zone);
    return ring && *ring > now;
}

namespace {

RememberedConfig config_of(dispatch::StateRegistry& states) {
    auto scheduler = states.get<NotificationScheduler>();
    return scheduler ? scheduler->config() : RememberedConfig{};
}

}  // namespace

bool will_ring_entry(dispatch::StateRegistry& states, const Entry& entry) {
    const auto config = config_of(states);
    const auto clock = dto::host_now();
    if (!clock) return false;
    const auto now = from_timestamp(*clock);
    if (!now) return false;
    return rings_ahead(entry, config, current_tz(), *now);
}

bool starts_ringing(const std::optional<Entry>& stored, const Entry& next) {
    if (!is_ring_candidate(next) || next.done) return false;
    // Reopening a done to-do starts it, as does turning a note into a reminder with a due date;
    // moving a live entry's due date does not.
    return !stored || !is_ring_candidate(*stored) || stored->done;
}

void ring_started(dispatch::StateRegistry& states, dispatch::EventSink& events) {
    if (!config_of(states).enabled) return;
    auto center = states.get<alert_center::AlertCenter>();
    auto scheduler = states.get<NotificationScheduler>();
    // The sink outlives every task: it belongs to the application, which
    // lives until the process ends.
    (void)offload::runtime().blocking_pool().submit([center, scheduler, &events](bool run) {
        if (!run) return;
        try {
            switch (read_permission(center.get())) {
                case AlertPermission::Denied:
                    events.emit("notifications:status", dispatch::EventTarget::all());
                    break;
                case AlertPermission::NotDetermined:
                    ask_the_os(scheduler.get(), events);
                    break;
                case AlertPermission::Granted:
                // Unknown is also the answer without an alert centre: nothing was refused, so
                // nothing is announced.
                case AlertPermission::Unknown:
                    break;
            }
        } catch (...) {
            // A failure is reported here and goes no further than this task.
            offload::report_current_panic();
        }
    });
}

}  // namespace quorvane::notifications
