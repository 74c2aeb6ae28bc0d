/*
 * Answers the commands that save, test, replace and recover with a recovery code. They do their
 * work inside `offload::off_thread`, mostly over the account, sync and notebook that `states`
 * gathers. `test_code_with` and `regenerate_recovery` share one pattern: check the account and its
 * keys, take the drive gate, then let `with_sync_drive` lend the engine and connection for the
 * relay work. Both change the unsaved-code mark while that gate is still held, so the order of
 * their steps matters.
 */
#include "sync_client/recovery/code_keeping.hpp"

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/crypto.hpp>
#include <quorvane_sync/relay.hpp>

#include "auth/auth_state.hpp"
#include "auth/randomness.hpp"
#include "dialogs/file_dialogs.hpp"
#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "durable/durable.hpp"
#include "offload/off_thread.hpp"
#include "settings_sync/account_digest.hpp"
#include "shell/windows/app.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync/lock_rank.hpp"
#include "sync/reminder.hpp"
#include "sync_client/hub/keys_again.hpp"
#include "sync_client/hub/pair_failure.hpp"
#include "sync_client/pairing/slot.hpp"
#include "sync_client/recovery/code_saved.hpp"
#include "sync_client/recovery/join_with_code.hpp"
#include "sync_client/recovery/reminder_commands.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/devices/sync_state_adapters.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client::recovery {

namespace fs = std::filesystem;
namespace backup = quorvane_sync::backup::notices;
namespace wire = quorvane_sync::relay;
using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;

namespace {

// Stands for every outcome of a test that has no word of its own.
constexpr const char* kFailed = "failed";

void wipe_text(std::string& text) {
    // Overwriting has to come before `clear`, after which the length is zero and there would be
    // nothing left to wipe.
    quorvane_sync::crypto::wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    text.clear();
}

// Wipes a copy of the code when the command is done with it.
struct WipedAfter {
    // Being a reference, it needs the guard declared after the string: locals are destroyed in
    // reverse order, so the string is still alive when the destructor wipes it.
    std::string& text;
    ~WipedAfter() { wipe_text(text); }
};

std::string_view word_of(backup::RecoveryCodeTest test) {
    switch (test) {
        case backup::RecoveryCodeTest::Works: return "works";
        case backup::RecoveryCodeTest::DoesNotOpen: return "doesNotOpen";
        case backup::RecoveryCodeTest::Typo: return "typo";
        case backup::RecoveryCodeTest::NoKeyset: return "noKeyset";
    }
    // Reached only by a value outside the four cases. Leaving out a `default` lets the compiler
    // warn when a case is added without a word.
    return kFailed;
}

Answer save_command(Invocation& call) {
    auto code = QV_TRY(call.take_secret_text("code"));
    // Declared right after the code is taken, so the early returns hidden in the `QV_TRY` lines
    // below wipe it too.
    WipedAfter wiped{code};
    const auto title = QV_TRY(call.arg<std::string>("title"));
    auto dialogs = QV_TRY(call.state<dialogs::FileDialogs>("dialogs"));
    return offload::off_thread([&]() -> quorvane_support::Result<bool, BridgeError> {
        const auto chosen = dialogs->save(title, {kSaveFilterName, {kSaveExtension}}, kSaveName);
        // No chosen path is answered with false, not with an error, and nothing is written.
        if (!chosen) return false;
        // A path such as "notes/" has no file name, so it is refused before any write is tried.
        if (chosen->empty() || !chosen->has_filename())
            return quorvane_support::fail(
                BridgeError::path("that location cannot be written to: it names no file"));
        if (auto wrote = write_code_file(*chosen, code); !wrote)
            return quorvane_support::fail(
                BridgeError::path("could not write " + chosen->string() + ": " + wrote.error().message()));
        return true;
    });
}

Answer saved_command(Invocation& call) {
    QV_TRY_VOID(offload::off_thread([&]() -> quorvane_support::Result<void, BridgeError> {
        // Nobody to note it for without the account and the notebook.
        auto three = states(call.states());
        if (!three) return {};
        if (auto account = account_id(*three->auth)) code_is_saved(three->notebook->path(), *account);
        return {};
    }));
    return nullptr;
}

Answer test_command(Invocation& call) {
    const auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    auto code = QV_TRY(call.take_secret_text("code"));
    WipedAfter wiped{code};
    return offload::off_thread([&]() -> quorvane_support::Result<std::string, BridgeError> {
        auto three = states(call.states());
        // Signed out or without a notebook there is nothing to test against.
        if (!three) return std::string(kFailed);
        return test_code_with(*three, code, session);
    });
}

// A new code whose relay work may have landed keeps the mark; only a
// refusal of this session, a closed sync or a backup refusing the account
// proves that the old code still stands.
bool proves_nothing_changed(const wire::DriveError& error) {
    // Other relay kinds prove nothing. After a transport failure, for instance, the request may
    // have landed and only its answer been lost.
    if (const auto* relay_failure = error.get_if<wire::DriveError::Relay>())
        return relay_failure->error.kind == wire::RelayError::Kind::Unauthorized ||
               relay_failure->error.kind == wire::RelayError::Kind::SyncClosed;
    if (const auto* local = error.get_if<wire::DriveError::Local>())
        return local->error.get_if<quorvane_sync::SyncError::NotBackupAccount>() != nullptr;
    return false;
}

// Puts the unsaved mark back to what it was before this attempt.
void undo_mark(const fs::path& notebook, const AccountId& account, bool stood_before) {
    // A mark that stood before belongs to an earlier code the person has not saved. Clearing it
    // here would make that code read as saved.
    if (stood_before) return;
    if (auto cleared = sync::candidate::clear_code_unsaved(notebook, account.text()); !cleared)
        diag::warn("sync", "refused_replaces_mark_stays", {{"error", diag::Value::error(cleared.error().display())}});
}

Answer regenerate_command(Invocation& call) {
    const auto reason = QV_TRY(call.optional_arg<std::string>("reason"));
    auto app = QV_TRY(call.state<shell::AppHandle>("app"));
    return offload::off_thread([&]() -> quorvane_support::Result<std::string, BridgeError> {
        auto three = states(call.states());
        if (!three) return quorvane_support::fail(to_bridge(error::PairFailure::CouldNotFinish));
        SystemLock lock(app->platform().session_services());
        LockGate gate(lock, reason);
        auto made = regenerate_recovery(*three, gate);
        // Only the failure is rewritten; a new code passes through as its text.
        if (!made) return quorvane_support::fail(rewrite_for_pairing(std::move(made).error()));
        return made;
    });
}

Answer recover_command(Invocation& call) {
    auto code = QV_TRY(call.take_secret_text("code"));
    WipedAfter wiped{code};
    // Two levels of `QV_TRY`: the inner ones end the lambda with their error, and this outer one
    // makes that error the command's answer.
    auto answer = QV_TRY(offload::off_thread([&]() -> quorvane_support::Result<nlohmann::ordered_json, BridgeError> {
        auto three = states(call.states());
        if (!three) return quorvane_support::fail(BridgeError::panicked());
        auto recovered = QV_TRY(recover_with(*three, code,
                                             three->sync->api_base()));
        return to_json(std::move(recovered));
    }));
    return Answer::value(std::move(answer));
}

Answer keys_again_command(Invocation& call) {
    const bool at_once = QV_TRY(call.arg<bool>("atOnce"));
    return offload::off_thread([&]() -> quorvane_support::Result<nlohmann::ordered_json, BridgeError> {
        auto three = states(call.states());
        if (!three) return quorvane_support::fail(BridgeError::panicked());
        return keys_again_with(*three->auth, keys_again_sync(*three->sync, *three->auth, *three->notebook),
                               at_once);
    });
}

}  // namespace

quorvane_support::Result<void, std::error_code> write_code_file(const fs::path& path, std::string_view code) {
    std::string bytes;
    // Reserving room for the code and the line feed keeps it in one buffer. Growing on the way
    // would release an earlier block that still holds the code and that `wipe_text` never reaches.
    bytes.reserve(code.size() + 1);
    bytes.append(code);
    bytes.push_back('\n');
    auto wrote = durable::replace_whole(path, bytes);
    // Wiped whether or not the write succeeded, which is why the result waits in `wrote`.
    wipe_text(bytes);
    return wrote;
}

std::string test_code_with(const States& three, std::string_view code, std::uint64_t session) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // The checks run from local to remote: session, account, consent and the shape of the code
    // come before the keys, and the relay comes last.
    if (!reminders::current(auth, session)) return kFailed;
    const auto account = account_id(auth);
    // The epoch is compared after the account was read. Had the sign-in changed since the check
    // above, `account` could belong to a different session than the page asked about.
    if (!account || auth.session_epoch() != session) return kFailed;
    if (!sync::consent::has_consent(notebook.path())) return kFailed;
    if (!quorvane_sync::crypto::recovery::RecoveryCode::parse(code)) return "typo";

    auth.ask_for_keys_again(true);
    auto account_key = sync.keys().account_key_of(auth, *account);
    // Two layers: the first test catches a failed read, the second a key that is not there. The
    // same holds for the device key below.
    if (!account_key || !*account_key) return kFailed;
    auto device_key = read_device_key(auth, *account);
    if (!device_key || !*device_key) return kFailed;
    // The one service base the set-up chose, which the account state holds too.
    auto made = relay::client_with_margin(auth, auth.api().base(), 0);
    if (!made) return kFailed;
    // This moves the client out of `made`, which must not be used afterwards. Without retries, one
    // transport failure is enough to answer "offline".
    relay::RelayHttp client = std::move(*made).without_retries();

    // Taken only now, so the refusals above are answered without it. It stays held until the
    // function returns.
    auto gate = sync.hold_drive_gate();
    auto ran = notebook.with_sync_drive([&](quorvane_sync::engine::Engine& engine, state::Connection& conn) {
        Held writer(Rank::NotebookWriter);
        return backup::test_recovery_code(engine, conn, client, *account, **account_key, **device_key, code);
    });
    // `ran` fails when the notebook could not lend its engine; `*ran` fails when the test itself
    // could not finish.
    if (!ran) return kFailed;
    const auto& outcome = *ran;
    if (!outcome) {
        const auto* relay_failure = outcome.error().get_if<wire::DriveError::Relay>();
        // Only a transport failure reads as "offline". A relay that answered with a refusal falls
        // through to "failed".
        if (relay_failure && relay_failure->error.kind == wire::RelayError::Kind::Transport) return "offline";
        return kFailed;
    }
    // Still under the gate: a pass cannot see the mark between the test and this.
    if (*outcome == backup::RecoveryCodeTest::Works) code_is_saved(notebook.path(), *account);
    return std::string(word_of(*outcome));
}

quorvane_support::Result<std::string, BridgeError> regenerate_recovery(const States& three, LockGate& gate) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    using error::PairFailure;
    const auto refuse = [](PairFailure word) { return quorvane_support::fail(to_bridge(word)); };
    const auto account = account_id(auth);
    if (!account) return refuse(PairFailure::SignedOut);
    if (const auto refused = pairing_refusal(notebook)) return refuse(*refused);
    // Settled before the prompt, so the owner is not asked to confirm a step that would be refused
    // for missing keys.
    if (!QV_TRY(turn_on::holds_the_keys(auth, sync, *account))) return refuse(PairFailure::NotSetUpForBackup);
    const auto cancel = sync.pairing().lock_prompt_cancel();
    // `cancel` is kept in a local so that what it points to lasts as long as the prompt that uses
    // it.
    QV_TRY_VOID(gate.confirm(LockPurpose::NewRecoveryCode, *cancel));
    // The prompt can stay open for a long time and the sign-in may change meanwhile. The account
    // read above is therefore checked again before its keys are read.
    QV_TRY_VOID(still_held_by(auth, *account));
    const auto account_key = QV_TRY(sync.keys().account_key(auth));
    const auto device_key = QV_TRY(read_device_key(auth, *account));
    if (!account_key || !device_key) return refuse(PairFailure::NotSetUpForBackup);
    // Requests are sent once. A lost answer then ends as an error, and `proves_nothing_changed`
    // decides what happens to the mark.
    relay::RelayHttp client = QV_TRY(relay::client_with_margin(auth, auth.api().base(), 60'000)).without_retries();
    // Drawn before the mark is set, so a failing random source returns with nothing to undo.
    auto entropy = auth::os_entropy32();
    if (!entropy) return quorvane_support::fail(BridgeError::auth(entropy.error().display()));

    // Held over the marking, the relay work and a possible `undo_mark`, so the three count as one
    // step for others that take the gate.
    auto gate_held = sync.hold_drive_gate();
    const fs::path& path = notebook.path();
    // Marked before the relay can hold the new code: a crash from here on
    // leaves a code the person has never seen reading as unsaved.
    const bool stood_before = sync::candidate::code_unsaved(path, account->text());
    // A mark that cannot be kept is logged and does not stop the new code from being made.
    if (auto marked = sync::candidate::mark_code_unsaved(path, account->text()); !marked)
        diag::warn("sync", "unsaved_code_mark_wasnt_kept", {{"error", diag::Value::error(marked.error().display())}});
    auto ran = notebook.with_sync_drive([&](quorvane_sync::engine::Engine& engine, state::Connection& conn) {
        Held writer(Rank::NotebookWriter);
        const quorvane_sync::backup::recovery::SyncContext context{engine.clock().device(), engine.session()};
        backup::EngineNotes notes(engine);
        return quorvane_sync::backup::recovery::regenerate_recovery(context, conn, client, notes, *account,
                                                                    *account_key, *device_key, entropy->bytes());
    });
    // The lambda did not get an engine, so no request for a new code was sent and the mark can go
    // back without further proof.
    if (!ran) {
        undo_mark(path, *account, stood_before);
        return refuse(PairFailure::NotSetUpForBackup);
    }
    auto& outcome = *ran;
    if (!outcome) {
        // After a lost connection the mark stays: the relay may already hold a new code that the
        // person was never shown.
        if (proves_nothing_changed(outcome.error())) undo_mark(path, *account, stood_before);
        return refuse(of_drive(outcome.error()));
    }
    // The mark is left standing on success too. It goes in `code_is_saved`, once the person has
    // saved the code, tested it or joined with it.
    return outcome->format();
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    // The first registration that fails is returned, and the commands after it are not registered.
    QV_TRY_VOID(dispatcher.register_command("sync_save_recovery_code", save_command));
    QV_TRY_VOID(dispatcher.register_command("sync_recovery_code_saved", saved_command));
    QV_TRY_VOID(dispatcher.register_command("sync_test_recovery_code", test_command));
    QV_TRY_VOID(dispatcher.register_command("sync_regenerate_recovery", regenerate_command));
    QV_TRY_VOID(dispatcher.register_command("sync_recover", recover_command));
    return dispatcher.register_command("sync_read_keys_again", keys_again_command);
}

}  // namespace quorvane::sync_client::recovery
