/*
 * Serves two POST routes that answer like a language-model provider, from a queue of prepared
 * replies. A handler records the request, takes the next reply and then sends it at once, after a
 * delay, byte by byte or not at all. Requests, queue and ending flag share one mutex, and a
 * condition variable lets the destructor wake sleeping handlers before it joins the server's
 * thread. With control routes on, the same queue and request list can be reached over HTTP.
 */
#include "provider_fake.hpp"

#include <httplib.h>

#include <algorithm>

#include "loopback_server.hpp"

namespace quorvane::testing {

namespace {

nlohmann::json as_json(const ProviderRequest& r) {
    nlohmann::json headers = nlohmann::json::array();
    // Headers become an array of [name, value] pairs, since an object would keep only one of two
    // headers with the same name.
    for (const auto& [k, v] : r.headers) headers.push_back({k, v});
    return {{"method", r.method}, {"path", r.path}, {"body", r.body}, {"headers", headers}};
}

}  // namespace

// The comparison is exact and recorded names are in lower case, so "Authorization" would find
// nothing. The first match wins.
std::string ProviderRequest::header(const std::string& lower_name) const {
    for (const auto& [k, v] : headers) {
        if (k == lower_name) return v;
    }
    return {};
}

bool ProviderRequest::has_header(const std::string& lower_name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first == lower_name; });
}

ProviderReply ProviderReply::chat(const std::string& content, const std::string& finish_reason) {
    // The doubled braces around the choice make "choices" an array holding one object, not the
    // object itself.
    const nlohmann::json body{{"id", "chatcmpl-1"},
                              {"object", "chat.completion"},
                              {"choices",
                               {{{"index", 0},
                                 {"message", {{"role", "assistant"}, {"content", content}}},
                                 {"finish_reason", finish_reason}}}}};
    return raw(body.dump());
}

ProviderReply ProviderReply::messages(nlohmann::json content, const std::string& stop_reason) {
    const nlohmann::json body{{"id", "msg_1"},
                              {"type", "message"},
                              {"role", "assistant"},
                              {"content", std::move(content)},
                              {"stop_reason", stop_reason}};
    return raw(body.dump());
}

// The error body is the same for any status, 200 included.
ProviderReply ProviderReply::status_only(int status) {
    ProviderReply reply;
    reply.status = status;
    reply.body = R"({"error":{"message":"scripted"}})";
    return reply;
}

ProviderReply ProviderReply::raw(std::string body) {
    ProviderReply reply;
    reply.body = std::move(body);
    return reply;
}

ProviderFake::ProviderFake(std::string prefix, int port, bool control_routes)
    : prefix_(std::move(prefix)), server_(std::make_unique<httplib::Server>()) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        ProviderRequest recorded{req.method, req.path, req.body, {}};
        for (const auto& [k, v] : req.headers) {
            // httplib adds these itself; they were not sent.
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
                continue;
            recorded.headers.emplace_back(lower_ascii(k), v);
        }
        {
            // The lock ends with this block because next() takes the same mutex, which is not
            // recursive. Recording comes first, so a test can see a request whose reply hangs.
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(recorded));
        }
        const ProviderReply reply = next();
        if (reply.hang) {
            std::unique_lock lock(mutex_);
            // The predicate also covers a fake that began ending before this wait started.
            ending_cv_.wait(lock, [this] { return ending_; });
            return;
        }
        // A pause cut short means the fake is ending, so the handler leaves without setting a
        // reply.
        if (reply.delay.count() > 0 && !pause(reply.delay)) return;
        res.status = reply.status;
        if (reply.drip.count() == 0) {
            res.set_content(reply.body, "application/json");
            return;
        }
        // The provider runs after this handler has returned, so it holds its own copy of the
        // reply. Each call waits one drip and writes the byte at `offset`: ten bytes at 20 ms take
        // about 200 ms. Returning false drops the connection.
        res.set_content_provider(
            reply.body.size(), "application/json",
            [this, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (!pause(reply.drip)) return false;
                sink.write(reply.body.data() + offset, 1);
                return true;
            });
    };
    server_->Post(prefix_ + "/chat/completions", serve);
    server_->Post(prefix_ + "/messages", serve);
    if (control_routes) {
        server_->Get("/__fake/requests", [this](const httplib::Request&, httplib::Response& res) {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& r : requests()) out.push_back(as_json(r));
            res.set_content(out.dump(), "application/json");
        });
        server_->Post(
            "/__fake/script", [this](const httplib::Request& req, httplib::Response& res) {
                // With exceptions turned off, malformed JSON gives a discarded value, which is not
                // an object and so ends in the 400 as well.
                const auto doc = nlohmann::json::parse(req.body, nullptr, false);
                if (!doc.is_object()) {
                    res.status = 400;
                    return;
                }
                ProviderReply reply;
                reply.status = doc.value("status", 200);
                const std::string piece = doc.value("body", std::string());
                // "ab" with a repeat of 3 becomes "ababab", which lets a short script ask for a
                // very large body. A repeat of 0 leaves it empty.
                for (std::size_t i = 0, n = doc.value("repeat", std::size_t{1}); i < n; ++i)
                    reply.body += piece;
                reply.delay = std::chrono::milliseconds(doc.value("delayMs", 0));
                reply.hang = doc.value("hang", false);
                reply.drip = std::chrono::milliseconds(doc.value("dripMs", 0));
                script(std::move(reply));
                res.status = 204;
            });
    }
    // Comes last so that the routes exist before the thread serves. On failure the port stays 0
    // and listening() is false.
    port_ = listen_on_loopback(*server_, port, thread_);
}

ProviderFake::~ProviderFake() {
    {
        // The flag is set under the mutex so that no handler can miss it between its test and its
        // sleep. It must precede the stop and join, which would otherwise wait for handlers that
        // are still hanging.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    ending_cv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string ProviderFake::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string ProviderFake::base() const {
    return origin() + prefix_;
}

void ProviderFake::script(ProviderReply reply) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(reply));
}

std::vector<ProviderRequest> ProviderFake::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ProviderFake::wait() {
    if (thread_.joinable()) thread_.join();
}

ProviderReply ProviderFake::next() {
    std::lock_guard lock(mutex_);
    // An empty queue is no error: both routes then answer with the chat form, the messages route
    // included.
    if (scripted_.empty()) return ProviderReply::chat("ok");
    ProviderReply reply = std::move(scripted_.front());
    scripted_.pop_front();
    return reply;
}

bool ProviderFake::pause(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, so the negation gives true when the whole span
    // passed.
    return !ending_cv_.wait_for(lock, span, [this] { return ending_; });
}

}  // namespace quorvane::testing
