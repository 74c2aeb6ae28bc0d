/*
 * Compares the session held now with the one some work was admitted for, and turns a difference
 * into the refusal that fits the present holder.
 */
#include "quorvane_sync/account/session.hpp"

namespace quorvane_sync::backup {

bool Session::same_holder(const Session& other) const {
    if (state != other.state) return false;
    if (state != State::SignedIn) return true;
    // Two signed-in sessions that both lack an account match; if one of them has an account, they
    // do not.
    if (!account || !other.account) return !account && !other.account;
    return account->text() == other.account->text();
}

std::optional<BackupRefusal> SessionCell::check_holder(SessionCell& cell, const Session& session) {
    const Session holder = cell.get();
    if (holder.same_holder(session)) return std::nullopt;
    switch (holder.state) {
        case Session::State::NotSaid: return BackupRefusal::SessionUnknown;
        case Session::State::SignedOut: return BackupRefusal::SignedOut;
        case Session::State::SignedIn: break;
    }
    return BackupRefusal::OtherAccount;
}

}  // namespace quorvane_sync::backup
