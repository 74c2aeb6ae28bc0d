/*
 * Connects the page to the voice-note spool. The page asks for the next take, records lines
 * against it and settles it by id, while a background thread and the window focus send an event
 * that tells it to look again. The handlers keep no state of their own: they read the arguments,
 * fetch the shared VoiceSpool and leave the work to it.
 */
#include "voice_spool/commands.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "dispatch/invocation.hpp"
#include "error/debug_text.hpp"
#include "offload/pool.hpp"
#include "voice_spool/row.hpp"
#include "voice_spool/take_id.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::voice_spool {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;

// Also the longest extra wait: a take that comes due just after one look is seen about 300 s later
// by the next, unless the window gains focus before.
constexpr auto kTickerPeriod = std::chrono::seconds(300);

void emit_drain(dispatch::EventSink& events) {
    events.emit("voice:drain", dispatch::EventTarget::all());
}

Answer voice_spool_next(Invocation& call) {
    auto seen = QV_TRY(call.arg<std::vector<std::string>>("seen"));
    auto spool = QV_TRY(call.state<VoiceSpool>("voice spool"));
    auto row = spool->next(now_ms(), seen);
    // A null answer means no take is ready now, which is not an error.
    if (!row) return nullptr;
    return Answer::raw_json(serialize_row(*row));
}

Answer voice_spool_told(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    auto line = QV_TRY(call.arg<std::string>("line"));
    auto spool = QV_TRY(call.state<VoiceSpool>("voice spool"));
    if (!is_uuid_shaped(id)) return Answer::value(false);
    bool added = false;
    const bool written = spool->update(id, [&](Row& row) {
        if (std::find(row.told.begin(), row.told.end(), line) != row.told.end()) return;
        row.told.push_back(line);
        added = true;
    });
    // True only for a line that was new and whose update succeeded. Telling the same line twice
    // gives true, then false, so a caller can act on it once.
    return Answer::value(added && written);
}

Answer voice_spool_forget_told(Invocation& call) {
    auto line = QV_TRY(call.arg<std::string>("line"));
    auto spool = QV_TRY(call.state<VoiceSpool>("voice spool"));
    for (const Row& r : spool->rows())
        (void)spool->update(r.id, [&](Row& row) { std::erase(row.told, line); });
    return nullptr;
}

Answer voice_spool_settle(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    auto outcome = QV_TRY(call.arg<std::string>("outcome"));
    auto spool = QV_TRY(call.state<VoiceSpool>("voice spool"));
    // Unlike voice_spool_told, which answers false for a malformed id, this one returns an error.
    if (!is_uuid_shaped(id)) return BridgeError::invalid_argument("id", error::debug_quoted(id) + " is not a UUID");
    // "release" keeps the recording in the spool; "committed" and "cancelled" both delete it, and
    // a failed delete is reported to the page.
    if (outcome == "release") {
        spool->release(id);
    } else if (outcome == "committed" || outcome == "cancelled") {
        if (auto removed = spool->remove(id); !removed)
            return BridgeError::audio("could not remove the recording: " + removed.error().text());
    } else {
        return BridgeError::invalid_argument(
            "outcome", error::debug_quoted(outcome) + " is not one of committed, cancelled, release");
    }
    return nullptr;
}

Answer voice_spool_model_landed(Invocation& call) {
    auto spool = QV_TRY(call.state<VoiceSpool>("voice spool"));
    spool->model_landed();
    return nullptr;
}

}  // namespace

bool drain_if_due(shell::AppHandle& app, std::int64_t now_ms) {
    auto spool = app.states().get<VoiceSpool>();
    if (!spool || !spool->due(now_ms)) return false;
    emit_drain(app.events());
    return true;
}

void start_ticker(shell::AppHandle& app) {
    // Held weakly so the ticker does not keep the app alive. Once the app is gone, the thread ends
    // at its next wake-up, up to 300 s later.
    std::weak_ptr<shell::AppHandle> handle = app.states().get<shell::AppHandle>();
    try {
        std::thread([handle] {
            offload::name_this_thread("quorvane-voice-drain");
            for (;;) {
                std::this_thread::sleep_for(kTickerPeriod);
                // `live` goes out of scope at the end of each round, so the thread owns no share
                // of the app while it sleeps.
                auto live = handle.lock();
                if (!live) return;
                (void)drain_if_due(*live, now_ms());
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without the ticker a backed-off take waits for the next focus.
    }
}

void on_window_event(shell::AppHandle& app, std::string_view label,
                     const shell::WindowEvent& event) {
    // Focus events come for both gain and loss, hence the check of `focused`. No due time is
    // checked here, so the page may be told to drain when nothing is waiting.
    if (label == "main" && event.kind == shell::WindowEvent::Kind::Focus && event.focused)
        emit_drain(app.events());
}

quorvane_support::Result<void, IoError> remove_waiting_at_press(
    shell::AppHandle& app, const std::vector<std::string>& ids) {
    auto spool = app.states().get<VoiceSpool>();
    if (!spool) return {};
    quorvane_support::Result<void, IoError> last;
    // A success does not clear an earlier failure: if the first of three removals fails and the
    // others succeed, the first failure is still returned.
    for (const auto& id : ids)
        if (auto removed = spool->remove(id); !removed) last = std::move(removed);
    return last;
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    // These names are what the page calls, so renaming one here breaks its callers there.
    QV_TRY_VOID(dispatcher.register_command("voice_spool_next", voice_spool_next));
    QV_TRY_VOID(dispatcher.register_command("voice_spool_told", voice_spool_told));
    QV_TRY_VOID(dispatcher.register_command("voice_spool_forget_told", voice_spool_forget_told));
    QV_TRY_VOID(dispatcher.register_command("voice_spool_settle", voice_spool_settle));
    return dispatcher.register_command("voice_spool_model_landed", voice_spool_model_landed);
}

}  // namespace quorvane::voice_spool
