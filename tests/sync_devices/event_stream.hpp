// A window's event stream from a device's test host (GET /__events), read
// on a thread of its own as the page reads it; the test waits for frames
// that name an event. The stream ends when the device goes.
#pragma once

#include <httplib.h>

#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quorvane::testing {

class EventStream {
public:
    EventStream(int port, std::string token, std::string label = "main") {
        // The reader shares what it reads, so it may outlive this object
        // until its next frame or the stream's end.
        std::thread([shared = shared_, port, token = std::move(token), label = std::move(label)] {
            httplib::Client client("127.0.0.1", port);
            client.set_bearer_token_auth(token);
            client.set_read_timeout(std::chrono::seconds(120));
            client.Get("/__events?label=" + label, [shared](const char* data, std::size_t size) {
                std::lock_guard hold(shared->mutex);
                shared->text.append(data, size);
                shared->changed.notify_all();
                return !shared->stopping;
            });
            std::lock_guard hold(shared->mutex);
            shared->ended = true;
            shared->changed.notify_all();
        }).detach();
    }
    ~EventStream() {
        std::lock_guard hold(shared_->mutex);
        shared_->stopping = true;
    }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // How many frames so far name `event`.
    std::size_t count(const std::string& event) {
        std::lock_guard hold(shared_->mutex);
        return count_locked(event);
    }
    // Waits until more than `seen` frames name `event`; false when the
    // stream ended or `limit` passed first.
    bool wait_beyond(const std::string& event, std::size_t seen, std::chrono::milliseconds limit) {
        std::unique_lock hold(shared_->mutex);
        shared_->changed.wait_for(hold, limit, [&] { return shared_->ended || count_locked(event) > seen; });
        return count_locked(event) > seen;
    }

private:
    std::size_t count_locked(const std::string& event) const {
        std::size_t n = 0;
        const std::string quoted = "\"" + event + "\"";
        const std::string& text = shared_->text;
        for (auto at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1)) ++n;
        return n;
    }

    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::string text;
        bool ended = false;
        bool stopping = false;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quorvane::testing
