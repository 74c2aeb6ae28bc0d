// Playing the browser of a sign-in: raw requests to the loopback listener,
// and the link the flow asked the headless platform to open.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "auth/loopback.hpp"
#include "auth/url_codecs.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::auth::testing {

inline int connect_to(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Sends `request` as is and reads the answer until the listener closes.
inline std::string send_raw(std::uint16_t port, const std::string& request) {
    const int fd = connect_to(port);
    if (fd < 0) return "no connection";
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer = read_all(fd);
    close(fd);
    return answer;
}

inline std::string get(std::uint16_t port, const std::string& target) {
    return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// The whole answer the listener gives a page.
inline std::string answered(const std::string& page) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page;
}

// The next link opened after `seen` calls of the platform, waiting for it
// with a generous bound.
inline std::optional<std::string> opened_link(shell::headless::HeadlessPlatform& platform,
                                              std::size_t& seen) {
    const auto give_up = std::chrono::steady_clock::now() + quorvane::testing::kWaitLimit;
    do {
        const auto calls = platform.calls();
        for (; seen < calls.size(); ++seen) {
            if (calls[seen].starts_with("open ")) return calls[seen++].substr(5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < give_up);
    return std::nullopt;
}

inline QueryPairs link_pairs(const std::string& url) {
    const auto q = url.find('?');
    return q == std::string::npos ? QueryPairs{} : query_params(url.substr(q + 1));
}

inline std::uint16_t port_of(const std::string& redirect) {
    return static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
}

}  // namespace quorvane::auth::testing
