// The identifiers the sign-in providers issued for this application, fixed
// when it is built (cache options QUORVANE_GOOGLE_CLIENT_ID,
// QUORVANE_GOOGLE_CLIENT_SECRET, QUORVANE_APPLE_SERVICES_ID; empty unless
// the builder sets them). Environment variables of the same names are
// ignored: a running program cannot be pointed at another client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::auth {

// The environment value when preferring it and it is non-empty, else the
// built-in value.
std::string provider_id(std::optional<std::string_view> from_environment, std::string_view built_in,
                        bool prefer_environment);

namespace google {
std::string client_id();
std::string client_secret();
}  // namespace google

namespace apple {
std::string services_id();
}  // namespace apple

// The three values together; the account state reads them through a
// function so tests can give it others.
struct ProviderIds {
    std::string google_client_id;
    std::string google_client_secret;
    std::string apple_services_id;
};
ProviderIds built_provider_ids();

}  // namespace quorvane::auth
