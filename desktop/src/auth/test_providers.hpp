// The sign-in providers of a test run: client ids no provider issued and
// every provider endpoint on the loopback service that plays the providers.
// Only a test host run on a loopback base (and the command runner) uses them.
#pragma once

#include <string_view>

#include "auth/build_values.hpp"
#include "auth/provider_links.hpp"

namespace quorvane::auth {

ProviderIds test_provider_ids();
// `base` is the loopback service address ("http://127.0.0.1:PORT").
ProviderEndpoints test_provider_endpoints(std::string_view base);

}  // namespace quorvane::auth
