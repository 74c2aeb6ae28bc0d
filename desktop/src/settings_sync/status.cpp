/*
 * Gathers one status from the services in the state registry, turns it into JSON and broadcasts
 * it. The store, the notebook and the sync words give the flags; the bridge gives the session, the
 * prompt, the undo offer and the collisions. A service that is absent leaves its fields at their
 * defaults, so a status can be built before everything is registered. The other path, with_bridge,
 * runs a caller's work on the bridge with a context made for that one call.
 */
#include "settings_sync/status.hpp"

#include <chrono>

#include "settings_sync/drive.hpp"
#include "settings_sync/sync_words.hpp"
#include "state/notebook_state.hpp"
#include "sync/drive_seam.hpp"

namespace quorvane::settings_sync {

namespace {

// Held for the whole building of a status, so "seq" follows the order in
// which statuses were put together.
struct StatusSeq {
    std::mutex mutex;
    std::uint64_t counter = 0;
};
// One instance serves the whole process and is constructed on first use, so the numbering starts
// over with each start of the program.
StatusSeq& status_seq() {
    static StatusSeq seq;
    return seq;
}

std::uint64_t status_clock_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a
    // huge time; it becomes 0.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The callback's answer is of no interest: only whether with_sync_drive came back with a value at
// all.
bool notebook_has_engine(state::NotebookState& notebook) {
    return notebook.with_sync_drive([](auto&, auto&) { return true; }).has_value();
}

}  // namespace

nlohmann::ordered_json SettingsSyncStatusDto::to_json() const {
    nlohmann::ordered_json out;
    out["seq"] = seq;
    out["session"] = session;
    out["supported"] = supported;
    out["include"] = include;
    out["acknowledged"] = acknowledged;
    out["noticeDue"] = notice_due;
    out["active"] = active;
    out["driving"] = driving;
    out["enrolled"] = enrolled;
    // No prompt is written as null, while a prompt without lines is written as an empty array, so
    // the two stay distinct.
    if (prompt) {
        out["prompt"] = nlohmann::ordered_json::array();
        for (const auto& line : *prompt) {
            nlohmann::ordered_json row;
            row["key"] = std::string(line.setting->storage_key);
            row["local"] = line.local.to_json();
            row["remote"] = line.remote.to_json();
            out["prompt"].push_back(std::move(row));
        }
    } else {
        out["prompt"] = nullptr;
    }
    out["undoable"] = undoable ? nlohmann::ordered_json(*undoable) : nlohmann::ordered_json(nullptr);
    out["undoId"] = undo_id;
    out["collisions"] = nlohmann::ordered_json::array();
    for (const auto& c : collisions) {
        nlohmann::ordered_json row;
        row["key"] = std::string(c.setting->storage_key);
        row["keyword"] = c.keyword;
        row["undone"] = c.undone;
        out["collisions"].push_back(std::move(row));
    }
    out["replaced"] = replaced;
    return out;
}

// Gives a copy of b the seq of a and then uses the defaulted comparison, so a field added to the
// struct is compared without a change here.
bool same_status(const SettingsSyncStatusDto& a, const SettingsSyncStatusDto& b) {
    SettingsSyncStatusDto ranked = b;
    ranked.seq = a.seq;
    return a == ranked;
}

std::optional<std::string> signed_in(dispatch::StateRegistry& states) {
    auto words = states.get<SyncWords>();
    return words ? words->signed_in() : std::nullopt;
}

std::optional<std::pair<std::string, bool>> signed_in_and_synced(dispatch::StateRegistry& states) {
    auto words = states.get<SyncWords>();
    if (!words) return std::nullopt;
    auto account = words->signed_in();
    if (!account) return std::nullopt;
    // Without a notebook the answer is the account paired with false, and syncs_here is not asked.
    // This has to come before the next line, which moves the account away.
    const bool synced = states.get<state::NotebookState>() && words->syncs_here(*account);
    return std::pair{std::move(*account), synced};
}

bool with_bridge(dispatch::StateRegistry& states, const BridgeWork& work) {
    auto store = states.get<SettingsStore>();
    auto notebook = states.get<state::NotebookState>();
    auto bridge = states.get<SettingsBridge>();
    if (!store || !notebook || !bridge) return false;
    // Held weakly, so a context does not keep the seam alive; once the seam is gone, or if there
    // was none, a nudge does nothing.
    std::weak_ptr<sync::DriveSeam> sync = states.get<sync::DriveSeam>();
    auto looked = signed_in_and_synced(states);
    std::optional<std::string> synced_account;
    // An account that is signed in but does not sync here leaves this empty, though the context's
    // callback still names it.
    if (looked && looked->second) synced_account = looked->first;
    const BridgeContext context{*store,
                                *notebook,
                                [sync] {
                                    if (auto held = sync.lock()) held->nudge();
                                },
                                [&states] { return signed_in(states); },
                                status_clock_ms(),
                                std::move(synced_account),
                                notebook_drive(*notebook)};
    // The local pointers hold the store, the notebook and the bridge until the work returns. The
    // callback in the context refers to the registry itself, so it must not be called after the
    // registry is gone.
    work(*bridge, context);
    return true;
}

SettingsSyncStatusDto status_of(dispatch::StateRegistry& states) {
    auto& seq = status_seq();
    // Not a recursive mutex: nothing called from here on may build a status itself, or it would
    // wait on its own lock.
    std::lock_guard building(seq.mutex);
    SettingsSyncStatusDto status;
    auto bridge = states.get<SettingsBridge>();
    if (bridge) status.session = bridge->session.load();
    bool driving = false;
    bool installed = false;
    if (auto notebook = states.get<state::NotebookState>()) {
        if (auto words = states.get<SyncWords>()) driving = words->driving();
        installed = notebook_has_engine(*notebook);
    }
    // Raised before use, so the first status built has seq 1 and ranks above a default-constructed
    // one, whose seq is 0.
    status.seq = ++seq.counter;
    auto store = states.get<SettingsStore>();
    if (store) {
        status.include = store->include();
        status.acknowledged = store->acknowledged();
    }
    auto looked = signed_in_and_synced(states);
    const bool synced = looked && looked->second;
    // One missing condition is enough to turn this off: with everything else in place but the
    // notice not acknowledged, active is false, while notice_due below is true if the notebook is
    // driving.
    status.active = store && status.include && status.acknowledged && installed && store->is_ready() && synced;
    if (bridge) {
        const Shown shown = bridge->shown_for(looked ? std::optional(looked->first) : std::nullopt);
        status.prompt = shown.question;
        if (shown.undo) {
            // Made present before the loop, so an undo offer without entries gives an empty list
            // rather than null.
            status.undoable.emplace();
            for (const auto& [setting, value] : *shown.undo) status.undoable->emplace_back(setting->storage_key);
        }
        status.undo_id = shown.undo_id;
        status.collisions = shown.collisions;
        for (const auto* setting : shown.replaced) status.replaced.emplace_back(setting->storage_key);
    }
    status.notice_due = driving && synced && !status.acknowledged;
    status.driving = driving && synced;
    status.enrolled = installed && synced;
    return status;
}

// Emits every status it is given, even one older than the newest kept. With seq 7 kept, a late seq
// 5 still goes out but does not replace it. The event is emitted before the mutex is taken, so the
// lock covers only the comparison and the copy.
void tell(dispatch::Services app, const SettingsSyncStatusDto& status) {
    app.events.emit(kSettingsSyncStatus, dispatch::EventTarget::all(), status.to_json());
    auto announced = app.states.get<AnnouncedStatus>();
    if (!announced) return;
    std::lock_guard lock(announced->mutex);
    if (!announced->status || announced->status->seq < status.seq) announced->status = status;
}

void announce_status(dispatch::Services app) { tell(app, status_of(app.states)); }

}  // namespace quorvane::settings_sync
