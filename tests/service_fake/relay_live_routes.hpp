// The relay's live change stream in the service fake: GET
// "/v1/sync/live?device=ID" answers a chunked "text/event-stream" that opens
// with the comment ": connected", carries "event: changed" each time another
// device of the account pushes (`changed`), and a comment heartbeat every
// 20 s by default, until the client goes or the fake stops.
//
// The request must carry the desktop client's headers with accept
// "text/event-stream" (else 400) and a "device" (else 400); its bearer must
// be a token the account routes issued (else 401 "invalid token"); its device
// proof, over "GET", "/v1/sync/live" and the token, must hold for the key
// the token's sign-in gave (else 401 with the proof's problem).
//
// A scripted answer replaces the next open, before any check: a status with
// headers such as "retry-after", or a body of the stream type that ends (or
// is held open) once sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "service_fake.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorvane::testing {

class AuthRoutes;

struct LiveAnswer {
    int status = 200;
    std::string content_type = "text/event-stream";
    std::string body;  // sent as is
    std::vector<std::pair<std::string, std::string>> headers;
    bool hold = false;  // after the body the connection stays open until hang_up() or the fake stops
};

class RelayLiveRoutes {
public:
    using Recorder = std::function<void(RecordedRequest)>;
    RelayLiveRoutes(httplib::Server& server, AuthRoutes& auth, Recorder record, bool control_routes);
    ~RelayLiveRoutes();
    RelayLiveRoutes(const RelayLiveRoutes&) = delete;
    RelayLiveRoutes& operator=(const RelayLiveRoutes&) = delete;

    // A device of the account pushed: every open stream of the account but
    // that device's own hears "event: changed".
    void changed(const std::string& account_id, const std::string& by_device_id);
    // The heartbeat comment's period, for streams open and to come.
    void heartbeat_every(std::chrono::milliseconds every);
    // Queues the answer to the next open.
    void script(LiveAnswer answer);

    // Streams open now, and opened ever (scripted answers not counted).
    std::size_t open_streams() const;
    std::size_t streams_opened() const;
    // The changed events queued for the streams of one device of an account.
    std::uint64_t rings_sent(const std::string& account_id, const std::string& device_id) const;

    // Ends every open stream and held answer, as a relay that went away.
    void hang_up();
    // Ends them for good; the fake calls it before it stops.
    void release();

private:
    struct Stream {
        std::string account;
        std::string device;
        std::deque<std::string> out;
        std::uint64_t hang_ups_seen = 0;
    };

    void serve(const httplib::Request& req, httplib::Response& res);
    void serve_stream(std::shared_ptr<Stream> stream, httplib::Response& res);
    void serve_scripted(LiveAnswer answer, httplib::Response& res);
    bool ended(const Stream& stream) const;

    AuthRoutes& auth_;
    Recorder record_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::chrono::milliseconds heartbeat_{20'000};
    std::deque<LiveAnswer> scripted_;
    std::set<std::shared_ptr<Stream>> streams_;
    std::size_t opened_ = 0;
    std::map<std::pair<std::string, std::string>, std::uint64_t> rings_;
    std::uint64_t hang_ups_ = 0;
    bool released_ = false;
};

}  // namespace quorvane::testing
