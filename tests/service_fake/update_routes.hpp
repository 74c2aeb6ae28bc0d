// The update host's manifest and the service's news, on the service fake:
//   GET /linux/latest.json   the update manifest; 204 (no update) unless scripted
//   GET /v1/news             the news text; 200 with kNewsText unless scripted
// The packages a manifest names are served by the download routes under
// GET /linux/packages/FILE. Every request is recorded with its headers.
// Control routes of the program form:
//   POST /__fake/updates/manifest   queues {"status", "body"} for the manifest
//   POST /__fake/news               queues {"status", "body", "silent"}
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "service_fake.hpp"

namespace httplib {
class Server;
}  // namespace httplib

namespace quorvane::testing {

inline constexpr const char* kNewsText = "{\"items\":[{\"title\":\"Hello from the fake\"}]}";

struct FakeAnswer {
    int status = 200;
    std::string body;
    // The request is accepted and never answered until the fake stops.
    bool silent = false;
};

class UpdateRoutes {
public:
    UpdateRoutes(httplib::Server& server, std::function<void(RecordedRequest)> record,
                 bool control_routes);
    ~UpdateRoutes();
    UpdateRoutes(const UpdateRoutes&) = delete;
    UpdateRoutes& operator=(const UpdateRoutes&) = delete;

    void script_manifest(FakeAnswer answer);
    void script_news(FakeAnswer answer);
    // Ends every silent request; the fake calls it before it stops.
    void release();

private:
    FakeAnswer next(std::deque<FakeAnswer>& queue, FakeAnswer fallback);
    void hold();

    std::function<void(RecordedRequest)> record_;
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::deque<FakeAnswer> manifests_;
    std::deque<FakeAnswer> news_;
};

}  // namespace quorvane::testing
