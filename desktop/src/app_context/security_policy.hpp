// The content security policy every page is served with.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::app_context {

// The http forms of the shell's asset and command-channel origins, which the
// policy names beside their own schemes.
struct ShellOrigins {
    std::string_view asset_http = "http://asset.localhost";
    std::string_view ipc_http = "http://ipc.localhost";
};

// Nine directives in a fixed order, joined by "; ". Scripts only from the
// page's own origin (never inline), connections only to the page's origin
// and the command channel, no plug-ins, no foreign base, no framing.
std::string content_security_policy(const ShellOrigins& origins = {});

}  // namespace quorvane::app_context
