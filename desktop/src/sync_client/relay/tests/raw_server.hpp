// A loopback server that speaks raw bytes, for what an HTTP library hides:
// the exact request head as it arrived (header order included), a
// connection reset instead of an answer, or a connection closed unanswered.
// Connection n meets steps[n]; connections past the list meet its last step.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::sync_client::relay::testing {

// Serves scripted answers from one thread, which takes a connection, reads its request, records it
// and then carries out the step for that connection. The constructor binds and listens before it
// starts the thread, so port() and base() can be used at once. Tests read requests_ from their own
// thread through a copy made under mutex_. A request is recorded before its step is carried out,
// so a client that has seen the outcome will find its request in the list. The list of steps needs
// at least one entry.
class RawServer {
public:
    enum class Act { Reply, Reset, Close };
    struct Step {
        // Reply sends the bytes of reply as they stand, status line and headers included; the
        // other two acts do not read it.
        Act act = Act::Reply;
        std::string reply;
    };

    explicit RawServer(std::vector<Step> steps) : steps_(std::move(steps)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        // The address was bound with port 0, for which the system picks a free port; getsockname
        // reads back which one.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started in the body, when all members are constructed, including mutex_ and requests_,
        // which are declared after thread_.
        thread_ = std::thread([this] { run(); });
    }
    ~RawServer() {
        // The flag comes before the join, or run() would not end. The listener is closed after the
        // join because the thread still polls it until then.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // The thread holds this, so the object must stay where it was made.
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const {
        std::lock_guard hold(mutex_);
        return requests_;
    }

    // Each of extra_headers must bring its own line break at the end, since the blank line that
    // closes the head follows directly.
    static std::string reply(int status, const std::string& body, const std::string& extra_headers = {}) {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
    }

private:
    void run() {
        std::size_t served = 0;
        while (!stop_) {
            pollfd wanted{listener_, POLLIN, 0};
            // An idle poll ends after 20 ms so that the loop looks at stop_ again.
            if (::poll(&wanted, 1, 20) <= 0) continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            // With three steps, connections 0, 1 and 2 meet steps 0, 1 and 2, and connection 3
            // meets min(3, 2), step 2 again.
            const Step& step = steps_[std::min(served, steps_.size() - 1)];
            ++served;
            std::string request = read_request(connection);
            {
                std::lock_guard hold(mutex_);
                requests_.push_back(request);
            }
            if (step.act == Act::Reply) {
                std::size_t sent = 0;
                while (sent < step.reply.size()) {
                    // send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
                    // that has gone into an error result instead of a signal that would end the
                    // test process.
                    const auto n = ::send(connection, step.reply.data() + sent, step.reply.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
            } else if (step.act == Act::Reset) {
                // Lingering for zero seconds makes the close below send a reset instead of an
                // orderly end. Close needs no branch: it goes straight to that close.
                linger hard{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            ::close(connection);
        }
    }

    static std::string read_request(int connection) {
        std::string text;
        char buffer[4096];
        std::size_t wanted = std::string::npos;
        for (;;) {
            const auto head_end = text.find("\r\n\r\n");
            if (head_end != std::string::npos && wanted == std::string::npos) {
                // With the blank line found at 100 and a Content-Length of 20, the request is
                // whole at 100 + 4 + 20 = 124 bytes. The 16 is the length of the searched text;
                // without that header the request ends with its head.
                wanted = head_end + 4;
                const auto at = text.find("Content-Length: ");
                if (at != std::string::npos && at < head_end) wanted += std::stoul(text.substr(at + 16));
            }
            if (wanted != std::string::npos && text.size() >= wanted) return text;
            pollfd readable{connection, POLLIN, 0};
            // After five seconds of silence, or when the client closes, whatever has arrived so
            // far is returned.
            if (::poll(&readable, 1, 5'000) <= 0) return text;
            const auto n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) return text;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::vector<Step> steps_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace quorvane::sync_client::relay::testing
