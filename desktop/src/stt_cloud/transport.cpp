#include "stt_cloud/transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "net/header_line.hpp"

namespace quorvane::stt_cloud {

namespace {

using quorvane_support::fail;
using Clock = std::chrono::steady_clock;

struct Exchange {
    StoppableBody body;
    TransportTiming timing;
    std::string reply;
    std::optional<std::string> retry_after;
    bool headers_done = false;
    std::optional<Clock::time_point> body_sent;
    curl_off_t moved = 0;
    Clock::time_point last_motion = Clock::now();
    // Why the transfer was ended from here, when it was.
    std::string ended;

    Exchange(const std::string& b, std::shared_ptr<std::atomic<bool>> stop, TransportTiming t)
        : body(b, std::move(stop)), timing(t) {}
};

std::string seconds_text(std::chrono::milliseconds ms) {
    const auto s = ms.count() / 1000;
    return s > 0 ? std::to_string(s) + " s" : std::to_string(ms.count()) + " ms";
}

size_t on_read(char* out, size_t size, size_t n, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    auto read = x.body.read(out, size * n);
    if (!read) {
        x.ended = read.error();
        return CURL_READFUNC_ABORT;
    }
    if (*read == 0 && !x.body_sent) x.body_sent = Clock::now();
    return *read;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& x = *static_cast<Exchange*>(user);
    if (x.body.stopped()) {
        x.ended = std::string(kStoppedText);
        return 1;
    }
    const auto now = Clock::now();
    if (down + up != x.moved) {
        x.moved = down + up;
        x.last_motion = now;
        return 0;
    }
    // Between the end of the body and the reply's headers the peer is
    // working: only the reply limit applies there.
    if (x.body_sent && !x.headers_done) {
        if (now - *x.body_sent < x.timing.reply) return 0;
        x.ended = "no reply within " + seconds_text(x.timing.reply);
        return 1;
    }
    if (now - x.last_motion < x.timing.stall) return 0;
    x.ended = "the transfer made no progress for " + seconds_text(x.timing.stall);
    return 1;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        // A new status line (after an interim reply): forget older headers.
        x.retry_after.reset();
        x.headers_done = false;
        return size * n;
    }
    if (line == "\r\n" || line == "\n") {
        x.headers_done = true;
        return size * n;
    }
    if (auto value = net::header_value(line, "retry-after")) x.retry_after = std::string(*value);
    return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t bytes = size * n;
    if (x.reply.size() + bytes > kReplyCap) {
        x.ended = "the reply was larger than 1 MiB";
        return 0;
    }
    x.reply.append(data, bytes);
    return bytes;
}

}  // namespace

std::vector<std::string> request_headers(const PostRequest& r) {
    std::vector<std::string> out{
        "authorization: Bearer " + r.bearer,
        "user-agent: QuorvaneDesktop/" QUORVANE_VERSION " (linux)",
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

std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
    for (char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && space(value.front())) value.remove_prefix(1);
    while (!value.empty() && space(value.back())) value.remove_suffix(1);
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t seconds = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return seconds;
}

quorvane_support::Result<std::size_t, std::string> StoppableBody::read(char* out,
                                                                       std::size_t room) {
    if (stopped()) return fail(std::string(kStoppedText));
    const std::size_t n = std::min({room, kBodyChunk, body_.size() - at_});
    std::memcpy(out, body_.data() + at_, n);
    at_ += n;
    return n;
}

quorvane_support::Result<PostReply, std::string> HttpCloudTransport::post(
    const PostRequest& request) {
    static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    static const std::string empty;
    const std::string& body = request.body ? *request.body : empty;
    net::CurlHandle h;
    if (!curl_ready || !h.curl) return fail(std::string("the HTTP client could not start"));
    for (const std::string& line : request_headers(request))
        h.headers = curl_slist_append(h.headers, line.c_str());
    // No "Expect: 100-continue" round trip before a large body.
    h.headers = curl_slist_append(h.headers, "Expect:");

    Exchange x(body, stop_, timing_);
    char errors[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h.curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h.curl, CURLOPT_POST, 1L);
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h.curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(h.curl, CURLOPT_READDATA, &x);
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timing_.connect.count()));
    curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, errors);
    const CURLcode code = curl_easy_perform(h.curl);
    if (code != CURLE_OK) {
        if (!x.ended.empty()) return fail(std::move(x.ended));
        return fail(errors[0] ? std::string(errors) : std::string(curl_easy_strerror(code)));
    }
    long status = 0;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &status);
    PostReply reply;
    reply.status = static_cast<std::uint16_t>(status);
    if (x.retry_after) reply.retry_after = retry_after_seconds(*x.retry_after);
    reply.body = std::move(x.reply);
    return reply;
}

}  // namespace quorvane::stt_cloud
