// The one-shot listener on 127.0.0.1 that the browser comes back to after a
// sign-in, the redirect it received, and the pages the tab is shown.
//
// A small socket loop of its own: it always accepts, reads the request lines
// of up to 64 connections side by side (at most 8,192 bytes each, the whole
// line within 5 s of its connection; one more arriving drops the oldest that
// has not sent its line), answers every request with status 200 and
// "Cache-Control: no-store", lets answered connections drain beside the wait
// rather than in it, and looks at the flow's stop flag and the listener's
// lifetime at least every 120 ms, so no number of slow, silent or churning
// local clients holds the browser's redirect or the flow.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "auth/secret_store.hpp"
#include "auth/url_codecs.hpp"

namespace quorvane::auth {

// Shared between a waiting flow and the account state; set, never cleared.
using StopFlag = std::shared_ptr<std::atomic<bool>>;
inline StopFlag fresh_stop_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

// The closing pages of a callback.
enum class Ending { SignedIn = 0, Cancelled = 1, NotFinished = 2 };

std::string ending_page(Ending ending);
// The page of a callback dropped unanswered.
std::string finish_in_app_page();
// The answer to anything that is not a redirect.
std::string head_only_page();

// An accepted connection; closing it first sends what was written.
class Connection {
public:
    Connection() = default;
    explicit Connection(int fd) : fd_(fd) {}
    Connection(Connection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Connection& operator=(Connection&& other) noexcept;
    ~Connection() { close(); }

    bool open() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }
    void close();
    // Closes at once, dropping whatever is unsent or unread.
    void close_now();

private:
    int fd_ = -1;
};

// Writes the page with status 200 and the fixed headers; write errors are
// ignored (the tab may already be gone).
void respond(Connection& connection, std::string_view page);

// One received redirect. It answers its browser exactly once: `finish`, or,
// when dropped still open, the finish-in-the-app page.
class Callback {
public:
    Callback(QueryPairs params, Connection stream)
        : params_(std::move(params)), stream_(std::move(stream)) {}
    Callback(Callback&&) noexcept = default;
    Callback& operator=(Callback&&) noexcept = default;
    ~Callback();

    const QueryPairs& params() const noexcept { return params_; }
    void finish(Ending ending);
    // Writes the ending's page and hands the connection over unclosed, for
    // a caller that must not wait while it drains.
    Connection answer(Ending ending);

private:
    QueryPairs params_;
    Connection stream_;
};

struct Stopped {};
struct TimedOut {};
using Waited = std::variant<Callback, Stopped, TimedOut>;

struct LoopbackTiming {
    std::chrono::milliseconds lifetime{300'000};
    // The time a connection has for its whole request line.
    std::chrono::milliseconds read{5'000};
    std::chrono::milliseconds poll{120};
};

class Loopback {
public:
    static AuthResult<Loopback> bind(LoopbackTiming timing = {});
    Loopback(Loopback&& other) noexcept;
    Loopback& operator=(Loopback&& other) noexcept;
    ~Loopback();

    std::uint16_t port() const noexcept { return port_; }

    // Until a request carrying "code" or "error" in its query arrives, the
    // stop flag is set or the deadline passes.
    AuthResult<Waited> wait(const StopFlag& stop);
    // As `wait`, but a callback that `ours` refuses is answered with the
    // not-finished page and the wait goes on.
    AuthResult<Waited> wait_for_ours(const StopFlag& stop,
                                     const std::function<bool(const QueryPairs&)>& ours);

private:
    // A connection whose request line is still arriving.
    struct Reading {
        Connection connection;
        std::string line;
        bool ended = false;
        std::chrono::steady_clock::time_point until;
    };

    // An answered connection left to drain until `until` or its client's end.
    struct Closing {
        Connection connection;
        std::chrono::steady_clock::time_point until;
    };

    Loopback(int fd, std::uint16_t port, LoopbackTiming timing);
    AuthResult<void> accept_waiting();
    // Drops the oldest connection whose line has not come.
    void make_room();
    void read_ready(Reading& reading);
    AuthResult<void> watch(std::chrono::steady_clock::time_point now);
    // Half-closes an answered connection and leaves it to drain.
    void retire(Connection connection, std::chrono::steady_clock::time_point now);
    // Unfinished requests end unanswered, and draining ones end, when the
    // listener goes.
    void drop_connections() noexcept;

    int fd_ = -1;
    std::uint16_t port_ = 0;
    LoopbackTiming timing_;
    std::chrono::steady_clock::time_point deadline_;
    // Kept across waits: a redirect returned by one wait leaves the others
    // reading for the next.
    std::vector<Reading> reading_;
    std::vector<Closing> closing_;
};

// "http://127.0.0.1:" and the port, with no path.
std::string loopback_redirect_uri(std::uint16_t port);

}  // namespace quorvane::auth
