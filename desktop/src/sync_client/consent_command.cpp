#include "sync_client/consent_command.hpp"

#include "offload/off_thread.hpp"
#include "settings_sync/bridge.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync/marker_io.hpp"

namespace quorvane::sync_client::consent {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;

// The sync status the page shows. The sync client's status is not part of
// this build: the answer is null, the status unchanged.
nlohmann::json status_now() { return nullptr; }

// Tells every window the settings-sync status again; the status itself is
// the settings bridge's, which stands in with null until it reports one.
void tell_settings_status(Invocation& call) {
    call.events().emit("settings-sync:status", dispatch::EventTarget::all(), nlohmann::json(nullptr));
}

Answer set_consent_command(Invocation& call) {
    const bool granted = QV_TRY(call.arg<bool>("granted"));
    const auto session = QV_TRY(call.optional_arg<std::uint64_t>("session"));
    auto notebook = QV_TRY(call.state<state::NotebookState>("notebook"));
    const auto bridge = call.states().get<settings_sync::SettingsBridge>();
    // A grant from a page that saw another settings session records nothing.
    if (granted && bridge && (!session || *session != bridge->session.load())) {
        tell_settings_status(call);
        return Answer::value(status_now());
    }
    QV_TRY_VOID(offload::off_thread([&] { return record_consent(notebook->path(), granted); }));
    tell_settings_status(call);
    return Answer::value(status_now());
}

}  // namespace

quorvane_support::Result<void, BridgeError> record_consent(const std::filesystem::path& notebook, bool granted) {
    if (granted) return sync::consent::grant(notebook);
    QV_TRY_VOID(sync::consent::withdraw(notebook));
    if (auto paused = sync::marker::write(sync::marker::beside(notebook, kPausedMarker), kPausedContent); !paused)
        return quorvane_support::fail(BridgeError::sync("could not record the sync toggle: " + paused.error().message()));
    return {};
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("sync_set_consent", set_consent_command);
}

}  // namespace quorvane::sync_client::consent
