// The signed-in session as the service issued it, and its keychain record
// "auth-session": one compact JSON object, keys in byte order, "v" 1.
// Only the refresh token is kept; the access token never leaves memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/guarded_secrets.hpp"
#include "auth/secret_store.hpp"

namespace quorvane::auth {

inline constexpr std::string_view kSessionItem = "auth-session";

struct StoredSession {
    std::string user_id;
    std::string session_id;
    std::string refresh_token;
    std::string email;
    std::string provider;
    std::int64_t rotated_at_ms = 0;
    friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

std::string record_text(const StoredSession& session);
// None unless the text is JSON with "v" exactly the integer 1 and a
// non-empty "refresh_token".
std::optional<StoredSession> parse_record(std::string_view text);

namespace store {

// The record through the guard (an owed deletion is carried out first). A
// record that does not read is deleted underneath the guard and counts as
// no session. A keychain failure of kind sync comes back as kind auth.
AuthResult<std::optional<StoredSession>> load(GuardedSecrets& secrets);
AuthResult<void> save(GuardedSecrets& secrets, const StoredSession& session);

}  // namespace store

}  // namespace quorvane::auth
