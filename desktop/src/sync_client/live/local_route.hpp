// The network fingerprint of the live stream: the local source address the
// system would use toward a fixed documentation address, once for IPv4 and
// once for IPv6. A UDP socket bound and connected sends no packet; the
// connect only makes the system pick its route's source address, so the
// remotes (192.0.2.1 and 2001:db8::1, port 9) are never contacted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::sync::live::local_route {

// The IP address (no port) of a UDP socket bound to `bind` and connected to
// `remote`, both numeric "host:port" ("0.0.0.0:0", "[::]:0"); none on any
// failure. The socket is closed before it returns.
std::optional<std::string> out(std::string_view bind, std::string_view remote);

// Both routes in one text, an absent address written apart from any
// address; none when neither has one. Only ever compared with the last.
std::optional<std::string> fingerprint();

}  // namespace quorvane::sync::live::local_route
