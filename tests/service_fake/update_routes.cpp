/*
 * Serves the update manifest and the news from two scripted queues, each with a fallback for when
 * its queue is empty. One handler factory builds both routes: it records the request, takes the
 * next answer under the mutex and sends it, or for a silent answer waits on the condition variable
 * until release(). The control routes feed the same queues over HTTP and exist just when
 * control_routes is set.
 */
#include "update_routes.hpp"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "lower.hpp"

namespace quorvane::testing {

UpdateRoutes::UpdateRoutes(httplib::Server& server, std::function<void(RecordedRequest)> record,
                           bool control_routes)
    : record_(std::move(record)) {
    auto answer_with = [this](std::deque<FakeAnswer>& queue, FakeAnswer fallback) {
        // The queue is a member taken by reference, so the handler sees answers scripted after
        // registration; the fallback is copied into it.
        return [this, &queue, fallback](const httplib::Request& req, httplib::Response& res) {
            RecordedRequest recorded{req.method, req.path, req.body, {}, req.target};
            for (const auto& [k, v] : req.headers) recorded.headers.emplace_back(lower(k), v);
            // Recorded before any hold, so a silent request can be seen while it still waits.
            record_(std::move(recorded));
            const FakeAnswer reply = next(queue, fallback);
            if (reply.silent) {
                hold();
                res.status = 503;
                return;
            }
            res.status = reply.status;
            if (reply.status != 204) res.set_content(reply.body, "application/json");
        };
    };
    server.Get("/linux/latest.json", answer_with(manifests_, {204, "", false}));
    server.Get("/v1/news", answer_with(news_, {200, kNewsText, false}));
    if (!control_routes) return;
    auto control = [](std::function<void(FakeAnswer)> queue) {
        return [queue](const httplib::Request& req, httplib::Response& res) {
            // With exceptions off, malformed JSON gives a discarded value, which is_object()
            // refuses, so it ends in the 400.
            auto doc = nlohmann::json::parse(req.body, nullptr, false);
            // A missing status reads as 0 and is refused like an explicit 0.
            if (!doc.is_object() || !doc.value("status", 0)) {
                res.status = 400;
                return;
            }
            queue({doc["status"].get<int>(), doc.value("body", std::string()),
                   doc.value("silent", false)});
            res.status = 204;
        };
    };
    server.Post("/__fake/updates/manifest",
                control([this](FakeAnswer a) { script_manifest(std::move(a)); }));
    server.Post("/__fake/news", control([this](FakeAnswer a) { script_news(std::move(a)); }));
}

UpdateRoutes::~UpdateRoutes() {
    release();
}

void UpdateRoutes::script_manifest(FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    manifests_.push_back(std::move(answer));
}

void UpdateRoutes::script_news(FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    news_.push_back(std::move(answer));
}

void UpdateRoutes::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

// The lock covers the empty check and the pop together, so two requests at once cannot take the
// same answer.
FakeAnswer UpdateRoutes::next(std::deque<FakeAnswer>& queue, FakeAnswer fallback) {
    std::lock_guard lock(mutex_);
    if (queue.empty()) return fallback;
    FakeAnswer out = std::move(queue.front());
    queue.pop_front();
    return out;
}

void UpdateRoutes::hold() {
    std::unique_lock lock(mutex_);
    released_cv_.wait(lock, [this] { return released_; });
}

}  // namespace quorvane::testing
