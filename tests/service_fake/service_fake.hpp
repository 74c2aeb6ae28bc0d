// A fake of the service on 127.0.0.1: records every request and answers each
// route as scripted, else with the route's default answer.
//
//   quorvane::testing::ServiceFake service;
//   service.script("/telemetry", {500, "{}"});
//   client(service.base());          // "http://127.0.0.1:PORT"
//   EXPECT_EQ(service.requests("/telemetry").size(), 1u);
//
// Routes served (POST unless said otherwise):
//   /telemetry   usage counters; by default 200 {"accepted": [every day sent]}
//   GET /ggml/v1/FILE   model downloads (download_routes.hpp)
//   GET /multilingual/v1/FILE   search-pack downloads (the same host)
//   /auth/..., DELETE /me   the account routes (auth_routes.hpp, through auth())
//   /v1/ask      the answering endpoint (ask_routes.hpp, through ask())
//   /token       an OAuth provider's code exchange (google_token_route.hpp, through google())
//   /v1/stt      the transcription endpoint (stt_routes.hpp, through stt())
//   GET /v1/sync/live   the relay's live change stream (relay_live_routes.hpp, through live())
//   /v1/sync/... the sync relay: log, snapshot, keyset, devices, events,
//                pairing sessions and cut-off (relay_routes.hpp, through relay())
//   GET /linux/latest.json, GET /v1/news   the update manifest and the news
//                (update_routes.hpp, through updates()); update packages are
//                downloads under GET /linux/packages/FILE
// Control routes of the program form (never in-process clients):
//   GET  /__fake/requests          every request so far, as a JSON array
//   POST /__fake/script?route=R    queues {"status": N, "body": TEXT} for R
//   /__fake/downloads/...          the download host's files and answers (download_routes.hpp)
//   POST /__fake/auth/script?path=P  queues an account answer (auth_routes.hpp):
//        {"status", "body", "headers": {...}, "delayMs", "hang", "drop"}
//   POST /__fake/auth/session        issues a session, answers its token pair
//   POST /__fake/auth/account        {"userId", "email", "provider"}: who the next
//        sign-ins are (each key optional, the default account's value otherwise)
//   POST /__fake/auth/handoff        mints the code of the newest web challenge:
//        {"code", "state"}, or 409 when no challenge was issued since the last sign-in
//   /__fake/ask/script, /__fake/ask/visits   the answering route's (ask_routes.hpp)
//   POST /__fake/live/changed {"account", "by"}, /__fake/live/heartbeat {"ms"},
//        /__fake/live/script {...}, /__fake/live/hang-up   the live stream's
//        (relay_live_routes.hpp)
//   /__fake/relay/fault?route=R, /__fake/relay/clear-faults   the relay's fault
//        switches; /__fake/relay/limits, /__fake/relay/close, /__fake/relay/save,
//        /__fake/relay/restore, GET /__fake/relay/account, /__fake/relay/release
//        (relay_routes.hpp)
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download_routes.hpp"

namespace httplib {
class Server;
}

namespace quorvane::testing {

class AuthRoutes;
class AskRoutes;
class RelayRoutes;
class GoogleTokenRoute;
class SttRoutes;
class UpdateRoutes;
class RelayLiveRoutes;

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    // Lower-cased names, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string target;  // the path as sent, before decoding

    std::string header(const std::string& lower_name) const;
    nlohmann::json json() const;
};

struct ScriptedAnswer {
    int status = 200;
    std::string body;
};

class ServiceFake {
public:
    // Listens on 127.0.0.1; `port` 0 takes any free one.
    explicit ServiceFake(int port = 0, bool control_routes = false);
    ~ServiceFake();
    ServiceFake(const ServiceFake&) = delete;
    ServiceFake& operator=(const ServiceFake&) = delete;

    bool listening() const noexcept { return port_ > 0; }
    int port() const noexcept { return port_; }
    std::string base() const;

    // Queues the answer to the next request on `route`.
    void script(const std::string& route, ScriptedAnswer answer);
    // Every request on `route` so far, oldest first.
    std::vector<RecordedRequest> requests(const std::string& route) const;
    std::vector<RecordedRequest> all_requests() const;
    // Requests recorded from now on keep everything but their bodies (a
    // bench's long run of pushes of megabytes each).
    void forget_request_bodies();

    AuthRoutes& auth() { return *auth_; }
    AskRoutes& ask() { return *ask_; }
    // The OAuth provider's token endpoint, POST "/token" (google_token_route.hpp).
    GoogleTokenRoute& google() { return *google_; }
    SttRoutes& stt() { return *stt_; }
    UpdateRoutes& updates() { return *updates_; }
    RelayLiveRoutes& live() { return *live_; }
    RelayRoutes& relay() { return *relay_; }

    // Serves until the process ends (the program form).
    void wait();

    // The model download host on the same port.
    DownloadRoutes& downloads() noexcept { return *downloads_; }

private:
    ScriptedAnswer answer(const RecordedRequest& request);
    void keep(RecordedRequest request);

    std::unique_ptr<DownloadRoutes> downloads_ = std::make_unique<DownloadRoutes>();
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    bool keep_bodies_ = true;
    std::map<std::string, std::deque<ScriptedAnswer>> scripted_;
    std::unique_ptr<AuthRoutes> auth_;
    std::unique_ptr<AskRoutes> ask_;
    std::unique_ptr<GoogleTokenRoute> google_;
    std::unique_ptr<SttRoutes> stt_;
    std::unique_ptr<UpdateRoutes> updates_;
    std::unique_ptr<RelayLiveRoutes> live_;
    std::unique_ptr<RelayRoutes> relay_;
};

}  // namespace quorvane::testing
