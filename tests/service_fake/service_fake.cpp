/*
 * Puts one HTTP server on loopback and lets each route group attach its handlers to it, with a
 * single request log behind them all. The groups get a callback into `keep`, while "/telemetry" is
 * served here: its request is copied, `answer` takes a scripted reply or the default, then `keep`
 * logs it. `mutex_` guards the log, the scripts and the body switch, because handlers run on the
 * server's threads while a test reads. Construction attaches everything before listening;
 * destruction releases waiting handlers before stopping the server.
 */
#include "service_fake.hpp"

#include <httplib.h>

#include <ctime>

#include "ask_routes.hpp"
#include "auth_routes.hpp"
#include "google_token_route.hpp"
#include "loopback_server.hpp"
#include "relay_live_routes.hpp"
#include "relay_routes.hpp"
#include "stt_routes.hpp"
#include "update_routes.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace quorvane::testing {

namespace {

// The usage counters' default: every day of the request accepted.
ScriptedAnswer telemetry_default(const RecordedRequest& request) {
    // With exceptions off, a malformed body parses to a discarded value, which is no object, so
    // the answer is still 200 with an empty list. Days [{"day":"a"},{"x":1},5] yield accepted
    // ["a"].
    auto doc = nlohmann::json::parse(request.body, nullptr, false);
    nlohmann::json accepted = nlohmann::json::array();
    if (doc.is_object() && doc.contains("days") && doc["days"].is_array()) {
        for (const auto& day : doc["days"]) {
            if (day.is_object() && day.contains("day")) accepted.push_back(day["day"]);
        }
    }
    return {200, nlohmann::json{{"accepted", accepted}}.dump()};
}

nlohmann::json as_json(const RecordedRequest& r) {
    // An array of [name, value] pairs, since an object would lose repeated header names.
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [k, v] : r.headers) headers.push_back({k, v});
    return {{"method", r.method}, {"path", r.path}, {"body", r.body}, {"headers", headers}};
}

// Now as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), as every answer of
// a real service carries it.
std::string http_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The format fills 29 characters plus the terminator. `gmtime_r` writes to the local `utc`, so
    // concurrent handlers share no buffer.
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, n);
}

}  // namespace

std::string RecordedRequest::header(const std::string& lower_name) const {
    // The comparison is exact, so the caller must pass a lower-case name. The first of repeated
    // headers wins, and an absent header reads the same as an empty one.
    for (const auto& [k, v] : headers) {
        if (k == lower_name) return v;
    }
    return {};
}

nlohmann::json RecordedRequest::json() const {
    // A body that is not JSON gives a discarded value instead of throwing; test it with
    // `is_discarded()`.
    return nlohmann::json::parse(body, nullptr, false);
}

ServiceFake::ServiceFake(int port, bool control_routes)
    : server_(std::make_unique<httplib::Server>()) {
    server_->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.has_header("Date")) res.set_header("Date", http_date_now());
    });
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded{req.method, req.path, req.body, {}, req.target};
        for (const auto& [k, v] : req.headers) recorded.headers.emplace_back(lower_ascii(k), v);
        const ScriptedAnswer reply = answer(recorded);
        // Logged before the handler returns, so a client holding its answer can already find the
        // request in `requests`. It comes after `answer` because the record is moved away.
        keep(std::move(recorded));
        res.status = reply.status;
        res.set_content(reply.body, "application/json");
    };
    if (control_routes) {
        downloads_->attach_control(*server_);
        server_->Get("/__fake/requests", [this](const httplib::Request&, httplib::Response& res) {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& r : all_requests()) out.push_back(as_json(r));
            res.set_content(out.dump(), "application/json");
        });
        server_->Post(
            "/__fake/script", [this](const httplib::Request& req, httplib::Response& res) {
                auto doc = nlohmann::json::parse(req.body, nullptr, false);
                // The object test must precede `value`, which throws on any other kind. A missing
                // status reads as 0 and is refused like an explicit 0.
                if (!req.has_param("route") || !doc.is_object() || !doc.value("status", 0)) {
                    res.status = 400;
                    return;
                }
                script(req.get_param_value("route"),
                       {doc["status"].get<int>(), doc.value("body", std::string())});
                res.status = 204;
            });
    }
    server_->Post("/telemetry", serve);
    downloads_->attach(*server_);
    // Built before the live and relay routes, which both take a reference to it.
    auth_ = std::make_unique<AuthRoutes>(
        *server_,
        [this](RecordedRequest r) { keep(std::move(r)); },
        control_routes);
    ask_ = std::make_unique<AskRoutes>(
        *server_,
        [this](RecordedRequest r) { keep(std::move(r)); },
        control_routes);
    google_ = std::make_unique<GoogleTokenRoute>(*server_, [this](RecordedRequest r) { keep(std::move(r)); });
    stt_ = std::make_unique<SttRoutes>(*server_, [this](RecordedRequest r) { keep(std::move(r)); });
    updates_ = std::make_unique<UpdateRoutes>(
        *server_,
        [this](RecordedRequest r) { keep(std::move(r)); },
        control_routes);
    live_ = std::make_unique<RelayLiveRoutes>(
        *server_, *auth_,
        [this](RecordedRequest r) { keep(std::move(r)); },
        control_routes);
    relay_ = std::make_unique<RelayRoutes>(
        *server_, *auth_,
        [this](RecordedRequest r) { keep(std::move(r)); },
        control_routes);
    // Every accepted push rings the account's other devices' live streams.
    relay_->set_on_push([live = live_.get()](const std::string& account_id, const std::string& device_id) {
        // The captured pointer is raw; `live_` is declared before `relay_` and so is destroyed
        // after it.
        live->changed(account_id, device_id);
    });
    // Comes last, so no request can arrive before its route and the push callback are in place.
    port_ = listen_on_loopback(*server_, port, thread_);
}

ServiceFake::~ServiceFake() {
    // A handler still waiting would keep its server thread busy and the join below would block, so
    // every group that can wait is let go first.
    downloads_->stop();
    auth_->release();
    ask_->release();
    stt_->release();
    updates_->release();
    live_->release();
    relay_->release();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string ServiceFake::base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void ServiceFake::script(const std::string& route, ScriptedAnswer reply) {
    std::lock_guard lock(mutex_);
    // Replies are used once, in order: after scripting 500 and 503, the third request gets the
    // default.
    scripted_[route].push_back(std::move(reply));
}

std::vector<RecordedRequest> ServiceFake::requests(const std::string& route) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_) {
        if (r.path == route) out.push_back(r);
    }
    return out;
}

std::vector<RecordedRequest> ServiceFake::all_requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ServiceFake::forget_request_bodies() {
    std::lock_guard lock(mutex_);
    keep_bodies_ = false;
}

void ServiceFake::keep(RecordedRequest request) {
    std::lock_guard lock(mutex_);
    // Swapping with a temporary frees the buffer, where `clear` could leave its capacity held in
    // the log.
    if (!keep_bodies_) std::string().swap(request.body);
    requests_.push_back(std::move(request));
}

void ServiceFake::wait() {
    // Once this has joined, the thread is no longer joinable and the destructor skips its own
    // join.
    if (thread_.joinable()) thread_.join();
}

ScriptedAnswer ServiceFake::answer(const RecordedRequest& request) {
    {
        // The lock covers only the queue, so the default answer is worked out without holding up
        // other requests.
        std::lock_guard lock(mutex_);
        auto& queue = scripted_[request.path];
        if (!queue.empty()) {
            ScriptedAnswer next = std::move(queue.front());
            queue.pop_front();
            return next;
        }
    }
    if (request.path == "/telemetry") return telemetry_default(request);
    return {404, "{}"};
}

}  // namespace quorvane::testing
