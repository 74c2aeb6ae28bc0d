/*
 * Records the answer to the consent question and refuses turn-ons that lack it. The command checks
 * the settings session, records the answer off the calling thread, acknowledges the settings
 * notice on a grant, and then answers with the sync status. The two refusal functions share one
 * decision and give it as JSON or as a SyncEnableDto.
 */
#include "sync_client/turning_on/consent_command.hpp"

#include "auth/auth_state.hpp"
#include "offload/off_thread.hpp"
#include "settings_sync/bridge.hpp"
#include "settings_sync/status.hpp"
#include "state/notebook_state.hpp"
#include "sync/consent.hpp"
#include "sync_client/live/live.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::consent {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;

// Tells every window the settings-sync status again.
void tell_settings_status(Invocation& call) {
    const dispatch::Services app{call.states(), call.events()};
    (void)offload::off_thread([&]() -> quorvane_support::Result<void, BridgeError> {
        settings_sync::announce_status(app);
        return {};
    });
}

Answer set_consent_command(Invocation& call) {
    const bool granted = QV_TRY(call.arg<bool>("granted"));
    const auto session = QV_TRY(call.optional_arg<std::uint64_t>("session"));
    auto found = states(call.states());
    if (!found) return BridgeError::panicked();
    auto& [notebook, sync, auth] = *found;
    // With the bridge at session 4, a grant carrying 3 or no session is skipped. A withdrawal is
    // recorded whatever session it carries, and so is a grant when no bridge exists.
    const auto bridge = call.states().get<settings_sync::SettingsBridge>();
    // A grant from a page that saw another settings session records nothing.
    if (!(granted && bridge && (!session || *session != bridge->session.load()))) {
        // A failure here returns at once, so the settings notice is not acknowledged for a consent
        // that was not recorded.
        QV_TRY_VOID(offload::off_thread([&] { return record_consent(*auth, *sync, notebook->path(), granted); }));
        // The consent screen says that settings travel: agreeing answers
        // the settings notice too, leaving its switch as it stands.
        if (granted && session) {
            (void)offload::off_thread([&]() -> quorvane_support::Result<void, BridgeError> {
                (void)settings_sync::with_bridge(call.states(), [&](settings_sync::SettingsBridge& b,
                                                                    const settings_sync::BridgeContext& context) {
                    b.acknowledge_as_shown(context, *session);
                });
                return {};
            });
        }
    }
    tell_settings_status(call);
    return Answer::value(status_of(*notebook, *sync, *auth));
}

}  // namespace

quorvane_support::Result<void, BridgeError> record_consent(auth::AuthState& auth, SyncState& sync,
                                                           const std::filesystem::path& notebook, bool granted) {
    if (granted) {
        QV_TRY_VOID(sync::consent::grant(notebook));
    } else {
        // The marker goes before the pause, so an error from the pause reaches the caller with the
        // consent already withdrawn.
        QV_TRY_VOID(sync::consent::withdraw(notebook));
        QV_TRY_VOID(set_paused(notebook, true));
        sync.moves().stop_running();
        sync.live()->want(std::nullopt);
    }
    // A grant with nobody signed in also notes nullopt, just as a withdrawal does.
    auto account = granted ? account_id(auth) : std::nullopt;
    sync.launch_memory().note_consent(account ? std::optional<std::string>(account->text()) : std::nullopt);
    return {};
}

std::optional<nlohmann::ordered_json> refuse_without_consent(state::NotebookState& notebook, SyncState& sync,
                                                             auth::AuthState& auth) {
    // A marker alone is not enough: first_backup_owed can still ask for consent. It is consulted
    // only when the marker exists.
    if (sync::consent::has_consent(notebook.path()) && !first_backup_owed(notebook, sync, auth).first)
        return std::nullopt;
    // Fields without a value are set to null rather than left out, so the answer keeps its full
    // shape. Changed is false because the refusal comes before any work.
    nlohmann::ordered_json dto;
    dto["status"] = status_of(notebook, sync, auth);
    dto["outcome"] = "needsConsent";
    dto["recoveryCode"] = nullptr;
    dto["detail"] = nullptr;
    dto["failure"] = nullptr;
    dto["changed"] = false;
    dto["deviceLimit"] = 0;
    return dto;
}

std::optional<SyncEnableDto> needs_consent_answer(state::NotebookState& notebook, SyncState& sync,
                                                  auth::AuthState& auth) {
    auto refused = refuse_without_consent(notebook, sync, auth);
    if (!refused) return std::nullopt;
    // Only the status is taken over from the JSON; the fields not set here keep the defaults of
    // SyncEnableDto.
    SyncEnableDto dto;
    dto.status = (*refused)["status"];
    dto.outcome = "needsConsent";
    return dto;
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("sync_set_consent", set_consent_command);
}

}  // namespace quorvane::sync_client::consent
