/*
 * Serves the live change stream and, when asked, the control routes that drive it. serve() records
 * a request, then gives it the oldest scripted answer if one is queued, or else checks headers,
 * device, bearer and device proof before it registers a Stream. The stream's content provider
 * sleeps on cv_ until changed() queues text, the heartbeat falls due, or hang_up() or release()
 * ends it. mutex_ guards the streams, scripts and counters, and is let go around a stream's later
 * writes so that a slow client does not hold up the others.
 */
#include "relay_live_routes.hpp"

#include <httplib.h>

#include "auth_routes.hpp"
#include "device_proof.hpp"
#include "lower.hpp"

namespace quorvane::testing {

namespace {

constexpr const char* kLiveStreamType = "text/event-stream";
// A line that starts with a colon is a comment in an event stream, and the blank line closes the
// block, so this and the heartbeat reach the client as bytes but raise no event.
constexpr std::string_view kLiveConnected = ": connected\n\n";
constexpr std::string_view kLiveChanged = "event: changed\n\n";
constexpr std::string_view kLiveHeartbeat = ": heartbeat\n\n";

bool live_client_headers(const RecordedRequest& r) {
    return r.header("user-agent").starts_with("QuorvaneDesktop/") && r.header("x-quorvane-client") == "desktop" &&
           !r.header("x-quorvane-platform").empty() && r.header("accept") == kLiveStreamType;
}

std::string live_bearer_of(const RecordedRequest& r) {
    const std::string value = r.header("authorization");
    return value.starts_with("Bearer ") ? value.substr(7) : std::string();
}

void live_refuse(httplib::Response& res, int status, const std::string& error) {
    res.status = status;
    res.set_content(nlohmann::json{{"error", error}}.dump(), "application/json");
}

// Fields left out of the control document take the values given here, so an empty object scripts a
// 200 of the stream type that ends at once. Header members that are not strings are skipped.
LiveAnswer live_answer_of_control(const nlohmann::json& doc) {
    LiveAnswer a;
    a.status = doc.value("status", 200);
    a.content_type = doc.value("contentType", std::string(kLiveStreamType));
    a.body = doc.value("body", std::string());
    a.hold = doc.value("hold", false);
    if (auto h = doc.find("headers"); h != doc.end() && h->is_object()) {
        for (const auto& [k, v] : h->items())
            if (v.is_string()) a.headers.emplace_back(k, v.get<std::string>());
    }
    return a;
}

}  // namespace

RelayLiveRoutes::RelayLiveRoutes(httplib::Server& server, AuthRoutes& auth, Recorder record, bool control_routes)
    : auth_(auth), record_(std::move(record)) {
    server.Get("/v1/sync/live", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    if (!control_routes) return;
    // {"account": A, "by": D}: A's other devices hear a change.
    server.Post("/__fake/live/changed", [this](const httplib::Request& req, httplib::Response& res) {
        const auto doc = nlohmann::json::parse(req.body, nullptr, false);
        if (!doc.is_object() || !doc.contains("account")) {
            res.status = 400;
            return;
        }
        changed(doc.value("account", std::string()), doc.value("by", std::string()));
        res.status = 204;
    });
    // {"ms": N}: the heartbeat's period.
    server.Post("/__fake/live/heartbeat", [this](const httplib::Request& req, httplib::Response& res) {
        // Parsing without exceptions gives a discarded value for bad JSON, which fails is_object()
        // and so ends in the 400. A period of -5 or 2.5 is refused too, since neither is an
        // unsigned integer.
        const auto doc = nlohmann::json::parse(req.body, nullptr, false);
        if (!doc.is_object() || !doc.contains("ms") || !doc["ms"].is_number_unsigned()) {
            res.status = 400;
            return;
        }
        heartbeat_every(std::chrono::milliseconds(doc["ms"].get<std::uint64_t>()));
        res.status = 204;
    });
    // {"status", "contentType", "body", "headers": {...}, "hold"}: the next open's answer.
    server.Post("/__fake/live/script", [this](const httplib::Request& req, httplib::Response& res) {
        const auto doc = nlohmann::json::parse(req.body, nullptr, false);
        if (!doc.is_object()) {
            res.status = 400;
            return;
        }
        script(live_answer_of_control(doc));
        res.status = 204;
    });
    server.Post("/__fake/live/hang-up", [this](const httplib::Request&, httplib::Response& res) {
        hang_up();
        res.status = 204;
    });
}

RelayLiveRoutes::~RelayLiveRoutes() { release(); }

void RelayLiveRoutes::changed(const std::string& account_id, const std::string& by_device_id) {
    {
        std::lock_guard lock(mutex_);
        // The pushing device's own streams are passed over. With an empty by_device_id no stream
        // is passed over, since serve() refuses an empty device, so the whole account hears the
        // change.
        for (const auto& stream : streams_) {
            if (stream->account != account_id || stream->device == by_device_id) continue;
            stream->out.emplace_back(kLiveChanged);
            ++rings_[{stream->account, stream->device}];
        }
    }
    cv_.notify_all();
}

void RelayLiveRoutes::heartbeat_every(std::chrono::milliseconds every) {
    {
        std::lock_guard lock(mutex_);
        // A period of zero would make the wait in serve_stream() due at once each time, so 1 ms is
        // the least.
        heartbeat_ = std::max(every, std::chrono::milliseconds(1));
    }
    cv_.notify_all();
}

void RelayLiveRoutes::script(LiveAnswer answer) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(answer));
}

std::size_t RelayLiveRoutes::open_streams() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

std::size_t RelayLiveRoutes::streams_opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::uint64_t RelayLiveRoutes::rings_sent(const std::string& account_id, const std::string& device_id) const {
    std::lock_guard lock(mutex_);
    const auto found = rings_.find({account_id, device_id});
    return found == rings_.end() ? 0 : found->second;
}

void RelayLiveRoutes::hang_up() {
    {
        std::lock_guard lock(mutex_);
        // A count rather than a flag: a stream remembers the value it started with, so this ends
        // those already open while one opened afterwards runs on.
        ++hang_ups_;
    }
    cv_.notify_all();
}

void RelayLiveRoutes::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    cv_.notify_all();
}

// Reads shared state, so the caller holds mutex_.
bool RelayLiveRoutes::ended(const Stream& stream) const { return released_ || stream.hang_ups_seen != hang_ups_; }

void RelayLiveRoutes::serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded{req.method, req.path, req.body, {}, req.target};
    for (const auto& [k, v] : req.headers) recorded.headers.emplace_back(lower(k), v);
    record_(recorded);
    {
        std::unique_lock lock(mutex_);
        if (!scripted_.empty()) {
            LiveAnswer next = std::move(scripted_.front());
            scripted_.pop_front();
            // serve_scripted() may take mutex_ itself, and a std::mutex cannot be locked twice by
            // one thread.
            lock.unlock();
            serve_scripted(std::move(next), res);
            return;
        }
    }
    if (!live_client_headers(recorded)) return live_refuse(res, 400, "missing client headers");
    const std::string device = req.has_param("device") ? req.get_param_value("device") : std::string();
    if (device.empty()) return live_refuse(res, 400, "missing device");
    const std::string token = live_bearer_of(recorded);
    const auto holder = auth_.owner_of(token);
    if (!holder) return live_refuse(res, 401, "invalid token");
    // The relay's proof signs the token in place of a body.
    const std::string problem =
        proof_problem(holder->device_key, recorded.header("x-quorvane-device-proof"), "GET", req.path, token);
    if (!problem.empty()) return live_refuse(res, 401, problem);

    auto stream = std::make_shared<Stream>(Stream{holder->user_id, device, {}, 0});
    {
        std::lock_guard lock(mutex_);
        // Read under the same lock that adds the stream, so a hang-up comes either before the
        // stream, which then lives on, or after it, which ends it.
        stream->hang_ups_seen = hang_ups_;
        streams_.insert(stream);
        ++opened_;
    }
    serve_stream(std::move(stream), res);
}

void RelayLiveRoutes::serve_stream(std::shared_ptr<Stream> stream, httplib::Response& res) {
    res.status = 200;
    res.set_header("cache-control", "no-store");
    // The provider runs after serve() has returned, so it shares ownership of the stream. It stays
    // in its loop for the life of the connection instead of returning between writes.
    res.set_chunked_content_provider(
        kLiveStreamType,
        [this, stream](std::size_t, httplib::DataSink& sink) {
            if (!sink.write(kLiveConnected.data(), kLiveConnected.size())) return false;
            using Clock = std::chrono::steady_clock;
            Clock::time_point last_write = Clock::now();
            std::unique_lock lock(mutex_);
            for (;;) {
                cv_.wait_until(lock, last_write + heartbeat_,
                               [&] { return ended(*stream) || !stream->out.empty() || Clock::now() >= last_write + heartbeat_; });
                if (ended(*stream)) break;
                std::string text;
                // Everything queued goes out in one write: two changes since the last one become
                // two event blocks in one text. Nothing queued means the wait ended on the
                // heartbeat's deadline.
                while (!stream->out.empty()) {
                    text += stream->out.front();
                    stream->out.pop_front();
                }
                if (text.empty()) text = kLiveHeartbeat;
                lock.unlock();
                const bool sent = sink.write(text.data(), text.size());
                lock.lock();
                if (!sent) return false;  // the client went away
                last_write = Clock::now();
            }
            lock.unlock();
            sink.done();
            return true;
        },
        [this, stream](bool) {
            std::lock_guard lock(mutex_);
            // Runs when httplib drops the response, whether the stream was ended here or the
            // client left, so open_streams() falls in both cases.
            streams_.erase(stream);
        });
}

void RelayLiveRoutes::serve_scripted(LiveAnswer answer, httplib::Response& res) {
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k.c_str(), v);
    if (!answer.hold) {
        if (!answer.body.empty() || !answer.content_type.empty()) res.set_content(answer.body, answer.content_type.c_str());
        return;
    }
    auto shared = std::make_shared<LiveAnswer>(std::move(answer));
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(mutex_);
        // hang_up() calls made before this point do not end the answer; the held wait looks for a
        // count other than this one.
        seen = hang_ups_;
    }
    res.set_chunked_content_provider(shared->content_type, [this, shared, seen](std::size_t, httplib::DataSink& sink) {
        if (!shared->body.empty() && !sink.write(shared->body.data(), shared->body.size())) return false;
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return released_ || hang_ups_ != seen; });
        lock.unlock();
        sink.done();
        return true;
    });
}

}  // namespace quorvane::testing
