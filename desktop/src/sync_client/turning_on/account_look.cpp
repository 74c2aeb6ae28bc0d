/*
 * Decides whether the relay has to be asked about an existing backup, going from local checks to
 * the one request. The session comes first, then the notebook's backup status, then the keychain,
 * and each of them can end the look with "today". Only when none does is the relay asked and its
 * answer turned into a word. The session is compared once more before that word is returned.
 */
#include "sync_client/turning_on/account_look.hpp"

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/store.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/relay_look.hpp"

namespace quorvane::sync_client {

namespace {

using quorvane_sync::backup::status::BackupState;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;
namespace backup_status = quorvane_sync::backup::status;

AccountLook look_today(std::optional<std::string> account) { return AccountLook{"today", std::move(account)}; }

// True when the keychain settles the look: the account's key is held, a
// turn-on here holds its device key, or the keychain could not be read.
bool keys_settle_it(auth::AuthState& auth, state::NotebookState& notebook, const auth::AccountId& account) {
    // The result has three states: unreadable, read but empty, and held. Only the empty one goes
    // on; `!key || *key` is true for the other two.
    auto key = auth::load_account_key(auth.keychain(), account);
    if (!key || *key) return true;
    auto kept = sync::candidate::entry(notebook.path(), account.text());
    // Without a readable candidate entry no turn-on is known here, so the device key is not looked
    // up and the look goes on.
    if (!kept || !*kept) return false;
    auto device_key = auth::load_device_key(auth.keychain(), account);
    return !device_key || *device_key;
}

}  // namespace

nlohmann::ordered_json account_look_dto(const AccountLook& look) {
    nlohmann::ordered_json dto;
    dto["word"] = look.word;
    dto["account"] = look.account ? nlohmann::ordered_json(*look.account) : nlohmann::ordered_json(nullptr);
    return dto;
}

bool account_look_with(state::NotebookState& notebook) {
    return notebook.with_reader([&](state::Connection& conn) {
        Held reader(Rank::NotebookReader);
        auto row = quorvane_sync::store::cursor::load(conn);
        // A cursor that cannot be read, a missing row and a row without relay_device all count as
        // unregistered.
        const bool unregistered = !row || !*row || !(*row)->relay_device.has_value();
        auto read = backup_status::status(conn, *notebook.session());
        if (!read) return false;
        // Being unregistered matters only for ThisAccount: with a relay_device it gives false,
        // while NeverBackedUp gives true either way.
        return read->state == BackupState::NeverBackedUp || (read->state == BackupState::ThisAccount && unregistered);
    });
}

AccountLook account_look(auth::AuthState& auth, state::NotebookState& notebook, const std::string& api_base) {
    const std::optional<std::string> signed_in = auth.user_id();
    if (!signed_in) return look_today(std::nullopt);
    const auto account = auth::AccountId::parse(*signed_in);
    if (!account) return look_today(std::nullopt);
    const std::string about = account->text();

    if (!account_look_with(notebook)) return look_today(about);
    if (keys_settle_it(auth, notebook, *account)) return look_today(about);

    const moves::StateAsked asked = moves::ask_relay_state(auth, api_base);
    std::string word;
    // An error other than SyncGated still gives an answer about the account, with the word for
    // Offline.
    if (const auto* unmade = std::get_if<error::BridgeError>(&asked)) {
        // Nobody to ask for: the session went while the client was made.
        if (unmade->is(error::BridgeError::Variant::SyncGated)) return look_today(std::nullopt);
        word = moves::look_word(moves::RelayLook::Offline);
    } else {
        word = moves::look_word(moves::relay_look(asked));
    }

    // Compares with the raw id read at the start; a sign-out (nullopt) and another account both
    // differ from it.
    if (auth.user_id() != signed_in) return look_today(std::nullopt);
    return AccountLook{std::move(word), about};
}

}  // namespace quorvane::sync_client
