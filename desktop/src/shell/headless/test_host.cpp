#include "shell/headless/test_host.hpp"

#include <openssl/rand.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <future>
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

constexpr auto kKeepalive = std::chrono::seconds(15);
constexpr auto kCallLimit = std::chrono::seconds(120);
// Larger bodies are refused from their headers, before anything is read.
constexpr std::uint64_t kMaxBody = 64ull << 20;
// A client that sends nothing (headers included) or takes nothing for this
// long loses its connection.
constexpr int kSocketTimeoutSeconds = 5;
// Connections served at once; later ones wait for a thread.
constexpr std::size_t kMaxConnectionThreads = 512;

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
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> pending;
    bool closed = false;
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

    bool listening(std::string_view label) {
        std::lock_guard lock(mutex);
        for (const auto& weak : open) {
            auto stream = weak.lock();
            if (!stream || stream->label != label) continue;
            std::lock_guard stream_lock(stream->mutex);
            if (!stream->closed) return true;
        }
        return false;
    }
};

// Control characters escaped, invalid UTF-8 replaced: the stream stays JSON
// whatever the event name holds.
std::string json_string(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool token_matches(std::string_view presented, std::string_view expected) noexcept {
    return !expected.empty() && quorvane_support::equal_in_constant_time(presented, expected);
}

struct TestHost::Impl {
    HeadlessPlatform& platform;
    httplib::Server server;
    std::string token;
    int port = 0;
    std::thread listener;
    std::shared_ptr<Streams> streams = std::make_shared<Streams>();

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

    void routes() {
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
            return httplib::Server::HandlerResponse::Unhandled;
        });

        server.Get("/__meta", [](const httplib::Request& req, httplib::Response& res) {
            const std::string label = req.has_param("label") ? req.get_param_value("label") : "main";
            res.set_content(window_metadata(label), "application/json");
        });

        server.Post(R"(/__invoke/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            auto answered = std::make_shared<std::promise<std::string>>();
            auto future = answered->get_future();
            PageCall call;
            call.command = req.matches[1];
            call.args_json = req.body.empty() ? "{}" : req.body;
            call.window = req.has_header("X-Quorvane-Window") ? req.get_header_value("X-Quorvane-Window") : "main";
            auto once = std::make_shared<std::once_flag>();
            call.reply = [answered, once](bool ok, std::string json) {
                std::call_once(*once, [&] { answered->set_value(answer_object(ok, json)); });
            };
            platform.call_from_page(std::move(call));
            if (future.wait_for(kCallLimit) != std::future_status::ready) {
                res.status = 504;
                res.set_content("the command did not answer", "text/plain");
                return;
            }
            res.set_content(future.get(), "application/json");
        });

        server.Get("/__events", [this](const httplib::Request& req, httplib::Response& res) {
            auto stream = std::make_shared<Stream>();
            stream->label = req.has_param("label") ? req.get_param_value("label") : "main";
            {
                std::lock_guard lock(streams->mutex);
                if (streams->stopped) {
                    res.status = 503;
                    return;
                }
                streams->open.push_back(stream);
            }
            res.set_header("Cache-Control", "no-store");
            res.set_chunked_content_provider(
                "text/event-stream",
                [stream](std::size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(stream->mutex);
                    stream->wake.wait_for(lock, kKeepalive, [&] { return stream->closed || !stream->pending.empty(); });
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

        // Scripted desktop input, behind the same checks as every route.
        const auto send = [](httplib::Response& res, const DeskAnswer& answer) {
            res.status = answer.status;
            if (!answer.body.empty()) res.set_content(answer.body, "application/json");
        };
        server.Post(R"(/__desk/tray/([^/]+))", [this, send](const httplib::Request& req, httplib::Response& res) {
            send(res, desk_tray_item(platform, req.matches[1]));
        });
        server.Post("/__desk/tray-activate", [this, send](const httplib::Request&, httplib::Response& res) {
            send(res, desk_tray_activate(platform));
        });
        server.Post("/__desk/hotkey", [this, send](const httplib::Request& req, httplib::Response& res) {
            send(res, desk_hotkey(platform, req.body));
        });
        server.Post("/__desk/single-key", [this, send](const httplib::Request& req, httplib::Response& res) {
            send(res, desk_single_key(platform, req.body));
        });
        server.Post("/__desk/desk", [this, send](const httplib::Request& req, httplib::Response& res) {
            send(res, desk_desk(platform, req.body));
        });
        server.Get("/__desk/state", [this, send](const httplib::Request&, httplib::Response& res) {
            send(res, desk_state(platform));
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

quorvane_support::Result<std::unique_ptr<TestHost>, std::string> TestHost::start(HeadlessPlatform& platform,
                                                                                 int port) {
    auto impl = std::make_unique<Impl>(platform);
    impl->token = random_token();
    if (impl->token.empty()) return quorvane_support::fail(std::string("no random source for the token"));
    impl->routes();
    impl->server.new_task_queue = [] { return new ConnectionThreads(); };
    impl->server.set_read_timeout(kSocketTimeoutSeconds, 0);
    impl->server.set_write_timeout(kSocketTimeoutSeconds, 0);
    impl->server.set_keep_alive_timeout(kSocketTimeoutSeconds);
    // Chunked bodies carry no length to refuse up front; the reader stops
    // them at the same size.
    impl->server.set_payload_max_length(kMaxBody);
    // One request per connection: a refused request's unread body is never
    // taken for the next request, and no idle connection is kept.
    impl->server.set_keep_alive_max_count(1);
    // The library's default shares the port (SO_REUSEPORT) with any other
    // process of this user that asks; this listener keeps it to itself.
    int listening = -1;
    impl->server.set_socket_options([&listening](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    impl->port = port == 0 ? impl->server.bind_to_any_port("127.0.0.1") : (impl->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (impl->port <= 0) return quorvane_support::fail(std::string("cannot listen on 127.0.0.1"));
    // The library listens with a backlog of 5: a page opening many streams
    // at once would have connections dropped and retried a second later.
    if (listening >= 0) ::listen(listening, SOMAXCONN);
    platform.listen([streams = impl->streams](const std::string& label, const std::string& event,
                                              const std::string& payload) {
        streams->fan_out(label, "{\"event\":" + json_string(event) + ",\"payload\":" + payload + "}");
    });
    platform.set_page_presence([streams = impl->streams](std::string_view label) { return streams->listening(label); });
    Impl* raw = impl.get();
    impl->listener =
        panics::spawn_named("quorvane-test-host", [raw] { raw->server.listen_after_bind(); });
    // A seam that bends the product for tests says so once, in the log.
    diag::info("shell", "test_seam_on", {{"seam", diag::Value::word("desktop_input")}});
    return std::unique_ptr<TestHost>(new TestHost(std::move(impl)));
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
    impl_->server.stop();
    impl_->listener.join();
}

}  // namespace quorvane::shell::headless
