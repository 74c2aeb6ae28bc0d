#include "shell/headless/test_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app_context/security_policy.hpp"
#include "assets/serve.hpp"
#include "diag/log.hpp"
#include "panics/panics.hpp"
#include "quorvane_support/constant_time.hpp"
#include "shell/headless/desk_input.hpp"
#include "shell/page_answer.hpp"

namespace quorvane::shell::headless {

namespace {

constexpr auto kCallLimit = std::chrono::seconds(120);
// Larger bodies are refused: a declared length from the headers, before
// anything is read; a chunked body once it has grown past it.
constexpr std::uint64_t kMaxBody = 64ull << 20;
// A client that sends nothing or takes nothing for this long, once its
// headers are in, loses its connection.
constexpr auto kSocketTimeout = std::chrono::seconds(5);
// The request line and headers must be in within this, however their bytes
// are spread.
constexpr auto kHeadLimit = std::chrono::seconds(10);
// Connections whose headers are still arriving, so which have shown no
// token yet. One more arriving cuts the oldest of them: slow clients hold
// neither the threads nor the queue that a browser's requests need.
constexpr std::size_t kHeadCap = 64;
// Connections served at once; later ones wait for a thread.
constexpr std::size_t kMaxConnectionThreads = 512;
// Event streams open at once. The page keeps one per window; one more
// closes the oldest, so streams never hold the threads the calls need.
constexpr std::size_t kMaxStreams = 32;

// One thread per open connection, up to kMaxConnectionThreads, beyond which
// connections wait in arrival order. A fixed pool would let a handful of
// event streams or slow clients hold every thread and stall every command;
// here each holds only its own. `shutdown` returns once every connection
// thread has finished.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> connection) override {
        std::lock_guard lock(mutex_);
        if (running_ == kMaxConnectionThreads) {
            waiting_.push_back(std::move(connection));
            return;
        }
        ++running_;
        panics::spawn_named("quorvane-testhost", [this, connection = std::move(connection)]() mutable {
            serve(std::move(connection));
        }).detach();
    }

    void shutdown() override {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return running_ == 0; });
    }

private:
    void serve(std::function<void()> connection) {
        for (;;) {
            connection();
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                --running_;
                idle_.notify_all();
                return;
            }
            connection = std::move(waiting_.front());
            waiting_.pop_front();
        }
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
    std::deque<std::function<void()>> waiting_;
};

// Every open connection of the listener. A connection's socket is closed
// only after it is forgotten here, so a cut never reaches a reused number.
class OpenConnections {
public:
    using Id = std::uint64_t;

    Id admit(int fd) {
        std::lock_guard lock(mutex_);
        std::size_t reading = 0;
        for (const Entry& e : open_) reading += e.reading_head;
        if (reading >= kHeadCap) {
            auto oldest = std::find_if(open_.begin(), open_.end(), [](const Entry& e) { return e.reading_head; });
            (void)::shutdown(oldest->fd, SHUT_RDWR);
            oldest->reading_head = false;
        }
        open_.push_back({++last_, fd, true});
        return last_;
    }

    void head_read(Id id) {
        std::lock_guard lock(mutex_);
        for (Entry& e : open_)
            if (e.id == id) e.reading_head = false;
    }

    void forget(Id id) {
        std::lock_guard lock(mutex_);
        open_.remove_if([id](const Entry& e) { return e.id == id; });
    }

    void cut_all() {
        std::lock_guard lock(mutex_);
        for (const Entry& e : open_) (void)::shutdown(e.fd, SHUT_RDWR);
    }

private:
    struct Entry {
        Id id;
        int fd;
        bool reading_head;
    };
    std::mutex mutex_;
    std::list<Entry> open_;
    Id last_ = 0;
};

// One connection's bytes for the HTTP library: a deadline for the whole
// head, then a time-out per read and per write.
class HeadStream final : public httplib::Stream {
public:
    HeadStream(int fd, std::chrono::steady_clock::time_point head_until) : fd_(fd), head_until_(head_until) {}

    void head_read() { head_read_ = true; }

    bool is_readable() const override { return begin_ < end_ || wait_for(POLLIN); }
    bool is_writable() const override { return wait_for(POLLOUT); }

    ssize_t read(char* ptr, std::size_t size) override {
        if (begin_ == end_) {
            if (!wait_for(POLLIN)) return -1;
            ssize_t n;
            do n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t taken = std::min(size, end_ - begin_);
        std::copy_n(buffer_ + begin_, taken, ptr);
        begin_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (!wait_for(POLLOUT)) return -1;
        ssize_t n;
        do n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(&getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(&getsockname, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    // Until `events` can happen, within the time left: the head's deadline
    // while it is read, then the per-operation time-out.
    bool wait_for(short events) const {
        using namespace std::chrono;
        const auto now = steady_clock::now();
        auto until = now + kSocketTimeout;
        if (!head_read_) until = std::min(until, head_until_);
        for (;;) {
            const auto left = ceil<milliseconds>(until - steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd_, events, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready > 0) return true;
            if (ready == 0 || errno != EINTR) return false;
        }
    }

    void address_of(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        char text[INET_ADDRSTRLEN] = {};
        if (name(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
            !inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
            return;
        ip = text;
        port = ntohs(address.sin_port);
    }

    int fd_;
    std::chrono::steady_clock::time_point head_until_;
    bool head_read_ = false;
    char buffer_[16 * 1024];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The socket of the connection this thread serves, for the routes that
// watch their client (the event stream); -1 between connections.
thread_local int serving_socket = -1;

// The HTTP library's routing and request handling over connections this
// listener accepts itself, so that each connection's head has a deadline
// and the connections without a token yet have a cap of their own.
class HostServer final : public httplib::Server {
public:
    // The bound port, or -1.
    int open(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        // Never SO_REUSEPORT: the port is not shared with other processes.
        int yes = 1;
        (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A deep queue: a page opening many streams at once is not dropped.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd);
            return -1;
        }
        listening_ = fd;
        // The library reads this to tell a running server from a stopping one.
        svr_sock_ = fd;
        return ntohs(address.sin_port);
    }

    // Accepts until `halt`.
    void accept_all() {
        while (!halting_.load()) {
            pollfd p{listening_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors: the queue keeps the client until one frees.
                if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const auto head_until = std::chrono::steady_clock::now() + kHeadLimit;
            const OpenConnections::Id id = open_.admit(fd);
            threads_.enqueue([this, fd, id, head_until] { serve(fd, id, head_until); });
        }
    }

    // Stops accepting. Shutting the listening socket down wakes the accept
    // loop's poll at once (accept then fails and the loop sees the flag), so
    // an exit never waits out the poll's time-out.
    void halt() {
        halting_.store(true);
        svr_sock_ = INVALID_SOCKET;
        if (listening_ >= 0) (void)::shutdown(listening_, SHUT_RDWR);
    }

    void finish() {
        open_.cut_all();
        threads_.shutdown();
        if (listening_ >= 0) ::close(listening_);
        listening_ = -1;
    }

private:
    void serve(int fd, OpenConnections::Id id, std::chrono::steady_clock::time_point head_until) {
        {
            HeadStream stream(fd, head_until);
            serving_socket = fd;
            bool closed = false;
            // One request per connection: a refused request's unread body is
            // never taken for the next request, and no idle connection is kept.
            // Answers go out unencoded: on loopback compression only costs,
            // and the library's brotli, at its highest quality, took seconds
            // over the page's script at every load.
            (void)process_request(stream, true, closed, [&](httplib::Request& req) {
                req.headers.erase("Accept-Encoding");
                stream.head_read();
                open_.head_read(id);
            });
        }
        serving_socket = -1;
        open_.forget(id);
        ::close(fd);
    }

    int listening_ = -1;
    std::atomic<bool> halting_{false};
    OpenConnections open_;
    ConnectionThreads threads_;
};

// The declared body length, or none when the header is absent or not a
// number (the reader then refuses it itself).
std::optional<std::uint64_t> content_length(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return std::nullopt;
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A POST route over the body read through the capped reader: a chunked
// body that grows past the cap is answered 413 once it does, the rest of
// it never read.
template <class Route>
httplib::Server::HandlerWithContentReader capped(Route route) {
    return [route = std::move(route)](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
        std::string body;
        bool over = false;
        const bool whole = reader([&](const char* data, std::size_t size) {
            if (body.size() + size > kMaxBody) {
                over = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (over) {
            res.status = 413;
            res.set_content("the body is larger than 64 MiB", "text/plain");
            return;
        }
        if (!whole) {
            res.status = 400;
            res.set_content("the body could not be read", "text/plain");
            return;
        }
        route(req, body, res);
    };
}

std::string random_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

std::string cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        auto end = header.find(';');
        std::string_view item = header.substr(0, end);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
            return std::string(item.substr(name.size() + 1));
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return {};
}

// One open event stream of a window.
struct Stream {
    std::string label;
    int socket = -1;  // the connection's, open while `closed` is false
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> pending;
    bool closed = false;

    // Whether the page went away: closed here, or its end hung up (found
    // at once, not at the next keep-alive write). Under `mutex`.
    bool gone() const {
        if (closed) return true;
        if (socket < 0) return false;
        pollfd p{socket, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
};

// Every open stream; shared with the platform's listener, which may outlive
// the host.
struct Streams {
    std::mutex mutex;
    std::vector<std::weak_ptr<Stream>> open;
    bool stopped = false;

    void fan_out(const std::string& label, const std::string& message) {
        std::lock_guard lock(mutex);
        for (auto it = open.begin(); it != open.end();) {
            auto stream = it->lock();
            if (!stream) {
                it = open.erase(it);
                continue;
            }
            if (stream->label == label) {
                std::lock_guard stream_lock(stream->mutex);
                stream->pending.push_back(message);
                stream->wake.notify_all();
            }
            ++it;
        }
    }

    // Registers `stream`, first closing the oldest open ones beyond the cap;
    // false once the host has stopped.
    bool admit(const std::shared_ptr<Stream>& stream) {
        std::lock_guard lock(mutex);
        if (stopped) return false;
        std::erase_if(open, [](const std::weak_ptr<Stream>& weak) { return weak.expired(); });
        std::vector<std::shared_ptr<Stream>> live;
        for (const auto& weak : open) {
            auto other = weak.lock();
            if (!other) continue;
            std::lock_guard stream_lock(other->mutex);
            if (!other->closed) live.push_back(std::move(other));
        }
        // `open` is in arrival order: the front is the oldest.
        for (std::size_t i = 0; i + kMaxStreams <= live.size(); ++i) {
            std::lock_guard stream_lock(live[i]->mutex);
            live[i]->closed = true;
            live[i]->wake.notify_all();
        }
        open.push_back(stream);
        return true;
    }

    bool listening(std::string_view label) {
        std::lock_guard lock(mutex);
        for (const auto& weak : open) {
            auto stream = weak.lock();
            if (!stream || stream->label != label) continue;
            std::lock_guard stream_lock(stream->mutex);
            if (!stream->gone()) return true;
        }
        return false;
    }
};

// The page's calls waiting for their answers; shared with the replies,
// which may come after the host is gone.
struct Calls {
    std::mutex mutex;
    std::condition_variable answered;  // also woken when the hold ends
    bool held = false;                 // calls wait until the set-up is done
    bool stopping = false;
};

// One call's answer, once given (under the calls' mutex).
struct Answer {
    std::optional<std::string> json;
};

// Control characters escaped, invalid UTF-8 replaced: the stream stays JSON
// whatever the event name holds.
std::string json_string(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send_desk_answer(httplib::Response& res, const DeskAnswer& answer) {
    res.status = answer.status;
    if (!answer.body.empty()) res.set_content(answer.body, "application/json");
}

}  // namespace

bool token_matches(std::string_view presented, std::string_view expected) noexcept {
    return !expected.empty() && quorvane_support::equal_in_constant_time(presented, expected);
}

struct TestHost::Impl {
    HeadlessPlatform& platform;
    HostServer server;
    std::string token;
    int port = 0;
    std::thread listener;
    std::shared_ptr<Streams> streams = std::make_shared<Streams>();
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::chrono::milliseconds keepalive = kKeepalive;

    explicit Impl(HeadlessPlatform& p) : platform(p) {}

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    bool query_token_good(const httplib::Request& req) const {
        return req.has_param("token") && token_matches(req.get_param_value("token"), token);
    }

    bool authorized(const httplib::Request& req) const {
        if (query_token_good(req)) return true;
        const std::string auth = req.get_header_value("Authorization");
        if (auth.starts_with("Bearer ") && token_matches(std::string_view(auth).substr(7), token)) return true;
        return token_matches(cookie_value(req.get_header_value("Cookie"), "quorvane_token"), token);
    }

    // The routes in the order they are tried: each method's list is read
    // first to last, so the catch-alls come last.
    void routes() {
        refuse_before_routing();
        call_routes();
        event_route();
        desk_routes();
        catch_all_routes();
    }

    // Every request passes these checks on its headers before any route.
    void refuse_before_routing() {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            // Only this listener's own name and origin: a page of another
            // site (DNS rebinding, a cross-origin form) is refused.
            if (req.get_header_value("Host") != host() ||
                (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host())) {
                res.status = 403;
                res.set_content("forbidden", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!authorized(req)) {
                res.status = 401;
                res.set_content("unauthorized", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            // Runs on the headers alone: a body is read only after this.
            if (auto length = content_length(req); length && *length > kMaxBody) {
                res.status = 413;
                res.set_content("the body is larger than 64 MiB", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            // Bodies are read only by the POST routes, each through the
            // capped reader: the library reads a chunked body, or one
            // without a length, of the other methods that take one whole.
            if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
                res.status = 405;
                res.set_content("only GET and POST are served", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            // What reaches the program's state waits for its set-up; the
            // page's files and the window's metadata never do.
            if (req.path.starts_with("/__") && req.path != "/__meta" && !wait_for_calls()) {
                res.status = 503;
                res.set_content("the program is stopping", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

    }

    // The window's metadata and the page's command calls.
    void call_routes() {
        server.Get("/__meta", [](const httplib::Request& req, httplib::Response& res) {
            const std::string label = req.has_param("label") ? req.get_param_value("label") : "main";
            res.set_content(window_metadata(label), "application/json");
        });

        server.Post(R"(/__invoke/([^/]+))", capped([this](const httplib::Request& req, const std::string& body,
                                                           httplib::Response& res) {
            auto answer = std::make_shared<Answer>();
            PageCall call;
            call.command = req.matches[1];
            call.args_json = body.empty() ? "{}" : body;
            call.window = req.has_header("X-Quorvane-Window") ? req.get_header_value("X-Quorvane-Window") : "main";
            call.reply = [answer, calls = calls](bool ok, std::string json) {
                std::lock_guard lock(calls->mutex);
                if (answer->json) return;
                answer->json = answer_object(ok, json);
                calls->answered.notify_all();
            };
            platform.call_from_page(std::move(call));
            std::unique_lock lock(calls->mutex);
            // A stopping host gives up on its waiting calls at once: their
            // pages are being cut, and an exit never waits out the limit.
            if (!calls->answered.wait_for(lock, kCallLimit, [&] { return answer->json || calls->stopping; }) ||
                !answer->json) {
                res.status = 504;
                res.set_content("the command did not answer", "text/plain");
                return;
            }
            res.set_content(std::move(*answer->json), "application/json");
        }));

    }

    // The event stream of one window.
    void event_route() {
        server.Get("/__events", [this](const httplib::Request& req, httplib::Response& res) {
            auto stream = std::make_shared<Stream>();
            stream->label = req.has_param("label") ? req.get_param_value("label") : "main";
            stream->socket = serving_socket;
            if (!streams->admit(stream)) {
                res.status = 503;
                return;
            }
            res.set_header("Cache-Control", "no-store");
            res.set_chunked_content_provider(
                "text/event-stream",
                [stream, every = keepalive](std::size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(stream->mutex);
                    stream->wake.wait_for(lock, every, [&] { return stream->closed || !stream->pending.empty(); });
                    if (stream->closed) return false;
                    if (stream->pending.empty()) {
                        static constexpr char keepalive[] = ": keepalive\n\n";
                        return sink.write(keepalive, sizeof keepalive - 1);
                    }
                    while (!stream->pending.empty()) {
                        const std::string frame = "data: " + stream->pending.front() + "\n\n";
                        stream->pending.pop_front();
                        if (!sink.write(frame.data(), frame.size())) return false;
                    }
                    return true;
                },
                [stream](bool) {
                    std::lock_guard lock(stream->mutex);
                    stream->closed = true;
                });
        });

    }

    // Scripted desktop input, behind the same checks as every route.
    void desk_routes() {
        server.Post(R"(/__desk/tray/([^/]+))",
                    capped([this](const httplib::Request& req, const std::string&, httplib::Response& res) {
                        send_desk_answer(res, desk_tray_item(platform, req.matches[1]));
                    }));
        server.Post("/__desk/tray-activate",
                    capped([this](const httplib::Request&, const std::string&, httplib::Response& res) {
                        send_desk_answer(res, desk_tray_activate(platform));
                    }));
        server.Post("/__desk/hotkey",
                    capped([this](const httplib::Request&, const std::string& body, httplib::Response& res) {
                        send_desk_answer(res, desk_hotkey(platform, body));
                    }));
        server.Post("/__desk/single-key",
                    capped([this](const httplib::Request&, const std::string& body, httplib::Response& res) {
                        send_desk_answer(res, desk_single_key(platform, body));
                    }));
        server.Post("/__desk/desk",
                    capped([this](const httplib::Request&, const std::string& body, httplib::Response& res) {
                        send_desk_answer(res, desk_desk(platform, body));
                    }));
        server.Post("/__desk/owner-check",
                    capped([this](const httplib::Request&, const std::string& body, httplib::Response& res) {
                        send_desk_answer(res, desk_owner_check(platform, body));
                    }));
        server.Get("/__desk/state", [this](const httplib::Request&, httplib::Response& res) {
            send_desk_answer(res, desk_state(platform));
        });

    }

    // Any other POST is refused unread; any other GET is a file of the page.
    void catch_all_routes() {
        server.Post(".*", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
            res.status = 404;
            res.set_content("not found", "text/plain");
        });
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            const assets::Response page = assets::serve(req.path);
            res.status = page.status;
            if (page.status != 200) {
                res.set_content("not found", "text/plain");
                return;
            }
            if (page.is_html) {
                res.set_header("Content-Security-Policy", app_context::content_security_policy());
                if (query_token_good(req))
                    res.set_header("Set-Cookie", "quorvane_token=" + token + "; HttpOnly; SameSite=Strict; Path=/");
            }
            res.set_content(std::string(page.body), std::string(page.content_type));
        });
    }

    // Until calls are served; false when the host stops first.
    bool wait_for_calls() {
        std::unique_lock lock(calls->mutex);
        calls->answered.wait(lock, [&] { return !calls->held || calls->stopping; });
        return !calls->stopping;
    }

    void stop_waiting_calls() {
        std::lock_guard lock(calls->mutex);
        calls->stopping = true;
        calls->answered.notify_all();
    }

    void close_streams() {
        std::lock_guard lock(streams->mutex);
        streams->stopped = true;
        for (auto& weak : streams->open) {
            if (auto stream = weak.lock()) {
                std::lock_guard stream_lock(stream->mutex);
                stream->closed = true;
                stream->wake.notify_all();
            }
        }
        streams->open.clear();
    }
};

namespace {

quorvane_support::Result<std::unique_ptr<TestHost::Impl>, std::string> listen_on(
    HeadlessPlatform& platform, int port, std::chrono::milliseconds keepalive, bool held) {
    auto impl = std::make_unique<TestHost::Impl>(platform);
    impl->keepalive = keepalive;
    impl->calls->held = held;
    impl->token = random_token();
    if (impl->token.empty()) return quorvane_support::fail(std::string("no random source for the token"));
    impl->routes();
    impl->server.set_payload_max_length(kMaxBody);
    impl->port = impl->server.open(port);
    if (impl->port <= 0) return quorvane_support::fail(std::string("cannot listen on 127.0.0.1"));
    platform.listen([streams = impl->streams](const std::string& label, const std::string& event,
                                              const std::string& payload) {
        streams->fan_out(label, "{\"event\":" + json_string(event) + ",\"payload\":" + payload + "}");
    });
    platform.set_page_presence([streams = impl->streams](std::string_view label) { return streams->listening(label); });
    TestHost::Impl* raw = impl.get();
    impl->listener =
        panics::spawn_named("quorvane-test-host", [raw] { raw->server.accept_all(); });
    return impl;
}

}  // namespace

quorvane_support::Result<std::unique_ptr<TestHost>, std::string> TestHost::start(
    HeadlessPlatform& platform, int port, std::chrono::milliseconds keepalive) {
    auto impl = listen_on(platform, port, keepalive, false);
    if (!impl) return quorvane_support::fail(std::move(impl).error());
    // A seam that bends the product for tests says so once, in the log.
    diag::info("shell", "test_seam_on", {{"seam", diag::Value::word("desktop_input")}});
    return std::unique_ptr<TestHost>(new TestHost(std::move(impl).value()));
}

quorvane_support::Result<std::unique_ptr<TestHost>, std::string> TestHost::start_held(HeadlessPlatform& platform) {
    auto impl = listen_on(platform, 0, kKeepalive, true);
    if (!impl) return quorvane_support::fail(std::move(impl).error());
    return std::unique_ptr<TestHost>(new TestHost(std::move(impl).value()));
}

void TestHost::serve_calls() {
    std::lock_guard lock(impl_->calls->mutex);
    if (!impl_->calls->held) return;
    // Written before any held call is answered.
    diag::info("shell", "test_seam_on", {{"seam", diag::Value::word("desktop_input")}});
    impl_->calls->held = false;
    impl_->calls->answered.notify_all();
}

TestHost::TestHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestHost::~TestHost() { stop(); }

int TestHost::port() const noexcept { return impl_->port; }
const std::string& TestHost::token() const noexcept { return impl_->token; }

std::string TestHost::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

void TestHost::stop() {
    if (!impl_ || !impl_->listener.joinable()) return;
    impl_->close_streams();
    impl_->stop_waiting_calls();
    impl_->server.halt();
    impl_->listener.join();
    impl_->server.finish();
}

}  // namespace quorvane::shell::headless
