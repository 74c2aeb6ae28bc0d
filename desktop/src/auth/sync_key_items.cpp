/*
 * Decides by name alone whether a keychain item holds sync keys, matching a whole name or the
 * start of one.
 */
#include "auth/sync_key_items.hpp"

namespace quorvane::auth {

bool is_sync_key_item(std::string_view item) {
    static constexpr std::string_view kWhole[] = {"k-dev", "k-acct", "sync-accounts"};
    static constexpr std::string_view kPrefix[] = {"k-dev@", "k-acct@", "minting-keys@",
                                                   "retired-device@", "left-rows@"};
    for (auto name : kWhole)
        if (item == name) return true;
    // "k-dev@a" matches here, while "k-device" matches neither list.
    for (auto prefix : kPrefix)
        if (item.starts_with(prefix)) return true;
    return false;
}

}  // namespace quorvane::auth
