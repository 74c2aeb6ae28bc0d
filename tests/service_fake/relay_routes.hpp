// The sync relay routes of the service fake: every route under "/v1/sync/"
// but the live stream, serving the in-memory relay (fake_relay.hpp) over
// HTTP as the desktop's relay client speaks it.
//
// Each request must carry the desktop client's headers (else 400) and a
// bearer token the account routes issued and still honour (else 401
// "invalid token"); the token's account is the relay account. When the
// token's session signed in with a device key, the request must carry a
// device proof over its method, its path as sent (no query) and the token
// (else 401 "device proof missing" / "bad device proof"). Bodies are read
// strictly: compact or not, but JSON objects with every key of the right
// kind and canonical base64; "if-match" must equal "expect_generation"
// (else 400, counted by if_match_mismatches()).
//
// The relay's refusals travel as the statuses the client maps: 401 "device
// cut off" / "unknown device", 402 quota, 403 "sync is not open on this
// server" / "device limit reached", 404 no events, 409 with "generation" or
// "collect floor" and "accept", 410 cursor gone (sessions: gone), 412, 413
// with "limit_bytes", 429, 503. A pull page stays under kPullBodyBudget
// bytes of JSON, below the client's 34 MiB cap; a pull with "wait" waits
// for a push while it has nothing to serve.
//
// Faults are queued per route and met by the route's next calls:
//
//   RelayFault::status(503, "5")        // 503 with "retry-after: 5", nothing applied
//   RelayFault::of(RelayFault::Kind::ApplyThenDrop)   // applied, answer cut off
//   relay.fault(RelayRoute::Push, RelayFault::status(429, "2").every_call());
//
// Control routes of the program form (POST unless said):
//   /__fake/relay/fault?route=NAME  {"kind", "status", "retryAfter", "body",
//                                    "bytes", "times"}: queues a fault (names
//                                    as relay_route_named reads them)
//   /__fake/relay/clear-faults      forgets every queued fault
//   /__fake/relay/lie  {"rate", "kinds": [NAME...], "seed"}: lies at random
//                                    (kind names as for a fault: the page
//                                    lies on pulls, "forgetPush" on pushes,
//                                    "html" and "notJson" on both); GET
//                                    answers {"told": N, "forgotten": pushes
//                                    forgotten, "substituted": pages given an
//                                    op read before}
//   /__fake/relay/limits?account=A  {"quotaBytes", "quotaOps", "deviceLimit",
//                                    "compactAt", "snapshotChunkBytes",
//                                    "maxSnapshotBytes", "pullByteBudget",
//                                    "pushByteLimit", "events"}: the keys given
//   /__fake/relay/close?account=A   {"closed": bool}: sync closed or open
//   /__fake/relay/cut-off?account=A&device=ID   the device cut off (204),
//                                    or 404 for no such device
//   /__fake/relay/save?account=A    answers {"point": N}
//   /__fake/relay/restore?account=A&point=N   204, or 404 for no such point
//   GET /__fake/relay/account?account=A   head, floor, generation, devices,
//                                    ifMatchMismatches, secondBodies (op ids
//                                    offered again with another body)
//   /__fake/relay/release           lets the answers hanging now go
//   GET /__fake/relay/trickle       {"begun", "open", "sent"}: trickled answers
//                                    begun, those still being written, and
//                                    the bytes they wrote
//   GET /__fake/relay/fault         {"met": N}: queued faults met so far
//   /__fake/relay/window            begins a window over the push calls
//   GET /__fake/relay/window        {"pushes": N, "leastGapMs", "spanMs"}:
//                                    push calls answered since the window
//                                    began, the least time between two of
//                                    them (null below two) and the window's
//                                    length so far
// An absent account is the one the account routes sign in as.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_relay.hpp"
#include "service_fake.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorvane::testing {

class AuthRoutes;

enum class RelayRoute : std::uint8_t {
    Push,
    Pull,
    StagedSnapshotChunks,
    PutSnapshotChunk,
    CommitSnapshot,
    FetchSnapshotManifest,
    FetchSnapshotChunk,
    FetchKeyset,
    PutKeyset,
    RegisterDevice,
    Devices,
    RemoveDevice,
    State,
    PostEvent,
    Events,
    CreateSession,
    OpenSession,
    Session,
    PublishKey,
    Reveal,
    Confirm,
    Respond,
    Cancel,
    CutOff,
};
inline constexpr std::size_t kRelayRouteCount = 24;

// "push", "pull", "staged_snapshot_chunks", … "cut_off": the operation names.
std::string_view relay_route_name(RelayRoute route);
std::optional<RelayRoute> relay_route_named(std::string_view name);

struct RelayFault {
    enum class Kind : std::uint8_t {
        Status,            // `status` (and "retry-after" when given), nothing applied
        ApplyThenDrop,     // applied; the status line, half the answer, then the connection closes
        Hang,              // no answer until release() or the fake stops
        BadBase64,         // applied; the answer's first byte string is not base64
        ShortIdem,         // pull: the first op's id is 15 bytes
        Oversized,         // 200 with a body of `bytes` (0: the client's cap for the route plus one)
        TokenExpiredOnce,  // 401 "token expired", nothing applied
        DeviceCutOff,      // 401 "device cut off", nothing applied
        // The relay lying about a page (pull only; any other route answers
        // as if no fault were queued). Each is applied to the true answer.
        DropFirstOp,   // the page's first op left out, its cursor kept
        RepeatOp,      // the page's first op served again at its end
        SwapOps,       // the page's last two ops swapped
        ReversePage,   // the page's ops in reverse order
        EmptyPage,     // no ops, the cursor kept and more promised
        TamperOp,      // one byte of the first op's sealed body flipped
        // A relay that answers slowly (pull only): spaces one at a time, 1 ms
        // apart, `bytes` of them (0: until release()), then the true answer a
        // byte at a time; a client that gives up ends it.
        Trickle,
        // One op replaced by an op served before at or below the asked
        // position (above the snapshot), the count and the cursor kept; only
        // on a device's read at its front (no lower than any it asked from
        // before) of more than one op, so the op is one it has read.
        SubstituteOp,
        // Push only: applied and answered, then the account put back to
        // what it held just before, as if the relay had lost it; nothing
        // else reaches the relay meanwhile.
        ForgetPush,
        // Applied, then answered `status` (and "retry-after" when given) with
        // no body, as a relay that failed after its write.
        ApplyThenStatus,
        // Answers that are not the relay's, on any route, nothing applied.
        Html,          // 200 "text/html" with a sign-in page, as a captive portal serves
        NotJson,       // 200 "application/json" with a body cut inside its first array
    };
    Kind kind = Kind::Status;
    int status = 503;
    std::optional<std::string> retry_after;
    std::string body;
    std::size_t bytes = 0;
    unsigned times = 1;  // calls met; 0: every call until cleared
    unsigned after = 0;  // calls of the route answered plainly before the first one met

    static RelayFault of(Kind kind) { return RelayFault{kind, 503, std::nullopt, {}, 0, 1, 0}; }
    static RelayFault status_of(int status, std::optional<std::string> retry_after = std::nullopt,
                                std::string body = {}) {
        return RelayFault{Kind::Status, status, std::move(retry_after), std::move(body), 0, 1, 0};
    }
    RelayFault every_call() && {
        times = 0;
        return std::move(*this);
    }
    RelayFault calls(unsigned n) && {
        times = n;
        return std::move(*this);
    }
    RelayFault after_calls(unsigned n) && {
        after = n;
        return std::move(*this);
    }
};

class RelayRoutes {
public:
    using Recorder = std::function<void(RecordedRequest)>;
    using OnPush = std::function<void(const std::string& account_id, const std::string& device_id)>;

    // The largest pull answer the routes write, in bytes of JSON.
    static constexpr std::size_t kPullBodyBudget = 32u << 20;

    RelayRoutes(httplib::Server& server, AuthRoutes& auth, Recorder record, bool control_routes,
                RelayLimits defaults = {});
    ~RelayRoutes();
    RelayRoutes(const RelayRoutes&) = delete;
    RelayRoutes& operator=(const RelayRoutes&) = delete;

    // The relay the routes serve, for set-up and inspection.
    FakeRelay& model() noexcept { return *model_; }

    void fault(RelayRoute route, RelayFault fault);
    void clear_faults();
    // From now on each call of a route with no queued fault meets one of
    // `kinds` (drawn from `seed`) with probability `rate`; the page kinds
    // only on pulls. A rate of 0 turns the lies off. Counts what it did.
    void lie(double rate, std::vector<RelayFault::Kind> kinds, std::uint64_t seed);
    std::size_t lies_told() const;
    // Called after every accepted push, outside the routes' locks.
    void set_on_push(OnPush on_push);

    void set_limits(const std::string& account, RelayLimits limits);
    // A numbered copy of the account's relay state, and its restoration.
    std::uint64_t save(const std::string& account);
    bool restore(const std::string& account, std::uint64_t point);

    std::size_t if_match_mismatches() const;
    // Trickled answers: begun, still being written, and the bytes written.
    struct Trickles {
        std::size_t begun = 0;
        std::size_t open = 0;
        std::size_t sent = 0;
    };
    Trickles trickles() const;
    std::size_t faults_met() const;
    // Requests the route answered, faults included.
    std::size_t calls(RelayRoute route) const;
    // The push calls since the window began (see the control route).
    struct PushWindow {
        std::size_t pushes = 0;
        std::optional<std::chrono::milliseconds> least_gap;
        std::chrono::milliseconds span{0};
    };
    void begin_push_window();
    PushWindow push_window() const;

    // Lets the answers hanging now and the pulls waiting now go.
    void let_hanging_go();
    // The same for every later one too; the fake calls it before it stops.
    void release();

private:
    struct Answer;
    struct Caller;
    using Handler = std::function<Answer(const Caller&, const httplib::Request&)>;

    void attach(httplib::Server& server);
    void attach_control(httplib::Server& server);
    void serve(RelayRoute route, const Handler& handler, const httplib::Request& req, httplib::Response& res);
    std::optional<RelayFault> next_fault(RelayRoute route);
    // A random lie for a call with no queued fault; `mutex_` held.
    std::optional<RelayFault> lie_now(RelayRoute route);
    std::string account_or_default(const httplib::Request& req) const;
    void wait_for_push(const std::string& account, std::uint64_t head, std::chrono::milliseconds wait);

    // Writes `body` as a Trickle fault says, counted in `trickles_`.
    void trickle(httplib::Response& res, int status, std::string body, std::size_t spaces);

    Answer push(const Caller& caller, const httplib::Request& req);
    Answer pull(const Caller& caller, const httplib::Request& req);
    // SubstituteOp on a pull answer's page read after `asked`.
    void substitute_op(const std::string& account, std::uint64_t asked, nlohmann::json& page);

    AuthRoutes& auth_;
    Recorder record_;
    std::unique_ptr<FakeRelay> model_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t releases_ = 0;  // each let_hanging_go() ends the waits begun before it
    bool stopping_ = false;
    std::array<std::deque<RelayFault>, kRelayRouteCount> faults_;
    double lie_rate_ = 0;
    std::vector<RelayFault::Kind> lie_kinds_;
    std::mt19937_64 lie_random_;
    std::size_t lies_told_ = 0;
    // Of them, the pushes forgotten and the pages given an op read before.
    std::size_t pushes_forgotten_ = 0;
    std::size_t ops_substituted_ = 0;
    std::array<std::size_t, kRelayRouteCount> calls_{};
    std::chrono::steady_clock::time_point window_begun_ = std::chrono::steady_clock::now();
    std::size_t window_pushes_ = 0;
    std::optional<std::chrono::steady_clock::time_point> window_last_push_;
    std::optional<std::chrono::steady_clock::duration> window_least_gap_;
    std::size_t if_match_mismatches_ = 0;
    std::size_t faults_met_ = 0;
    Trickles trickles_;
    std::map<std::uint64_t, std::pair<std::string, FakeSavedPoint>> saved_;
    // The highest position each device (account and handle) asked a pull
    // from.
    std::map<std::pair<std::string, std::string>, std::uint64_t> pull_fronts_;
    // Held shared by every call on the relay's model, alone by a forgotten
    // push, so nothing reads what it is about to take back.
    std::shared_mutex log_lock_;
    std::uint64_t next_point_ = 0;
    OnPush on_push_;
};

}  // namespace quorvane::testing
