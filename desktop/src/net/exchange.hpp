// One HTTP exchange on libcurl. Every client of the service or of another
// host sends its requests through here, so the transfer's set-up, its time
// limits and the rule for what counts as offline live in one place; a client
// keeps its own retries, renewals and error texts.
//
// Each call makes its own handle, so no connection is shared between calls.
// Certificates are checked against the system store (or `ca_file`); only
// http and https are spoken; no redirect is followed unless asked; proxies
// come from the environment unless `direct`; curl adds no request header but
// Host, Accept and Content-Length (never "Expect: 100-continue"). The call
// blocks its thread; `cancel` is read before every piece of the request body
// and at least every 100 ms while the transfer waits.
//
// The sink and the head check run on the calling thread inside libcurl and
// must not throw.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::net {

enum class Method { Get, Post, Put, Delete };

// Zero is "no limit" for every field but `connect`.
struct Limits {
    std::chrono::milliseconds connect{10'000};
    // No byte moved either way for this long ends the transfer.
    std::chrono::milliseconds idle{0};
    // From the end of the request body to the end of the reply's head; while
    // it runs the idle limit does not, since the peer is working.
    std::chrono::milliseconds reply{0};
    // The whole exchange, connecting included.
    std::chrono::milliseconds total{0};
};

// A reply's status line and header lines. Names are lower-cased; values are
// as sent, without the line end.
struct Head {
    long status = 0;  // 0: no status line arrived
    std::vector<std::pair<std::string, std::string>> headers;
    // The last header of that name.
    std::optional<std::string_view> header(std::string_view lower_name) const;
};

// Takes each piece of the reply body as it arrives; false ends the transfer.
using BodySink = std::function<bool(const Head&, std::string_view)>;
// Sees the final reply's head once, before its body; false ends the transfer.
using HeadCheck = std::function<bool(const Head&)>;

struct Request {
    Method method = Method::Get;
    std::string url;
    std::vector<std::string> headers;  // "name: value" lines, sent in order
    std::string_view body;             // sent for Post and Put; outlives the call
    Limits limits;
    // Without a sink the body is kept in the response up to this many bytes;
    // a longer one ends the transfer with what fit.
    std::size_t body_cap = std::numeric_limits<std::size_t>::max();
    BodySink sink;
    HeadCheck on_head;
    bool follow_redirects = false;  // at most 10, http and https only
    bool direct = false;            // never through a proxy
    std::string ca_file;            // empty: the system's store
    const std::atomic<bool>* cancel = nullptr;
    std::size_t read_piece = 0;  // libcurl's receive buffer; 0: its default
};

// Replied: a final status line arrived (its body may still have broken off).
// TimedOut: a time limit ended the exchange before that. Offline: the host
// could not be resolved or reached, or the connection was refused, reset or
// had no route. Failed: anything else (certificates, protocol, cancel).
enum class Outcome { Replied, TimedOut, Offline, Failed };

// Why the transfer ended before libcurl finished it by itself.
enum class Stopped { No, Cancelled, Idle, ReplyWait, TimeLimit, BodyCap, BySink, ByHead };

struct Response {
    Outcome outcome = Outcome::Failed;
    Head head;
    std::string body;       // only when the request had no sink
    bool complete = false;  // the transfer ran to its end, body and all
    Stopped stopped = Stopped::No;
    std::string detail;   // libcurl's account of a failed transfer
    std::string summary;  // libcurl's short words for its result
    // libcurl's result code (0 when it ended the transfer well) and the
    // system's errno of the failed call, for clients whose retry rule tells
    // a reset connection from a refused one.
    int code = 0;
    long os_errno = 0;
};

Response exchange(const Request& request);

// The one rule for "offline", on libcurl's result code and the system's
// errno of the failed call.
bool offline(int curl_code, long os_errno);

// A transfer that broke before any answer came, in a way another attempt may
// get past: nothing came back at all, or the connection was reset, aborted,
// broken or closed while sending or receiving. A host that is not there, a
// refused connection or a certificate is not such a break.
bool broke_before_answer(const Response& got);

}  // namespace quorvane::net
