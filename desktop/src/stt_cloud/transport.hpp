// How one transcription request reaches the service. `CloudTransport` is
// the seam; `HttpCloudTransport` is the program's, on the HTTP exchange: a fresh
// connection per post, the system's certificate checks, every status
// answered as a reply, the reply body capped at 1 MiB.
//
// Time limits: 10 s to connect; 200 s from the end of the body until the
// reply's headers; and a transfer that moves no byte for the stall limit
// while sending the body or reading the reply ends, so a stalled peer never
// keeps a take claimed. The upload's stop flag is read before every body
// chunk and while the transfer waits, so a stop ends even a blocked send.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::stt_cloud {

inline constexpr std::size_t kReplyCap = 1'048'576;
inline constexpr std::size_t kBodyChunk = 65'536;
inline constexpr std::string_view kStoppedText = "the upload was stopped";

struct PostRequest {
    std::string url;
    std::string bearer;
    std::string recording_id;
    const std::string* body = nullptr;  // outlives the post
    std::string content_type;
    std::optional<std::string> proof;
};

// A failed transfer: the client's description of it, and whether the
// service was not reached at all.
struct PostFailure {
    std::string text;
    bool offline = false;

    friend bool operator==(const PostFailure& failure, std::string_view text) { return failure.text == text; }
    friend std::ostream& operator<<(std::ostream& out, const PostFailure& failure) { return out << failure.text; }
};

struct PostReply {
    std::uint16_t status = 0;
    std::optional<std::uint64_t> retry_after;
    std::string body;
};

class CloudTransport {
public:
    virtual ~CloudTransport() = default;
    // A reply for every status; an error for a transfer that failed.
    virtual quorvane_support::Result<PostReply, PostFailure> post(const PostRequest& request) = 0;
};

// The request headers, in the order they are sent.
std::vector<std::string> request_headers(const PostRequest& request);

// The seconds of a Retry-After value: visible ASCII and tabs only, then
// trimmed, one optional "+", and a non-empty run of digits that fits 64 bits.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

// The request body as a reader that refuses to go on once the flag is set.
class StoppableBody {
public:
    StoppableBody(const std::string& body, std::shared_ptr<std::atomic<bool>> stop)
        : body_(body), stop_(std::move(stop)) {}
    // Copies at most 65,536 bytes into `out`: the count (0 at the end), or
    // the error text once stopped.
    quorvane_support::Result<std::size_t, std::string> read(char* out, std::size_t room);
    bool stopped() const { return stop_ && stop_->load(std::memory_order_acquire); }

private:
    const std::string& body_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::size_t at_ = 0;
};

struct TransportTiming {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds reply{200'000};
    std::chrono::milliseconds stall{30'000};
};

class HttpCloudTransport final : public CloudTransport {
public:
    explicit HttpCloudTransport(std::shared_ptr<std::atomic<bool>> stop,
                                TransportTiming timing = {})
        : stop_(std::move(stop)), timing_(timing) {}
    quorvane_support::Result<PostReply, PostFailure> post(const PostRequest& request) override;

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    TransportTiming timing_;
};

}  // namespace quorvane::stt_cloud
