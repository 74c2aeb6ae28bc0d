// The answering route of the service fake: POST "/v1/ask".
//
// Every request is checked as the service would: the desktop client's
// headers ("linux" platform, "accept: text/event-stream", a bearer) and a
// body of exactly {"messages":[{"content","role"}…],"mode","question_id",
// "stream":true} with a known mode and a 32-digit lower-case hex id, and,
// once a device key is trusted, a device proof that holds over that body. A
// request that fails a check is answered 400 {"error": what failed}. The
// bearer "stale" is answered 401; any other bearer is served.
//
// A queued reply answers the next served request. Without one, a
// deterministic responder speaks the reply protocol of the prompts: it
// stands in for the protocol, not for a model's quality. Each request's
// arrival, and the moment its reply was complete, are recorded, so that
// tests can see that calls never overlap.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_proof.hpp"
#include "service_fake.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorvane::testing {

using std::chrono::milliseconds;

struct AskReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // such as "retry-after"
    std::string body;  // sent whole when there are no events
    // Written in order, each after its delay, exactly as given ("data: …\n").
    std::vector<std::pair<milliseconds, std::string>> events;
    std::optional<std::size_t> reset_after;  // bytes of the events; then the connection closes
    std::optional<milliseconds> hang_before_headers;
    std::optional<milliseconds> hang_mid_body;  // after the events, before the end
};

// One event line carrying a delta: data: {"choices":[{"delta":{"content":TEXT}}]}
std::string delta_event(const std::string& text);

struct AskVisit {
    RecordedRequest request;
    std::chrono::steady_clock::time_point arrived;
    std::chrono::steady_clock::time_point completed;  // the whole reply handed to the connection
    std::string problem;                              // what failed the checks, empty when none
};

class AskRoutes {
public:
    // With `control_routes`, the program form's scripting routes too:
    //   POST /__fake/ask/script  queues {"status", "headers": {...}, "body",
    //        "events": [[delayMs, raw], ...], "resetAfter",
    //        "hangBeforeHeadersMs", "hangMidBodyMs"} (every key optional)
    //   GET  /__fake/ask/visits  [{"body", "problem", "arrivedMs", "completedMs"}]
    AskRoutes(httplib::Server& server, std::function<void(RecordedRequest)> record,
              bool control_routes = false);
    ~AskRoutes();
    AskRoutes(const AskRoutes&) = delete;
    AskRoutes& operator=(const AskRoutes&) = delete;

    // From now on every request must carry a proof by this key.
    void trust(DeviceKey key);
    void script(AskReply reply);
    std::vector<AskVisit> visits() const;
    // Ends every hang; the fake calls it before it stops.
    void release();

    // The responder's reply text for a checked request body.
    static std::string respond(const nlohmann::json& body);
    // A reply from the script route's JSON; none when it does not read.
    static std::optional<AskReply> reply_of(const nlohmann::json& doc);

private:
    void serve(const httplib::Request& req, httplib::Response& res);
    bool hang(milliseconds how_long);
    void completed(std::size_t visit);

    std::function<void(RecordedRequest)> record_;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::optional<DeviceKey> trusted_;
    std::deque<AskReply> scripted_;
    std::vector<AskVisit> visits_;
};

}  // namespace quorvane::testing
