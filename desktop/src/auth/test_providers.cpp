/*
 * Supplies fixed client ids and builds the endpoints that point sign-ins at one base address.
 */
#include "auth/test_providers.hpp"

#include <string>

namespace quorvane::auth {

ProviderIds test_provider_ids() {
    return {"quorvane-test-client.apps.example", "quorvane-test-client-secret", "quorvane.test.services"};
}

ProviderEndpoints test_provider_endpoints(std::string_view base) {
    // Trailing slashes go first, so no endpoint gets a double slash before its path.
    std::string root(base);
    while (!root.empty() && root.back() == '/') root.pop_back();
    return {root + "/o/oauth2/v2/auth", root + "/token", root + "/auth/apple/authorize"};
}

}  // namespace quorvane::auth
