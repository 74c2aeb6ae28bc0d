// Who the host says is signed in: set by the host's sign-in code, read by the
// engine and every sync pass through one shared, locked cell.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "quorvane_sync/backup_refusal.hpp"
#include "quorvane_sync/identity.hpp"

namespace quorvane_sync::backup {

struct Session {
    enum class State : std::uint8_t { NotSaid, SignedOut, SignedIn };
    State state = State::NotSaid;
    std::optional<AccountId> account;  // when signed in
    std::string provider;
    std::optional<std::string> email;  // masked

    static Session signed_out() { return {State::SignedOut, std::nullopt, {}, std::nullopt}; }
    static Session signed_in(AccountId account, std::string provider, std::optional<std::string> email) {
        return {State::SignedIn, std::move(account), std::move(provider), std::move(email)};
    }
    // Every field, the account's facts included.
    friend bool operator==(const Session&, const Session&) = default;
    // The kind and the account id only: the same holder whatever facts the
    // account's sign-in reported.
    bool same_holder(const Session& other) const;
};

struct SessionCell {
    std::shared_mutex lock;
    Session session;

    void set(Session next) {
        std::unique_lock hold(lock);
        session = std::move(next);
    }
    Session get() {
        std::shared_lock hold(lock);
        return session;
    }
    // None when `session` is held by the cell's current holder; otherwise why
    // that holder refuses it.
    static std::optional<BackupRefusal> check_holder(SessionCell& cell, const Session& session);
};

}  // namespace quorvane_sync::backup
