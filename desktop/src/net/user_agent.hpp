// The one user agent every client sends, to the service and to the
// providers alike: "QuorvaneDesktop/<the build's version> (<platform>)".
#pragma once

#include <string>
#include <string_view>

namespace quorvane::net {

std::string user_agent(std::string_view platform = "linux");
// The same as a request's header line.
std::string user_agent_header(std::string_view platform = "linux");

}  // namespace quorvane::net
