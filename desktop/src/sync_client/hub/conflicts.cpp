/*
 * Builds the page's list of conflict copies from the sync store. The command moves off the calling
 * thread, takes a notebook reader and hands its connection to `read`, which joins the engine's
 * conflicts with the stored losing texts to date and attribute each copy. A store error ends the
 * whole answer, except when loading this device's own row, which only leaves `deviceId` null.
 */
#include "sync_client/hub/conflicts.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <quorvane_sync/sync.hpp>

#include "error/conversions.hpp"
#include "offload/off_thread.hpp"
#include "state/notebook_state.hpp"
#include "sync/notebook_engine.hpp"
#include "sync/lock_rank.hpp"

namespace quorvane::sync_client::conflicts {

using Json = nlohmann::ordered_json;
using quorvane_support::fail;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;
namespace engine = quorvane_sync::engine;

namespace {

constexpr std::size_t kTextTag = 1;  // a note's text register

error::BridgeError bridged(const quorvane_sync::SyncError& failure) {
    return error::from_sync(sync::desktop_error(failure));
}

// Who wrote the version a copy keeps, and when. The merge kept the losing
// write's text, so that write's stamp names it; but a copy whose text was
// written again since (an editor that kept its screen's text as the copy)
// keeps that later text, and its own text register names who wrote it.
quorvane_sync::SyncResult<quorvane_sync::Stamp> copied_version(state::Connection& conn, const engine::Conflict& conflict,
                                                                       const std::vector<quorvane_sync::ConflictCopy>& kept) {
    // Only a text conflict has a losing text to compare with; another reason keeps the stamp of
    // the conflict itself.
    if (conflict.reason != engine::ConflictReason::Text) return conflict.created;
    const auto losing = std::find_if(kept.begin(), kept.end(), [&](const quorvane_sync::ConflictCopy& copy) {
        return copy.copy.text() == conflict.copy.text();
    });
    // With no stored losing text, a later rewrite cannot be told from the original copy, so the
    // conflict's stamp stands.
    if (losing == kept.end()) return conflict.created;
    const auto record = QV_TRY(quorvane_sync::store::meta::load(conn, quorvane_sync::DocType::note(),
                                                                quorvane_sync::RecordId(conflict.copy)));
    // The slot count is tested before the index, since a record may hold fewer slots, and a slot
    // may be there with nothing written in it.
    if (!record || record->slots.size() <= kTextTag || !record->slots[kTextTag]) return conflict.created;
    const auto& text = *record->slots[kTextTag];
    const auto* words = std::get_if<std::string>(&text.value.value);
    // Say device A's losing text "milk" was stamped at 1000. While the copy still reads "milk",
    // the row names A and 1000; once device B rewrites it to "milk, eggs" at 5000, the texts
    // differ and the row names B and 5000.
    if (!words || *words == losing->text) return conflict.created;
    return text.stamp;
}

dispatch::Answer sync_conflicts_command(dispatch::Invocation& call) {
    auto answer = QV_TRY(offload::off_thread([&]() -> quorvane_support::Result<Json, error::BridgeError> {
        auto notebook = call.states().get<state::NotebookState>();
        if (!notebook) return fail(error::BridgeError::panicked());
        return notebook->with_reader([](state::Connection& conn) {
            // Records the reader's rank for as long as the read lasts.
            Held reader(Rank::NotebookReader);
            return read(conn);
        });
    }));
    return dispatch::Answer::value(answer);
}

}  // namespace

quorvane_support::Result<Json, error::BridgeError> read(quorvane_storage::Connection& conn) {
    Json answer;
    answer["deviceId"] = nullptr;
    answer["rows"] = Json::array();
    auto installed = quorvane_sync::store::schema::is_installed(conn);
    if (!installed) return fail(bridged(installed.error()));
    // A notebook without the sync store is no error: it answers a null device and an empty list.
    if (!*installed) return answer;

    auto listed = engine::conflicts(conn);
    if (!listed) return fail(bridged(listed.error()));
    auto kept = engine::load_conflict_copies(conn);
    if (!kept) return fail(bridged(kept.error()));
    for (const engine::Conflict& conflict : *listed) {
        if (conflict.reason == engine::ConflictReason::Shortcut) continue;
        auto written = copied_version(conn, conflict, *kept);
        if (!written) return fail(bridged(written.error()));
        Json row;
        row["copyId"] = conflict.copy.text();
        row["original"] = conflict.original.text();
        row["losingDevice"] = written->device.text();
        // The page gets only the physical part of the stamp's hybrid clock.
        row["losingAtMs"] = quorvane_sync::physical_of(written->hlc);
        row["kind"] = conflict.reason == engine::ConflictReason::Text ? "text" : "unknown";
        answer["rows"].push_back(std::move(row));
    }
    // The rows stand without this device's id when its row cannot be read.
    if (auto row = quorvane_sync::store::cursor::load(conn); row && *row) answer["deviceId"] = (*row)->device.text();
    return answer;
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("sync_conflicts", sync_conflicts_command);
}

}  // namespace quorvane::sync_client::conflicts
