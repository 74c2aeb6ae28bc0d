/*
 * Sends one recording to the transcription service and turns the outcome into a reply or a
 * described failure. The post builds its headers, hands body, limits and stop flag to the HTTP
 * exchange, and then sorts the result: an incomplete exchange becomes a failure text, a complete
 * one a reply whatever its status. StoppableBody applies the same stop rule for a caller that
 * pulls the body in chunks.
 */
#include "stt_cloud/transport.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "net/exchange.hpp"
#include "net/user_agent.hpp"

namespace quorvane::stt_cloud {

namespace {

using quorvane_support::fail;

// Whole seconds are cut, not rounded: 30,000 ms gives "30 s", 1,500 ms "1 s", and 250 ms stays
// "250 ms".
std::string seconds_text(std::chrono::milliseconds ms) {
    const auto s = ms.count() / 1000;
    return s > 0 ? std::to_string(s) + " s" : std::to_string(ms.count()) + " ms";
}

}  // namespace

std::vector<std::string> request_headers(const PostRequest& r) {
    std::vector<std::string> out{
        "authorization: Bearer " + r.bearer,
        net::user_agent_header(),
        "x-quorvane-client: desktop",
        "x-quorvane-platform: linux",
        "accept: application/json",
        "content-type: " + r.content_type,
        "x-quorvane-recording-id: " + r.recording_id,
        "content-length: " + std::to_string(r.body ? r.body->size() : 0),
    };
    if (r.proof) out.push_back("x-quorvane-device-proof: " + *r.proof);
    return out;
}

// The date form of Retry-After fails the digits check and so gives no value, just as a missing
// header does.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
    // Runs before trimming, so a control character at either end refuses the value. Bytes above
    // 0x7e are refused whether char is signed or not.
    for (char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && space(value.front())) value.remove_prefix(1);
    while (!value.empty() && space(value.back())) value.remove_suffix(1);
    // Only one sign is taken: "+120" gives 120, while "++5" and a lone "+" are refused below.
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t seconds = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Digits alone can still overflow: 18446744073709551616 is one too many for 64 bits and is
    // refused, not wrapped.
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return seconds;
}

quorvane_support::Result<std::size_t, std::string> StoppableBody::read(char* out,
                                                                       std::size_t room) {
    if (stopped()) return fail(std::string(kStoppedText));
    // At the end the remainder is 0, so the count is 0. With ample room, a 70,000-byte body comes
    // as 65,536, then 4,464, then 0.
    const std::size_t n = std::min({room, kBodyChunk, body_.size() - at_});
    std::memcpy(out, body_.data() + at_, n);
    at_ += n;
    return n;
}

quorvane_support::Result<PostReply, PostFailure> HttpCloudTransport::post(
    const PostRequest& request) {
    static const std::string empty;
    net::Request r;
    r.method = net::Method::Post;
    r.url = request.url;
    r.headers = request_headers(request);
    r.body = request.body ? *request.body : empty;
    r.limits.connect = timing_.connect;
    r.limits.idle = timing_.stall;
    r.limits.reply = timing_.reply;
    r.body_cap = kReplyCap;
    r.cancel = stop_.get();
    net::Response got = net::exchange(r);
    if (!got.complete) {
        switch (got.stopped) {
            case net::Stopped::Cancelled:
                return fail(PostFailure{std::string(kStoppedText)});
            case net::Stopped::ReplyWait:
                return fail(PostFailure{"no reply within " + seconds_text(timing_.reply)});
            case net::Stopped::Idle:
                return fail(PostFailure{"the transfer made no progress for " + seconds_text(timing_.stall)});
            case net::Stopped::BodyCap:
                return fail(PostFailure{"the reply was larger than 1 MiB"});
            default:
                // Only this branch can report the service as offline; the stops named above leave
                // the flag false.
                return fail(PostFailure{std::move(got.detail), got.outcome == net::Outcome::Offline});
        }
    }
    PostReply reply;
    reply.status = static_cast<std::uint16_t>(got.head.status);
    if (auto value = got.head.header("retry-after")) reply.retry_after = retry_after_seconds(*value);
    reply.body = std::move(got.body);
    return reply;
}

}  // namespace quorvane::stt_cloud
