/*
 * Runs one HTTP request to its end on the calling thread and sorts the result into replied, timed
 * out, offline or failed. exchange prepares the libcurl handles, and drive steps the transfer,
 * looking at cancel and the time limits between steps. libcurl calls on_read, on_header and
 * on_body from inside those steps, so they share one Transfer with the loop without locking.
 * Whatever ends the transfer early on this side is recorded in response.stopped, which exchange
 * weighs together with libcurl's code and the reply's status.
 */
#include "net/exchange.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/ascii.hpp"
#include "net/curl_library.hpp"

namespace quorvane::net {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest the loop sleeps before it looks at cancel and the limits again.
constexpr milliseconds kPollSlice{100};
// The most of the request body handed to libcurl at once, so that cancel is
// read between pieces.
constexpr std::size_t kBodyPiece = 65'536;

// What the callbacks share with the loop for one transfer.
struct Transfer {
    // The request and response are held by reference and must outlive the transfer.
    const CurlLibrary& c;
    const Request& request;
    Response& response;
    CURL* easy = nullptr;
    std::size_t body_at = 0;
    // When the last byte of the request body was handed over, or when the loop began if there is
    // none. While it is unset the reply limit does not run.
    std::optional<Clock::time_point> body_sent;
    bool head_done = false;  // the final head has been read whole
    Head reading;            // the head as it arrives
    // The last sign of traffic in either direction; the idle limit is measured from here.
    Clock::time_point last_motion = Clock::now();

    Transfer(const CurlLibrary& lib, const Request& r, Response& out) : c(lib), request(r), response(out) {}

    bool cancelled() const {
        return request.cancel && request.cancel->load(std::memory_order_acquire);
    }

    // The final reply's head is known: keep it and let the caller refuse it.
    bool take_head() {
        head_done = true;
        // Stored before the caller is asked, so a refused reply still carries its status and
        // headers, and exchange still reports it as Replied.
        response.head = reading;
        if (!request.on_head) return true;
        bool wanted = false;
        try {
            wanted = request.on_head(response.head);
        } catch (...) {
            // A check that throws refuses; nothing unwinds through libcurl.
        }
        if (!wanted) response.stopped = Stopped::ByHead;
        return wanted;
    }
};

bool redirect(long status) {
    return status >= 300 && status <= 399;
}

// Copies the next piece of the request body, limited by libcurl's buffer, kBodyPiece and what is
// left. With a buffer of at least 65,536 bytes, a body of 100,000 goes out as 65,536 and then
// 34,464. A call after that returns 0, which libcurl takes as the end.
size_t on_read(char* out, size_t size, size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancelled()) {
        t.response.stopped = Stopped::Cancelled;
        return CURL_READFUNC_ABORT;
    }
    const std::string_view body = t.request.body;
    const std::size_t count = std::min({size * n, kBodyPiece, body.size() - t.body_at});
    std::memcpy(out, body.data() + t.body_at, count);
    t.body_at += count;
    if (t.body_at == body.size() && !t.body_sent) t.body_sent = Clock::now();
    return count;
}

// libcurl delivers one whole header line per call, line end included. Returning any count other
// than `bytes` makes it abort the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    std::string_view line(data, bytes);
    t.last_motion = Clock::now();
    if (line.starts_with("HTTP/")) {
        // A new status line, after an interim reply or a redirect: the
        // headers before it belong to another reply.
        t.reading = Head{};
        t.head_done = false;
        return bytes;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A blank line closes a head, but not necessarily the final one.
    if (line.empty()) {
        t.c.easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.reading.status);
        const long status = t.reading.status;
        // This mirrors libcurl's rule: a redirect is followed only if it names a location. A 302
        // without one is therefore the final reply and goes to take_head, while interim replies
        // below 200 and followed redirects are passed over.
        const bool followed = t.request.follow_redirects && redirect(status) &&
                              t.reading.header("location").has_value();
        if (status < 200 || followed) return bytes;
        return t.take_head() ? bytes : 0;
    }
    // Names are stored in lower case, which Head::header relies on. The value keeps the blank
    // after the colon: "ETag: x" becomes "etag" and " x". A line without a colon is dropped.
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos)
        t.reading.headers.emplace_back(ascii_lower(line.substr(0, colon)),
                                       std::string(line.substr(colon + 1)));
    return bytes;
}

// Passes reply data to the sink, or gathers it in response.body up to body_cap. Returning 0 for a
// piece that has bytes makes libcurl end the transfer with a write error.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * n;
    t.last_motion = Clock::now();
    if (!t.head_done) {
        // A body with no head read whole (a redirect not followed, an odd
        // peer): its head is what arrived.
        t.c.easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.reading.status);
        if (!t.take_head()) return 0;
    }
    const std::string_view piece(data, bytes);
    if (t.request.sink) {
        bool more = false;
        try {
            more = t.request.sink(t.response.head, piece);
        } catch (...) {
            // A sink that throws ends the transfer; nothing unwinds through libcurl.
        }
        if (!more) t.response.stopped = Stopped::BySink;
        return more ? bytes : 0;
    }
    std::string& body = t.response.body;
    // Taking the smaller value first keeps the unsigned subtraction from wrapping. With a cap of
    // 10 and 8 bytes held, room is 2: a piece of 5 adds 2 bytes and stops the transfer, while a
    // piece of 2 fills the cap and is accepted.
    const std::size_t room = t.request.body_cap - std::min(t.request.body_cap, body.size());
    body.append(data, std::min(bytes, room));
    if (bytes <= room) return bytes;
    // Past the cap the rest is not read at all.
    t.response.stopped = Stopped::BodyCap;
    return 0;
}

// The stops that exchange reports as TimedOut when no reply status is known.
bool time_stop(Stopped s) {
    return s == Stopped::Idle || s == Stopped::ReplyWait || s == Stopped::TimeLimit;
}

// The handle, its header list and its multi stack, freed together.
struct Handles {
    const CurlLibrary& c;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    bool added = false;
    explicit Handles(const CurlLibrary& lib) : c(lib), easy(lib.easy_init()), multi(lib.multi_init()) {}
    // A copy would free the same handles a second time.
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    // The order matters: the easy handle leaves the multi stack before either is freed, and the
    // header list goes last because libcurl refers to it without copying it. A null list is
    // accepted by curl_slist_free_all.
    ~Handles() {
        if (added) c.multi_remove_handle(multi, easy);
        if (multi) c.multi_cleanup(multi);
        if (easy) c.easy_cleanup(easy);
        c.slist_free_all(headers);
    }
};

// Negative durations become 0, which libcurl reads as its own default for the connect limit.
long millis(milliseconds ms) {
    return static_cast<long>(std::max<milliseconds::rep>(ms.count(), 0));
}

bool set_up(Handles& h, const Request& r, Transfer& t, char* errors) {
    for (const std::string& line : r.headers) {
        // On failure curl_slist_append returns null and leaves the old list intact, so h.headers
        // is replaced only on success and the destructor can still free it.
        curl_slist* next = h.c.slist_append(h.headers, line.c_str());
        if (!next) return false;
        h.headers = next;
    }
    // No "100 Continue" round trip before a larger body.
    curl_slist* next = h.c.slist_append(h.headers, "Expect:");
    if (!next) return false;
    h.headers = next;

    CURL* e = h.easy;
    h.c.easy_setopt(e, CURLOPT_URL, r.url.c_str());
    h.c.easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    h.c.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    h.c.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    h.c.easy_setopt(e, CURLOPT_ERRORBUFFER, errors);
    h.c.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, millis(r.limits.connect));
    // Without a positive total, libcurl's default of no overall limit stays in place.
    if (r.limits.total.count() > 0) h.c.easy_setopt(e, CURLOPT_TIMEOUT_MS, millis(r.limits.total));
    if (r.follow_redirects) {
        h.c.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        h.c.easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        // Redirect targets have a protocol list of their own, so the restriction is set again
        // here.
        h.c.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    // The "*" matches all hosts, so proxies named in the environment are bypassed too.
    if (r.direct) h.c.easy_setopt(e, CURLOPT_NOPROXY, "*");
    if (!r.ca_file.empty()) h.c.easy_setopt(e, CURLOPT_CAINFO, r.ca_file.c_str());
    if (r.read_piece > 0) h.c.easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(r.read_piece));
    switch (r.method) {
        case Method::Get:
            h.c.easy_setopt(e, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Post:
        case Method::Put:
            h.c.easy_setopt(e, CURLOPT_POST, 1L);
            // PUT is sent as a POST with another method word, so both take their body from
            // on_read.
            if (r.method == Method::Put) h.c.easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
            h.c.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(r.body.size()));
            h.c.easy_setopt(e, CURLOPT_READFUNCTION, on_read);
            h.c.easy_setopt(e, CURLOPT_READDATA, &t);
            break;
        case Method::Delete:
            h.c.easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
    }
    h.c.easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    h.c.easy_setopt(e, CURLOPT_HEADERDATA, &t);
    h.c.easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    h.c.easy_setopt(e, CURLOPT_WRITEDATA, &t);
    return true;
}

// Drives the transfer until libcurl ends it or one of the exchange's own
// limits, or cancel, does; the result code when libcurl ended it.
std::optional<CURLcode> drive(Handles& h, Transfer& t) {
    const Limits& limits = t.request.limits;
    curl_off_t moved = 0;
    // With no body to send, the wait for the reply starts at once.
    if ((t.request.method != Method::Post && t.request.method != Method::Put) || t.request.body.empty())
        t.body_sent = Clock::now();
    // Starts the idle clock afresh, so the time spent on set-up does not count.
    t.last_motion = Clock::now();
    for (;;) {
        int running = 0;
        if (h.c.multi_perform(h.multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
        // Tested before cancel and the limits, so a transfer that has just ended keeps its result
        // even if the flag was set meanwhile.
        if (running == 0) break;
        if (t.cancelled()) {
            t.response.stopped = Stopped::Cancelled;
            return std::nullopt;
        }
        const auto now = Clock::now();
        curl_off_t up = 0, down = 0;
        h.c.easy_getinfo(h.easy, CURLINFO_SIZE_UPLOAD_T, &up);
        h.c.easy_getinfo(h.easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        // These counters catch upload progress, which on_read does not stamp. The test is for any
        // difference, so counters that start again for another request in the same transfer count
        // as motion as well.
        if (up + down != moved) {
            moved = up + down;
            t.last_motion = now;
        }
        milliseconds left = kPollSlice;
        // Between the end of the request body and the final head, the reply limit replaces the
        // idle limit. The idle limit covers the rest, and this wait too when no reply limit is
        // set.
        const bool awaiting_reply = limits.reply.count() > 0 && t.body_sent && !t.head_done;
        if (awaiting_reply) {
            const auto waited = std::chrono::duration_cast<milliseconds>(now - *t.body_sent);
            if (waited >= limits.reply) {
                t.response.stopped = Stopped::ReplyWait;
                return std::nullopt;
            }
            // Shortens the sleep so the limit is noticed on time: with a limit of 30,000 ms and
            // 29,960 ms waited, the loop sleeps at most 40 ms instead of 100.
            left = std::min(left, limits.reply - waited);
        } else if (limits.idle.count() > 0) {
            const auto still = std::chrono::duration_cast<milliseconds>(now - t.last_motion);
            if (still >= limits.idle) {
                t.response.stopped = Stopped::Idle;
                return std::nullopt;
            }
            left = std::min(left, limits.idle - still);
        }
        const int wait = static_cast<int>(std::max<milliseconds::rep>(left.count(), 1));
        // Returns early when a socket has something to do, so the slice does not slow down a busy
        // transfer.
        if (h.c.multi_poll(h.multi, nullptr, 0, wait, nullptr) != CURLM_OK)
            return CURLE_FAILED_INIT;
    }
    // Stands if libcurl leaves no completion message for this handle.
    CURLcode code = CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* message = h.c.multi_info_read(h.multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == h.easy)
            code = message->data.result;
    }
    return code;
}

}  // namespace

// Searches from the back, so the last of several headers with one name wins. The name must be
// given in lower case, and the view returned points into this Head.
std::optional<std::string_view> Head::header(std::string_view lower_name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (it->first == lower_name) return std::string_view(it->second);
    return std::nullopt;
}

// Failures to resolve or connect count as offline by themselves. A send or receive error counts
// only when the system error also points to the connection or the network.
bool offline(int curl_code, long os_errno) {
    switch (curl_code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return true;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return os_errno == ECONNREFUSED || os_errno == ECONNRESET || os_errno == ECONNABORTED ||
                   os_errno == ENOTCONN || os_errno == ENETDOWN || os_errno == ENETUNREACH ||
                   os_errno == EHOSTUNREACH;
        default:
            return false;
    }
}

bool broke_before_answer(const Response& got) {
    switch (got.code) {
        case CURLE_GOT_NOTHING:
            return true;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            // An errno of 0 is accepted too, as a send or receive error may come without a system
            // error.
            return got.os_errno == ECONNRESET || got.os_errno == ECONNABORTED || got.os_errno == EPIPE ||
                   got.os_errno == 0;
        default:
            return false;
    }
}

Response exchange(const Request& request) {
    Response out;
    std::string why;
    const CurlLibrary* curl = curl_library(&why);
    if (!curl) {
        out.summary = "the HTTP client could not start";
        out.detail = out.summary + ": " + why;
        return out;
    }
    Handles h(*curl);
    Transfer t(*curl, request, out);
    t.easy = h.easy;
    char errors[CURL_ERROR_SIZE] = {};
    if (!h.easy || !h.multi || !set_up(h, request, t, errors) ||
        h.c.multi_add_handle(h.multi, h.easy) != CURLM_OK) {
        out.detail = out.summary = "the HTTP client could not start";
        return out;
    }
    // Set only once the handle has joined the stack, so the destructor does not try to remove one
    // that was not added.
    h.added = true;

    const std::optional<CURLcode> code = drive(h, t);
    // libcurl uses this one code for both its connect limit and its total limit, so either becomes
    // TimeLimit. A stop already recorded by a callback is kept.
    if (code == CURLE_OPERATION_TIMEDOUT && out.stopped == Stopped::No)
        out.stopped = Stopped::TimeLimit;
    long os_errno = 0;
    h.c.easy_getinfo(h.easy, CURLINFO_OS_ERRNO, &os_errno);
    if (!t.head_done) {
        // The body may have ended without one (an empty reply to a redirect
        // not followed): its status is still the answer.
        h.c.easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &t.reading.status);
        if (t.reading.status >= 200) out.head = t.reading;
    }
    out.complete = code == CURLE_OK && out.stopped == Stopped::No;
    out.os_errno = os_errno;
    // Empty when drive itself ended the transfer; `stopped` then holds the reason and these fields
    // keep their initial values.
    if (code) {
        out.code = static_cast<int>(*code);
        out.summary = h.c.easy_strerror(*code);
        out.detail = errors[0] ? std::string(errors) : out.summary;
    }
    // A known status comes first: a 200 whose body stalls is Replied, with `stopped` set to Idle
    // and `complete` false. Callers that need the whole body must therefore check `complete`. A
    // cancel before any reply falls through to Failed.
    if (out.head.status >= 200) {
        out.outcome = Outcome::Replied;
    } else if (time_stop(out.stopped)) {
        out.outcome = Outcome::TimedOut;
    } else if (code && out.stopped == Stopped::No && offline(*code, os_errno)) {
        out.outcome = Outcome::Offline;
    } else {
        out.outcome = Outcome::Failed;
    }
    return out;
}

}  // namespace quorvane::net
