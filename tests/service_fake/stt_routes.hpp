// The transcription route of the service fake: POST "/v1/stt".
//
// Every request is checked as the service would: the desktop client's
// headers ("linux" platform, "accept: application/json", a bearer, a
// UUID-shaped "x-quorvane-recording-id"), a multipart body over the
// boundary "quorvanedesktopboundary" with text fields before one "file"
// part, a "content-length" equal to the body laid out exactly as the client
// must write it, and, once a device key is trusted, a device proof that
// holds over that exact body. A request that fails a check is answered 400
// {"error": what failed}.
//
// Scripted replies answer the next checked requests in order; without one
// the route answers 200 {"text": "hello from the fake"}.
#pragma once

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
}  // namespace httplib

namespace quorvane::testing {

struct SttReply {
    int status = 200;
    std::string body = R"({"text":"hello from the fake"})";
    std::vector<std::pair<std::string, std::string>> headers;  // such as "retry-after"
    // The body is never read: the request stays unanswered until the fake stops.
    bool stop_reading = false;
};

struct SttPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string content;
};

struct SttVisit {
    RecordedRequest request;  // its body is the body the parts make
    std::vector<SttPart> parts;
    std::string problem;  // what failed the checks, empty when none
};

class SttRoutes {
public:
    SttRoutes(httplib::Server& server, std::function<void(RecordedRequest)> record);
    ~SttRoutes();
    SttRoutes(const SttRoutes&) = delete;
    SttRoutes& operator=(const SttRoutes&) = delete;

    // From now on every request must carry a proof by this key.
    void trust(DeviceKey key);
    void script(SttReply reply);
    std::vector<SttVisit> visits() const;
    // Ends every held request; the fake calls it before it stops.
    void release();

    // The multipart body exactly as the client must lay out `parts`.
    static std::string body_of(const std::vector<SttPart>& parts);

private:
    std::function<void(RecordedRequest)> record_;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::optional<DeviceKey> trusted_;
    std::deque<SttReply> scripted_;
    std::vector<SttVisit> visits_;
};

}  // namespace quorvane::testing
