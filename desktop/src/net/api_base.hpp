// The base address of every request to the service. QUORVANE_API_BASE may
// point the program at another server of the service, but only over https
// and only at a host under the service's own domain; any other value is
// ignored with a notice on standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::net {

// The registrable domain of the service's hosts, a constant of the build.
#ifndef QUORVANE_SERVICE_DOMAIN
#define QUORVANE_SERVICE_DOMAIN "quorvane.app"
#endif
inline constexpr std::string_view kServiceDomain = QUORVANE_SERVICE_DOMAIN;
inline constexpr std::string_view kDefaultApiBase = "https://api." QUORVANE_SERVICE_DOMAIN;

// The base address (no trailing slash unless the environment value has
// one). Reads the environment on every call.
std::string api_base();

// The decision for one environment value (absent when unset or not UTF-8),
// and the notice to print, if any. api_base() is this on the real
// environment, printing the notice.
struct BaseChoice {
    std::string base;
    std::optional<std::string> notice;  // the line for standard error, without its line end
};
BaseChoice choose_api_base(std::optional<std::string_view> value);

// True when `value` is an https address whose host lies under the service
// domain.
bool allowed_base(std::string_view value);

}  // namespace quorvane::net
