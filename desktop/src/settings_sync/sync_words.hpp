// What settings sync asks of the signed-in account and of the sync client,
// both of which stand above it: the set-up registers an implementation.
// Without one nobody counts as signed in and nothing syncs.
#pragma once

#include <optional>
#include <string>

namespace quorvane::settings_sync {

class SyncWords {
public:
    virtual ~SyncWords() = default;
    // The signed-in account id in its canonical form; none when nobody is
    // signed in or the id is not an account id.
    virtual std::optional<std::string> signed_in() = 0;
    // Whether this notebook syncs here for `account`.
    virtual bool syncs_here(const std::string& account) = 0;
    // Whether the drive loop drives this notebook for the signed-in account.
    virtual bool driving() = 0;
};

}  // namespace quorvane::settings_sync
