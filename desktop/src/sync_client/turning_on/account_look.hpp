// Whether the signed-in account's relay already holds a backup, asked only
// when it matters: a notebook never backed up (or bound to this account on a
// device the relay never registered), on a device that holds neither the
// account's key nor a turn-on's device key for it. Everything else answers
// "today" without a request.
//
//   auto look = account_look(auth, notebook, api_base);  // {"word", "account"}
//
// The look changes nothing: no marker, no journal, no log record. At most
// one relay request is made, without retries, and no lock is held while it
// waits. The account is read again after the request, so a sign-out or an
// account switch during it answers {"today", null}.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync_client/hub/states_fwd.hpp"

namespace quorvane::sync_client {

struct AccountLook {
    std::string word;                    // "today", "hasBackup", "nothingBackedUp", "offline", …
    std::optional<std::string> account;  // the account the look is about
    friend bool operator==(const AccountLook&, const AccountLook&) = default;
};

// {"word", "account"}, both always present.
nlohmann::ordered_json account_look_dto(const AccountLook& look);

// The local decision, in one read of the notebook: true when the notebook
// was never backed up, or backs up to this account from a device without a
// relay row. A status that cannot be read asks for no look.
bool account_look_with(state::NotebookState& notebook);

AccountLook account_look(auth::AuthState& auth, state::NotebookState& notebook, const std::string& api_base);

}  // namespace quorvane::sync_client
