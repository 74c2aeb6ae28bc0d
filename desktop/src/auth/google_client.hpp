// Google's side of the browser sign-in: the authorization link (code grant
// with PKCE S256) and the exchange of the code for an ID token. The ID
// token is neither decoded nor checked here: the service checks it.
#pragma once

#include <string>
#include <string_view>

#include "auth/secret_store.hpp"

namespace quorvane::auth::google {

std::string authorize_url(std::string_view endpoint, std::string_view client_id,
                          std::string_view redirect_uri, std::string_view code_challenge,
                          std::string_view state);

// The request body of the exchange; the secret only when non-empty.
std::string exchange_body(std::string_view client_id, std::string_view client_secret,
                          std::string_view code, std::string_view verifier,
                          std::string_view redirect_uri);

// The ID token of a token answer, or the refusal it carries.
AuthResult<std::string> id_token_of(std::string_view body);

// POSTs the exchange to `endpoint` with TLS verification on; no retry.
AuthResult<std::string> exchange(std::string_view endpoint, std::string_view client_id,
                                 std::string_view client_secret, std::string_view code,
                                 std::string_view verifier, std::string_view redirect_uri);

}  // namespace quorvane::auth::google
