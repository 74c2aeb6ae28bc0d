#include "auth/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "quorvane_support/utf8.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

namespace {

constexpr std::size_t kLineCap = 8'192;

std::string page_of(std::string_view title, std::string_view message) {
    std::string out = "<!doctype html><meta charset=\"utf-8\"><title>";
    out += title;
    out +=
        "</title><style>body{font:16px/1.5 "
        "-apple-system,system-ui,sans-serif;margin:0;display:grid;"
        "place-items:center;min-height:100vh;text-align:center}</style><main><p>";
    out += message;
    out += "</p></main>";
    return out;
}

std::string system_text(int code) {
    return std::strerror(code);
}

bool set_blocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

void set_read_timeout(int fd, std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace

std::string ending_page(Ending ending) {
    switch (ending) {
        case Ending::SignedIn:
            return page_of("Signed in", "You're signed in to Quorvane. You can close this tab.");
        case Ending::Cancelled:
            return page_of("Sign-in cancelled",
                           "Sign-in cancelled. Go back to Quorvane to try again.");
        case Ending::NotFinished:
            break;
    }
    return page_of("Sign-in didn't finish",
                   "Signing in didn't finish. Go back to Quorvane \u2014 it says what happened.");
}

std::string finish_in_app_page() {
    return page_of("Quorvane", "Go back to Quorvane to finish.");
}

std::string head_only_page() {
    return "<!doctype html><meta charset=\"utf-8\"><title>Quorvane</title>";
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Connection::close() {
    if (fd_ < 0) return;
    // Half-close and drop what the client still sends, briefly, so unread
    // request bytes do not turn the close into a reset that loses the page.
    (void)shutdown(fd_, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 16; ++i) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) break;
        if (recv(fd_, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
    }
    ::close(fd_);
    fd_ = -1;
}

void respond(Connection& connection, std::string_view page) {
    if (!connection.open()) return;
    std::string out =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    out += std::to_string(page.size());
    out += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += page;
    std::size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = send(connection.fd(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

Callback::~Callback() {
    if (stream_.open()) respond(stream_, finish_in_app_page());
}

void Callback::finish(Ending ending) {
    respond(stream_, ending_page(ending));
    stream_.close();
}

std::string loopback_redirect_uri(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

Loopback::Loopback(int fd, std::uint16_t port, LoopbackTiming timing)
    : fd_(fd),
      port_(port),
      timing_(timing),
      deadline_(std::chrono::steady_clock::now() + timing.lifetime) {}

Loopback::Loopback(Loopback&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      port_(other.port_),
      timing_(other.timing_),
      deadline_(other.deadline_) {}

Loopback& Loopback::operator=(Loopback&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        port_ = other.port_;
        timing_ = other.timing_;
        deadline_ = other.deadline_;
    }
    return *this;
}

Loopback::~Loopback() {
    if (fd_ >= 0) ::close(fd_);
}

AuthResult<Loopback> Loopback::bind(LoopbackTiming timing) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        const int code = errno;
        if (fd >= 0) ::close(fd);
        return fail(
            BridgeError::auth("could not open a local port for sign-in: " + system_text(code)));
    }
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(BridgeError::auth("could not read the local port: " + system_text(code)));
    }
    if (!set_blocking(fd, false)) {
        const int code = errno;
        ::close(fd);
        return fail(BridgeError::auth("could not arm the local port: " + system_text(code)));
    }
    return Loopback(fd, ntohs(address.sin_port), timing);
}

std::string Loopback::read_request_line(Connection& connection) const {
    set_blocking(connection.fd(), true);
    set_read_timeout(connection.fd(), timing_.read);
    std::string line;
    char buffer[kLineCap];
    while (line.size() < kLineCap) {
        const ssize_t n = recv(connection.fd(), buffer, kLineCap - line.size(), 0);
        if (n <= 0) break;  // the end, a read error or the time-out ends the line quietly
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        if (const std::size_t lf = got.find('\n'); lf != std::string_view::npos) {
            line.append(got.substr(0, lf));
            break;
        }
        line.append(got);
    }
    std::string text = quorvane_support::utf8::sanitize(line);
    while (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

AuthResult<Waited> Loopback::wait(const StopFlag& stop) {
    if (stop->load()) return Waited(Stopped{});
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline_) return Waited(TimedOut{});
        const int accepted = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            const int code = errno;
            if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR || code == ECONNABORTED) {
                std::this_thread::sleep_for(timing_.poll);
                if (stop->load()) return Waited(Stopped{});
                continue;
            }
            return fail(
                BridgeError::auth("the sign-in callback could not be read: " + system_text(code)));
        }
        Connection connection(accepted);
        const std::string line = read_request_line(connection);

        std::string_view rest(line);
        const std::size_t first = rest.find(' ');
        const std::string_view method = rest.substr(0, first);
        std::string_view target;
        if (first != std::string_view::npos) {
            rest.remove_prefix(first + 1);
            target = rest.substr(0, rest.find(' '));
        }
        if (method == "GET" && target.starts_with('/')) {
            const std::size_t question = target.find('?');
            QueryPairs pairs = question == std::string_view::npos
                                   ? QueryPairs{}
                                   : query_params(target.substr(question + 1));
            if (param(pairs, "code") || param(pairs, "error"))
                return Waited(Callback(std::move(pairs), std::move(connection)));
        }
        respond(connection, head_only_page());
        connection.close();
        if (stop->load()) return Waited(Stopped{});
    }
}

AuthResult<Waited> Loopback::wait_for_ours(const StopFlag& stop,
                                           const std::function<bool(const QueryPairs&)>& ours) {
    for (;;) {
        Waited waited = QV_TRY(wait(stop));
        auto* callback = std::get_if<Callback>(&waited);
        if (!callback || ours(callback->params())) return waited;
        callback->finish(Ending::NotFinished);
    }
}

}  // namespace quorvane::auth
