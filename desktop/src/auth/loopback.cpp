#include "auth/loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>

#include "quorvane_support/utf8.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

namespace {

constexpr std::size_t kLineCap = 8'192;
// Connections whose request lines are read side by side. The listener always
// accepts: one more arriving drops the oldest whose line has not come, so no
// number of silent or trickling clients keeps the browser waiting in the
// kernel's queue.
constexpr std::size_t kReadingCap = 64;
// Answered connections whose clients may still be sending. Each drains a
// while beside the wait, never in its way, so unread request bytes do not
// turn the close into a reset that loses the page; the oldest is closed at
// once when one more comes.
constexpr std::size_t kClosingCap = 64;
constexpr std::chrono::milliseconds kDrainTime{800};
// Connections taken from the kernel's queue per turn of the loop: the lines
// already in reach are read between bursts of arrivals.
constexpr std::size_t kAcceptsPerTurn = 16;
constexpr int kBacklog = 128;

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

// Reads and drops what the client still sends; true once it has finished
// sending (or its connection failed), false while it may send more.
bool drained_to_end(int fd) {
    char sink[4096];
    for (int turn = 0; turn < 16; ++turn) {
        const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    return false;
}

bool set_blocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// The received bytes as text, without the line's trailing carriage returns.
std::string line_text(const std::string& raw) {
    std::string text = quorvane_support::utf8::sanitize(raw);
    while (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// The query pairs of a GET whose target starts with "/" and whose query
// holds "code" or "error"; none for anything else.
std::optional<QueryPairs> redirect_pairs(std::string_view line) {
    const std::size_t first = line.find(' ');
    const std::string_view method = line.substr(0, first);
    std::string_view target;
    if (first != std::string_view::npos) {
        line.remove_prefix(first + 1);
        target = line.substr(0, line.find(' '));
    }
    if (method != "GET" || !target.starts_with('/')) return std::nullopt;
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    QueryPairs pairs = query_params(target.substr(question + 1));
    if (!param(pairs, "code") && !param(pairs, "error")) return std::nullopt;
    return pairs;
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

void Connection::close_now() {
    if (fd_ < 0) return;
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

Connection Callback::answer(Ending ending) {
    respond(stream_, ending_page(ending));
    return std::move(stream_);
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
      deadline_(other.deadline_),
      reading_(std::move(other.reading_)),
      closing_(std::move(other.closing_)) {}

Loopback& Loopback::operator=(Loopback&& other) noexcept {
    if (this != &other) {
        drop_connections();
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        port_ = other.port_;
        timing_ = other.timing_;
        deadline_ = other.deadline_;
        reading_ = std::move(other.reading_);
        closing_ = std::move(other.closing_);
    }
    return *this;
}

Loopback::~Loopback() {
    drop_connections();
    if (fd_ >= 0) ::close(fd_);
}

void Loopback::drop_connections() noexcept {
    for (Reading& reading : reading_) reading.connection.close_now();
    reading_.clear();
    for (Closing& closing : closing_) closing.connection.close_now();
    closing_.clear();
}

void Loopback::retire(Connection connection, std::chrono::steady_clock::time_point now) {
    if (!connection.open()) return;
    (void)set_blocking(connection.fd(), false);
    (void)shutdown(connection.fd(), SHUT_WR);
    if (closing_.size() >= kClosingCap) {
        closing_.front().connection.close_now();
        closing_.erase(closing_.begin());
    }
    closing_.push_back(Closing{std::move(connection), now + kDrainTime});
}

void Loopback::make_room() {
    // A line already in reach is read first, so a client that has sent its
    // line is never the one dropped.
    for (auto it = reading_.begin(); it != reading_.end(); ++it) {
        if (it->ended) continue;
        read_ready(*it);
        if (it->ended) continue;
        it->connection.close_now();
        reading_.erase(it);
        return;
    }
}

AuthResult<Loopback> Loopback::bind(LoopbackTiming timing) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, kBacklog) != 0) {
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

AuthResult<void> Loopback::accept_waiting() {
    for (std::size_t taken = 0; taken < kAcceptsPerTurn; ++taken) {
        const int accepted = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
            const int code = errno;
            if (code == EINTR || code == ECONNABORTED) continue;
            if (code == EAGAIN || code == EWOULDBLOCK) return {};
            return fail(
                BridgeError::auth("the sign-in callback could not be read: " + system_text(code)));
        }
        if (reading_.size() >= kReadingCap) make_room();
        reading_.push_back(
            Reading{Connection(accepted), {}, false, std::chrono::steady_clock::now() + timing_.read});
    }
    return {};
}

void Loopback::read_ready(Reading& reading) {
    char buffer[kLineCap];
    while (!reading.ended) {
        const ssize_t n =
            recv(reading.connection.fd(), buffer, kLineCap - reading.line.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            // The end or a read error ends the line quietly.
            reading.ended = true;
            return;
        }
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        if (const std::size_t lf = got.find('\n'); lf != std::string_view::npos) {
            reading.line.append(got.substr(0, lf));
            reading.ended = true;
            return;
        }
        reading.line.append(got);
        if (reading.line.size() >= kLineCap) reading.ended = true;
    }
}

AuthResult<void> Loopback::watch(std::chrono::steady_clock::time_point now) {
    using std::chrono::milliseconds;
    auto next = std::min(deadline_, now + timing_.poll);
    for (const Reading& reading : reading_) next = std::min(next, reading.until);
    for (const Closing& closing : closing_) next = std::min(next, closing.until);
    const auto wait_ms = std::chrono::ceil<milliseconds>(std::max(next - now, std::chrono::steady_clock::duration::zero())).count();

    std::vector<pollfd> watched;
    watched.reserve(reading_.size() + closing_.size() + 1);
    for (const Reading& reading : reading_) watched.push_back({reading.connection.fd(), POLLIN, 0});
    for (const Closing& closing : closing_) watched.push_back({closing.connection.fd(), POLLIN, 0});
    watched.push_back({fd_, POLLIN, 0});
    const int ready =
        poll(watched.data(), static_cast<nfds_t>(watched.size()), static_cast<int>(wait_ms));
    if (ready <= 0) return {};
    for (std::size_t i = 0; i < reading_.size(); ++i)
        if (watched[i].revents != 0) read_ready(reading_[i]);
    for (std::size_t i = 0; i < closing_.size(); ++i)
        if (watched[reading_.size() + i].revents != 0 && drained_to_end(closing_[i].connection.fd()))
            closing_[i].connection.close_now();
    std::erase_if(closing_, [](const Closing& closing) { return !closing.connection.open(); });
    if (watched.back().revents != 0) QV_TRY_VOID(accept_waiting());
    return {};
}

AuthResult<Waited> Loopback::wait(const StopFlag& stop) {
    if (stop->load()) return Waited(Stopped{});
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline_) return Waited(TimedOut{});
        for (Closing& closing : closing_)
            if (now >= closing.until) closing.connection.close_now();
        std::erase_if(closing_, [](const Closing& closing) { return !closing.connection.open(); });
        // Every line that ended, or whose connection's time is up, is
        // answered; the others keep reading beside the next arrivals.
        for (std::size_t i = 0; i < reading_.size();) {
            const bool late = !reading_[i].ended && now >= reading_[i].until;
            if (!reading_[i].ended && !late) {
                ++i;
                continue;
            }
            Reading done = std::move(reading_[i]);
            reading_.erase(reading_.begin() + static_cast<std::ptrdiff_t>(i));
            const std::string line = line_text(done.line);
            if (auto pairs = redirect_pairs(line)) {
                set_blocking(done.connection.fd(), true);
                return Waited(Callback(std::move(*pairs), std::move(done.connection)));
            }
            // The page is far smaller than a fresh socket's buffer: written
            // without blocking, it goes out whole.
            respond(done.connection, head_only_page());
            // A client too slow to finish its line gets no time to drain.
            if (late)
                done.connection.close_now();
            else
                retire(std::move(done.connection), now);
            if (stop->load()) return Waited(Stopped{});
        }
        QV_TRY_VOID(watch(now));
        if (stop->load()) return Waited(Stopped{});
    }
}

AuthResult<Waited> Loopback::wait_for_ours(const StopFlag& stop,
                                           const std::function<bool(const QueryPairs&)>& ours) {
    for (;;) {
        Waited waited = QV_TRY(wait(stop));
        auto* callback = std::get_if<Callback>(&waited);
        if (!callback || ours(callback->params())) return waited;
        retire(callback->answer(Ending::NotFinished), std::chrono::steady_clock::now());
    }
}

}  // namespace quorvane::auth
