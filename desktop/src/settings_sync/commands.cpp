/*
 * Runs the three local settings commands and carries a changed setting on to the sync bridge
 * afterwards. Each command takes its arguments and the store first, does the store work inside
 * off_thread, and answers with the snapshot taken there. A user write that changed something is
 * broadcast and answered without waiting for the bridge, whose part runs later on the blocking
 * pool. That later part sends a second event only when the store's revision moved again.
 */
#include "settings_sync/commands.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "error/bridge_error.hpp"
#include "error/debug_text.hpp"
#include "offload/off_thread.hpp"
#include "offload/runtime.hpp"
#include "settings_sync/snapshot_dto.hpp"
#include "settings_sync/status.hpp"
#include "settings_sync/store.hpp"

namespace quorvane::settings_sync {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using quorvane_support::fail;

namespace {

// A clock set before 1970 gives a negative count, which becomes 0 so that no negative time reaches
// the store.
std::int64_t command_now_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ms < 0 ? 0 : ms;
}

quorvane_support::Result<nlohmann::json, std::string> read_object(const nlohmann::json& value) {
    if (!value.is_object()) return fail(std::string("expected an object"));
    return value;
}

void tell_every_window(dispatch::EventSink& events, const nlohmann::json& dto) {
    events.emit(kSettingsChanged, dispatch::EventTarget::all(), dto);
}

Answer settings_open_command(Invocation& call) {
    auto cache = QV_TRY(call.arg_with<nlohmann::json>("cache", read_object));
    auto store = QV_TRY(call.state<SettingsStore>("settings"));
    struct Opened {
        bool was_ready;
        nlohmann::json dto;
    };
    auto opened = QV_TRY(offload::off_thread([&]() -> quorvane_support::Result<Opened, BridgeError> {
        // Readiness has to be read before adopt_cache, since it decides below whether the other
        // windows are told.
        const bool was_ready = store->is_ready();
        return Opened{was_ready, snapshot_dto(store->adopt_cache(cache))};
    }));
    if (!opened.was_ready) tell_every_window(call.events(), opened.dto);
    return Answer::value(opened.dto);
}

Answer settings_snapshot_command(Invocation& call) {
    auto store = QV_TRY(call.state<SettingsStore>("settings"));
    auto dto = QV_TRY(offload::off_thread([&]() -> quorvane_support::Result<nlohmann::json, BridgeError> {
        auto seeded = store->seeded_snapshot();
        // A store that was never seeded answers JSON null, not an error.
        return seeded ? snapshot_dto(*seeded) : nlohmann::json(nullptr);
    }));
    return Answer::value(dto);
}

Answer settings_set_command(Invocation& call) {
    auto key = QV_TRY(call.arg<std::string>("key"));
    auto raw = QV_TRY(call.arg<nlohmann::json>("value"));
    auto store = QV_TRY(call.state<SettingsStore>("settings"));
    struct Set {
        bool changed;
        const SyncedSetting* setting;
        nlohmann::json dto;
    };
    auto set = QV_TRY(offload::off_thread([&]() -> quorvane_support::Result<Set, BridgeError> {
        const auto* setting = of_storage(key);
        if (!setting) return fail(BridgeError::invalid("setting", error::debug_quoted(key) + " is not a synced setting"));
        const bool wants_bool = setting->kind == SettingKind::Bool;
        // The JSON type must match the setting's kind exactly: a Bool setting refuses the string
        // "true". The dereference of Value::of_json below relies on this check having passed.
        if (wants_bool ? !raw.is_boolean() : !raw.is_string())
            return fail(BridgeError::invalid(setting->storage_key, raw));
        auto written = store->user_write(*setting, *Value::of_json(raw), command_now_ms());
        // Only a failed save is reported as a storage error; the other write failures are reported
        // as an invalid value under the setting's storage key.
        if (!written && written.error().kind == WriteFailure::Kind::NotSaved)
            return fail(BridgeError::storage("the setting could not be saved: " + written.error().text));
        if (!written) return fail(BridgeError::invalid(setting->storage_key, written.error().text));
        return Set{*written, setting, snapshot_dto(store->snapshot())};
    }));
    // A write that left the value as it was sends no event and starts no upload, but still answers
    // with the snapshot.
    if (set.changed) {
        tell_every_window(call.events(), set.dto);
        start_write_through({call.states(), call.events()}, *set.setting);
    }
    return Answer::value(set.dto);
}

}  // namespace

void write_through(dispatch::Services app, const SyncedSetting& setting) {
    auto store = app.states.get<SettingsStore>();
    if (!store) return;
    // The revision is compared around the bridge call because settings_set has already broadcast
    // the user's own write; only a further change made meanwhile needs another event.
    const auto before = store->snapshot().revision;
    (void)with_bridge(app.states,
                      [&](SettingsBridge& bridge, const BridgeContext& context) { bridge.on_user_write(context, setting); });
    if (auto after = store->snapshot(); after.revision != before) tell_every_window(app.events, snapshot_dto(after));
    announce_status(app);
}

void start_write_through(dispatch::Services app, const SyncedSetting& setting) {
    // Without a bridge there is nothing to hand on and no status that the
    // write could change.
    if (!app.states.has<SettingsBridge>()) return;
    // The task may outlive this call and holds `setting` by reference, so the caller must pass one
    // that stays alive, not a local copy.
    offload::run_on_blocking_pool([app, &setting] { write_through(app, setting); });
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    if (auto r = dispatcher.register_command("settings_open", settings_open_command); !r) return r;
    if (auto r = dispatcher.register_command("settings_snapshot", settings_snapshot_command); !r) return r;
    if (auto r = dispatcher.register_command("settings_set", settings_set_command); !r) return r;
    return register_sync_commands(dispatcher);
}

}  // namespace quorvane::settings_sync
