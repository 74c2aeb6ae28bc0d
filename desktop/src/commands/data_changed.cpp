#include "commands/data_changed.hpp"

#include <quorvane_storage/domain.hpp>

#include "notifications/ringing.hpp"
#include "state/notebook_state.hpp"
#include "sync/drive_seam.hpp"

namespace quorvane::commands {

Answer data_changed(Invocation& call) {
    // The notes the write changed, when the page names them: each a note id.
    auto ids = QV_TRY(call.optional_arg<std::vector<std::string>>("ids"));
    nlohmann::json payload = nullptr;
    if (ids) {
        nlohmann::json named = nlohmann::json::array();
        for (const auto& id : *ids) {
            auto parsed = quorvane_storage::domain::Uuid::parse(id);
            if (!parsed) return call.failure("ids", "not a note id");
            named.push_back(parsed->text());
        }
        payload = {{"ids", std::move(named)}};
    }
    call.events().emit("data:changed", dispatch::EventTarget::all_but(call.window()), payload);
    if (auto scheduler = call.states().get<notifications::NotificationScheduler>()) scheduler->reschedule();
    // A write on the road woke sync itself; anything else (an import) is
    // sent on by this nudge.
    auto notebook = call.states().get<state::NotebookState>();
    const bool woken = notebook && notebook->take_road_wake();
    if (auto sync = call.states().get<sync::DriveSeam>(); sync && !woken) sync->nudge();
    return nullptr;
}

}  // namespace quorvane::commands
