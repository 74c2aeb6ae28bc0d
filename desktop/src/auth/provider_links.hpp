// Where the browser sign-ins go, and handing a link to the browser.
//
// The provider endpoints are fixed to the providers' own in the application;
// tests give the account state others.
#pragma once

#include <string>
#include <string_view>

#include "auth/secret_store.hpp"

namespace quorvane::shell {
class Platform;
}

namespace quorvane::auth {

struct ProviderEndpoints {
    std::string google_authorize = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string google_token = "https://oauth2.googleapis.com/token";
    std::string apple_authorize = "https://appleid.apple.com/auth/authorize";
};

// True for an "https://" link, or a loopback one: "http://127.0.0.1"
// followed by ":" or "/" (a bare prefix would admit another host such as
// "http://127.0.0.1.example.com/").
bool browser_link_allowed(std::string_view url);

// Hands the link to the system's handler; refuses anything else with
// "refusing to open a non-web link".
AuthResult<void> open_url(shell::Platform* platform, std::string_view url);

}  // namespace quorvane::auth
