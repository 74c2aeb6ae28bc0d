// The secret store the account state hands out: an owed deletion of the
// stored session or of the sync keys (flags "session" and "keys" in the
// owed-work journal) is carried out before the item can be read or written
// again, so a secret meant to be gone never comes back.
//
// Lock order: the slot lock, then this store's lock, then the journal's.
// `get` and `set` never take the slot lock: the key-slot operations call
// them while holding it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "auth/key_slots.hpp"
#include "auth/owed.hpp"
#include "auth/secret_store.hpp"

namespace quorvane::auth {

enum class GuardedClass { Session, Keys };

bool is_owed(const Owed& owed, GuardedClass which);
// Clears the flag; a journal write that fails leaves it set, and the
// deletion is repeated at the next guarded access.
void settle(Owed& owed, GuardedClass which);

class GuardedSecrets final : public SecretStore {
public:
    GuardedSecrets(std::unique_ptr<SecretStore> inner, std::shared_ptr<Owed> owed)
        : inner_(std::move(inner)), owed_(std::move(owed)) {}

    // An owed deletion that fails still answers absent, never the old value.
    AuthResult<std::optional<SecretBytes>> get(std::string_view item) override;
    AuthResult<void> set(std::string_view item, std::span<const std::uint8_t> value) override;
    AuthResult<void> remove(std::string_view item) override { return inner_->remove(item); }

    // Deletes every sync key item; a failure leaves "keys" owed.
    AuthResult<void> clear_keys(const std::optional<AccountId>& account);

private:
    AuthResult<void> carry_out(GuardedClass which);

    std::unique_ptr<SecretStore> inner_;
    std::shared_ptr<Owed> owed_;
    std::mutex mutex_;
};

}  // namespace quorvane::auth
