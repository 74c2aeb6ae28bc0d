#include "commands/data_changed.hpp"

#include "notifications/ringing.hpp"
#include "sync/drive_seam.hpp"

namespace quorvane::commands {

Answer data_changed(Invocation& call) {
    call.events().emit("data:changed", dispatch::EventTarget::all_but(call.window()));
    if (auto scheduler = call.states().get<notifications::NotificationScheduler>()) scheduler->reschedule();
    if (auto sync = call.states().get<sync::DriveSeam>()) sync->nudge();
    return nullptr;
}

}  // namespace quorvane::commands
