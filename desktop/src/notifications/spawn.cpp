// The application's side of the reminder thread: the host clock, the
// notebook, the sync nudge and the door, found in the shell's state.
#include <chrono>

#include "dto/convert.hpp"
#include "notifications/alert_center/os_door.hpp"
#include "notifications/notebook_reader.hpp"
#include "notifications/reminder_loop.hpp"
#include "notifications/scheduler.hpp"
#include "panics/panics.hpp"
#include "shell/windows/app.hpp"
#include "state/notebook_state.hpp"
#include "sync/drive_seam.hpp"

namespace quorvane::notifications {

namespace {

std::optional<Instant> host_clock() {
    auto now = dto::host_now();
    if (!now) return std::nullopt;
    return from_timestamp(*now);
}

std::int64_t wall_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms > 0 ? ms : 0;
}

LoopSeams app_seams(shell::AppHandle& app) {
    LoopSeams seams;
    seams.clock = host_clock;
    seams.zone = current_tz;
    seams.doors.read = notebook_reader(app.states().get<state::NotebookState>());
    auto sync = app.states().get<sync::DriveSeam>();
    seams.doors.nudge = [sync] {
        if (sync) sync->nudge();
    };
    seams.doors.wall_ms = wall_ms;
    // Deliveries are counted when the set-up registered a counter for them.
    seams.counter = app.states().get<DeliveryCounter>();
    if (auto center = app.states().get<alert_center::AlertCenter>())
        seams.door = std::make_shared<OsDoor>(app, std::move(center));
    else
        seams.door = std::make_shared<NoCentreDoor>();
    return seams;
}

}  // namespace

void NotificationScheduler::spawn(shell::AppHandle& app) {
    auto seams = app_seams(app);
    spawn_with([seams = std::move(seams)](std::shared_ptr<Shared> shared) mutable {
        panics::set_thread_name(kThreadName);
        ReminderLoop(std::move(shared), std::move(seams)).run();
    });
}

}  // namespace quorvane::notifications
