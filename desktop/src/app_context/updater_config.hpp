// Where updates come from and the key that verifies them (read by the updater).
#pragma once

#include <array>
#include <string_view>

namespace quorvane::app_context {

struct UpdaterConfig {
    std::array<std::string_view, 1> endpoints;
    // Base64 of a two-line minisign public-key document (a comment naming the
    // key id, then the key): 152 characters.
    std::string_view pubkey;
};

inline constexpr UpdaterConfig kUpdater{
    {"https://downloads.quorvane.app/linux/latest.json"},
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODVDRUM2MzJCNTZDODA1OQpSV1JaZ0d5MU1zYk9o"
    "Y3hEWEFZQmErbGNxQWlGWnhYMHF2R1BFUk95a0p6dFExd0NqRVAzUnhydwo=",
};

}  // namespace quorvane::app_context
