/*
 * Builds a text that changes with the system's choice of source address. `numeric` parses the two
 * ends, `out` binds and connects a socket and reads back its own address, and `fingerprint` does
 * this per family and joins the results. Address lists and descriptors have owning types, so every
 * early return releases them.
 */
#include "sync_client/live/local_route.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace quorvane::sync::live::local_route {

namespace {

// Written for a route that gave no address; no address is written so.
constexpr std::string_view kAbsent = "-";

struct AddrInfoFree {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// "host:port" or "[host]:port", numeric only: nothing is looked up.
AddrList numeric(std::string_view text) {
    // Splits at the last colon because an IPv6 host holds colons itself: "[2001:db8::1]:9" gives
    // "[2001:db8::1]" and "9". The brackets are then removed, as `getaddrinfo` expects the bare
    // address.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return nullptr;
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string host_text(host);
    const std::string port_text(text.substr(colon + 1));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found) != 0) return nullptr;
    return AddrList(found);
}

// Closes its descriptor at the end of the scope; a copy would close the same one twice, so keep it
// a single local.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::string> out(std::string_view bind, std::string_view remote) {
    const AddrList local = numeric(bind);
    const AddrList peer = numeric(remote);
    // One socket serves both ends, so their families must match.
    if (!local || !peer || local->ai_family != peer->ai_family) return std::nullopt;
    Socket socket{::socket(local->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) return std::nullopt;
    if (::bind(socket.fd, local->ai_addr, local->ai_addrlen) != 0) return std::nullopt;
    // Must come before `getsockname`: until the connect, a socket bound to the wildcard address
    // has no particular source address to report.
    if (::connect(socket.fd, peer->ai_addr, peer->ai_addrlen) != 0) return std::nullopt;
    sockaddr_storage name{};
    socklen_t length = sizeof name;
    if (::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&name), &length) != 0) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    // The family decides where the address lies in `name`; with any other family `address` stays
    // null and the result is none.
    if (name.ss_family == AF_INET)
        address = &reinterpret_cast<const sockaddr_in*>(&name)->sin_addr;
    else if (name.ss_family == AF_INET6)
        address = &reinterpret_cast<const sockaddr_in6*>(&name)->sin6_addr;
    if (!address || !inet_ntop(name.ss_family, address, text, sizeof text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> fingerprint() {
    const std::optional<std::string> v4 = out("0.0.0.0:0", "192.0.2.1:9");
    const std::optional<std::string> v6 = out("[::]:0", "[2001:db8::1]:9");
    if (!v4 && !v6) return std::nullopt;
    // IPv4 always comes first and a missing side is "-", so losing or gaining either route changes
    // the text.
    std::string text(v4 ? *v4 : std::string(kAbsent));
    text.append(" ").append(v6 ? *v6 : std::string(kAbsent));
    return text;
}

}  // namespace quorvane::sync::live::local_route
