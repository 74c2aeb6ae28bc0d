/*
 * Wraps a secret store so that a clearing still owed is dealt with before guarded items are used
 * again. Items fall into a session class or a keys class, and others go straight to the inner
 * store. A failed key clearing is recorded as owed; later reads report the items absent and retry
 * it, and a key write must complete it first.
 */
#include "auth/guarded_secrets.hpp"

#include "auth/stored_session.hpp"
#include "auth/sync_key_items.hpp"

namespace quorvane::auth {

using quorvane_support::fail;

namespace {

std::optional<GuardedClass> class_of(std::string_view item) {
    if (item == kSessionItem) return GuardedClass::Session;
    if (is_sync_key_item(item)) return GuardedClass::Keys;
    return std::nullopt;
}

}  // namespace

bool is_owed(const Owed& owed, GuardedClass which) {
    const OwedParts parts = owed.read();
    return which == GuardedClass::Session ? parts.session : parts.keys;
}

void settle(Owed& owed, GuardedClass which) {
    (void)owed.update([which](OwedParts& p) {
        if (which == GuardedClass::Session) {
            p.session = false;
        } else {
            // The retired identity's items were among those cleared.
            p.keys = false;
            p.retired.reset();
        }
    });
}

// Callers hold mutex_, so a clearing and its settlement are not interleaved with a guarded write.
AuthResult<void> GuardedSecrets::carry_out(GuardedClass which) {
    if (which == GuardedClass::Session) return inner_->remove(kSessionItem);
    return clear_sync_keys_held(*inner_, std::nullopt);
}

AuthResult<std::optional<SecretBytes>> GuardedSecrets::get(std::string_view item) {
    const auto which = class_of(item);
    if (!which || !is_owed(*owed_, *which)) return inner_->get(item);
    std::unique_lock lock(mutex_);
    // Asked again under the lock, because another thread may have settled the debt since the first
    // check. The lock is then released before the ordinary read.
    if (!is_owed(*owed_, *which)) {
        lock.unlock();
        return inner_->get(item);
    }
    // The item is reported absent even if the clearing fails. The debt then stays, and the next
    // read tries again.
    if (carry_out(*which)) settle(*owed_, *which);
    return std::optional<SecretBytes>{};
}

AuthResult<void> GuardedSecrets::set(std::string_view item, std::span<const std::uint8_t> value) {
    const auto which = class_of(item);
    if (!which) return inner_->set(item, value);
    std::lock_guard lock(mutex_);
    if (*which == GuardedClass::Session) {
        // Overwriting the single session item does the work of removing it, so no clearing comes
        // first. A failed write leaves the debt standing.
        auto written = inner_->set(item, value);
        // The new session replaces what was owed.
        if (written && is_owed(*owed_, GuardedClass::Session))
            settle(*owed_, GuardedClass::Session);
        return written;
    }
    if (is_owed(*owed_, GuardedClass::Keys)) {
        // Keys are cleared before the write, as clearing afterwards would erase the new value too.
        // If it fails, nothing is written.
        if (auto cleared = carry_out(GuardedClass::Keys); !cleared) return cleared;
        settle(*owed_, GuardedClass::Keys);
    }
    return inner_->set(item, value);
}

AuthResult<void> GuardedSecrets::clear_keys(const std::optional<AccountId>& account) {
    std::lock_guard slots(slot_lock());
    std::lock_guard lock(mutex_);
    auto cleared = clear_sync_keys_held(*inner_, account);
    if (cleared) {
        settle(*owed_, GuardedClass::Keys);
        return {};
    }
    // Remembers the failed clearing for later calls. If even that record cannot be saved, its
    // error is returned in place of the clearing error.
    if (auto owed = owed_->update([](OwedParts& p) { p.keys = true; }); !owed)
        return fail(std::move(owed).error());
    return cleared;
}

}  // namespace quorvane::auth
