// Sign in with Apple runs through the service: Apple posts its answer to the
// service's callback, which hands back a one-time code through the loopback
// listener or as text the user pastes. These are the pure parts of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/secret_store.hpp"
#include "auth/url_codecs.hpp"

namespace quorvane::auth {

// The pending Sign in with Apple sign-in.
struct Challenge {
    std::string state;
    std::string nonce;
    std::int64_t expires_at_ms = 0;
};

}  // namespace quorvane::auth

namespace quorvane::auth::apple {

// The base address without trailing "/" and "/auth/apple/web-callback".
std::string redirect_uri(std::string_view base);
std::string authorize_url(std::string_view endpoint, std::string_view services_id,
                          std::string_view redirect, std::string_view state,
                          std::string_view nonce);
// The code of a loopback callback whose state is the expected (non-empty) one.
AuthResult<std::string> loopback_code(const QueryPairs& pairs, std::string_view expected_state);
// The code in pasted text: a bare code, or a loopback or "quorvane://auth"
// link whose "state", when present, is the expected one.
std::optional<std::string> handoff_code(std::string_view text, std::string_view expected_state);

}  // namespace quorvane::auth::apple
