/*
 * Converts a StoredSession to and from its JSON record and moves that record through
 * GuardedSecrets. parse_record accepts what record_text writes as long as the refresh token is not
 * empty. load treats an absent record and an unreadable one alike, as no session, and returns an
 * error only when the keychain read itself fails.
 */
#include "auth/stored_session.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::auth {

using error::BridgeError;

namespace {

std::string text_at(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t millis_at(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end()) return 0;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    // nlohmann/json parses non-negative integers as unsigned, so ordinary times arrive here.
    // 9223372036854775808, one above the int64 maximum, would turn negative when cast and reads as
    // 0 instead.
    if (it->is_number_unsigned()) {
        const auto n = it->get<std::uint64_t>();
        return n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(n) : 0;
    }
    return 0;
}

// Only the kind changes; the text is kept, and other kinds pass through.
BridgeError as_auth(BridgeError e) {
    if (e.kind() == "sync") return BridgeError::auth(e.text());
    return e;
}

}  // namespace

std::string record_text(const StoredSession& s) {
    // A sorted map writes the keys in byte order, "v" last.
    nlohmann::json doc{{"email", s.email},           {"provider", s.provider},     {"refresh_token", s.refresh_token},
                       {"rotated_at_ms", s.rotated_at_ms}, {"session_id", s.session_id}, {"user_id", s.user_id},
                       {"v", 1}};
    // No indentation, and invalid UTF-8 becomes the replacement character where the default
    // handler would throw.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<StoredSession> parse_record(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& doc = *parsed;
    auto v = doc.find("v");
    // A "v" of 1.0 or "1" is not an integer and is refused.
    if (v == doc.end() || !v->is_number_integer() || v->get<std::int64_t>() != 1) return std::nullopt;
    StoredSession s{text_at(doc, "user_id"), text_at(doc, "session_id"), text_at(doc, "refresh_token"),
                    text_at(doc, "email"),   text_at(doc, "provider"),   millis_at(doc, "rotated_at_ms")};
    // Other fields may be missing or of the wrong type and read as empty or 0, but a session
    // without its refresh token could not be renewed.
    if (s.refresh_token.empty()) return std::nullopt;
    return s;
}

namespace store {

AuthResult<std::optional<StoredSession>> load(GuardedSecrets& secrets) {
    auto read = secrets.get(kSessionItem);
    if (!read) return quorvane_support::fail(as_auth(std::move(read).error()));
    if (!read->has_value()) return std::optional<StoredSession>();
    const SecretBytes& bytes = **read;
    auto session = parse_record(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!session) {
        (void)secrets.remove(kSessionItem);  // underneath the guard; its outcome does not matter
        return std::optional<StoredSession>();
    }
    return session;
}

AuthResult<void> save(GuardedSecrets& secrets, const StoredSession& session) {
    const std::string text = record_text(session);
    auto written = secrets.set(kSessionItem, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) return quorvane_support::fail(as_auth(std::move(written).error()));
    return {};
}

}  // namespace store

}  // namespace quorvane::auth
