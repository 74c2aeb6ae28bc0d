/*
 * Sends relay requests with a bearer token and an optional device proof, retries passing failures
 * with a jittered back-off, and renews a refused token at most once per call. send_within runs the
 * loop: it builds an attempt, lets `attempted` sort the outcome into retry, error or answer, and
 * returns an answer whatever its status. Callers turn a refusal into a RelayError through
 * map_status. The token and the relay's last date sit in mutex-guarded slots behind pointers, so
 * const calls can update them and the client can still be moved. client_with_margin makes a client
 * tied to the account's current epoch.
 */
#include "sync_client/relay/relay_http.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <variant>

#include "auth/auth_state.hpp"
#include "auth/send_within.hpp"
#include "net/exchange.hpp"
#include "net/user_agent.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_support/ascii.hpp"
#include "quorvane_support/strict_json.hpp"
#include "quorvane_support/utf8.hpp"
#include "sync_client/relay/bound_session.hpp"
#include "sync_client/relay/retry_after.hpp"
#include "sync_client/relay/wire_read.hpp"

namespace quorvane::sync_client::relay {

namespace {

using quorvane_support::fail;
using Kind = RelayError::Kind;

// Whether a successful answer may be the relay's: it names a JSON media type
// ("application/json", or any "+json" suffix), or names none at all.
bool json_or_unsaid(const net::Head& head) {
    const auto said = head.header("content-type");
    if (!said) return true;
    std::string_view media = *said;
    // Parameters are cut off first, so "application/json; charset=utf-8" compares as
    // "application/json". Without a semicolon, find gives npos and substr keeps the whole value.
    media = quorvane_support::ascii::trim(media.substr(0, media.find(';')));
    constexpr std::string_view kJson = "application/json";
    constexpr std::string_view kSuffix = "+json";
    if (quorvane_support::ascii::equal_ignoring_case(media, kJson)) return true;
    // The strict comparison asks for something before the suffix: "application/problem+json"
    // passes, a bare "+json" does not.
    return media.size() > kSuffix.size() &&
           quorvane_support::ascii::equal_ignoring_case(media.substr(media.size() - kSuffix.size()), kSuffix);
}

constexpr Millis kConnectLimit{10'000};
// The longest sleep between two looks at the cancel flag during a back-off.
constexpr Millis kSleepSlice{50};
constexpr Millis kRenewalHoldOff{60'000};

net::Method net_method(RelayMethod method) {
    switch (method) {
        case RelayMethod::Get: return net::Method::Get;
        case RelayMethod::Post: return net::Method::Post;
        case RelayMethod::Put: return net::Method::Put;
        case RelayMethod::Delete: return net::Method::Delete;
    }
    return net::Method::Get;
}

bool carries_body(RelayMethod method) { return method == RelayMethod::Post || method == RelayMethod::Put; }

// A failure with no status that another attempt may get past: a time-out,
// or a connection that broke before any answer.
bool transient_transport(const net::Response& got) {
    return got.outcome == net::Outcome::TimedOut || net::broke_before_answer(got);
}

// Prefers the detail to the summary and falls back to a fixed phrase, so the error text is not
// empty.
std::string transport_text(const net::Response& got) {
    if (got.stopped == net::Stopped::Cancelled) return "cancelled";
    if (!got.detail.empty()) return got.detail;
    return got.summary.empty() ? std::string("no answer") : got.summary;
}

// The body as text: bytes that are not UTF-8 leave it empty.
std::string body_text(std::string raw) {
    if (!quorvane_support::utf8::is_valid(raw)) return {};
    return raw;
}

std::string with_detail(std::string text, std::string_view body) {
    if (auto said = read::detail(body)) text += ": " + *said;
    return text;
}

// A non-negative integer member of a JSON body, if any.
std::optional<std::uint64_t> body_number(const read::Json& body, std::string_view key) {
    // Only an integer parsed as unsigned counts: 5 is taken, while -1, 5.0 and "5" give nothing.
    const read::Json* found = read::member(body, key);
    if (!found || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::uint64_t>();
}

}  // namespace

std::string_view wire_name(RelayMethod method) {
    switch (method) {
        case RelayMethod::Get: return "GET";
        case RelayMethod::Post: return "POST";
        case RelayMethod::Put: return "PUT";
        case RelayMethod::Delete: return "DELETE";
    }
    return "GET";
}

RelayClock RelayClock::system() {
    return {[] { return std::chrono::system_clock::now(); }, [] { return std::chrono::steady_clock::now(); },
            [](Millis d) { std::this_thread::sleep_for(d); }};
}

RelayHttp::RelayHttp(std::string api_base, std::string platform, std::optional<auth::DeviceBinding> binding,
                     std::optional<std::string> token, std::unique_ptr<RelaySession> session, RelayClock clock)
    : api_base_(std::move(api_base)),
      platform_(std::move(platform)),
      binding_(std::move(binding)),
      token_(std::make_unique<TokenSlot>()),
      relay_time_(std::make_unique<RelayTime>()),
      session_(std::move(session)),
      clock_(std::move(clock)) {
    token_->token = std::move(token);
}

// The slots move by pointer, since a mutex cannot be moved. A moved-from client is left with null
// slots that its calls dereference, so it may only be destroyed or assigned to.
RelayHttp::RelayHttp(RelayHttp&&) noexcept = default;
RelayHttp& RelayHttp::operator=(RelayHttp&&) noexcept = default;
RelayHttp::~RelayHttp() = default;

// Turns off renewal as well as retries, but renewal only for the hold-off, counted on the steady
// clock from this call. During that time a 401 goes straight back to the caller. A later
// with_retries restores the retries and leaves the hold-off in place.
RelayHttp RelayHttp::without_retries() && {
    retries_ = 0;
    no_renewal_until_ = clock_.steady() + kRenewalHoldOff;
    return std::move(*this);
}

RelayHttp RelayHttp::with_timeout(Millis timeout) && {
    timeout_ = timeout;
    return std::move(*this);
}

RelayHttp RelayHttp::with_retries(std::uint32_t retries) && {
    retries_ = retries;
    return std::move(*this);
}

RelayHttp RelayHttp::with_cancel(CancelFlag flag) && {
    cancel_flag_ = std::move(flag);
    return std::move(*this);
}

RelayHttp RelayHttp::with_ca_file(std::string path) && {
    ca_file_ = std::move(path);
    return std::move(*this);
}

// Gives the token now in the slot, which may be a renewed one, with the epoch it belongs to. A
// client without a session has no epoch to name and gives nothing.
std::optional<std::pair<std::string, std::uint64_t>> RelayHttp::issued() const {
    if (!session_) return std::nullopt;
    auto token = current_token();
    if (!token) return std::nullopt;
    return std::pair(std::move(*token), session_->epoch());
}

// Returns a copy made under the lock, because a renewal in another call may replace the token at
// any moment.
std::optional<std::string> RelayHttp::current_token() const {
    std::lock_guard hold(token_->mutex);
    return token_->token;
}

bool RelayHttp::cancelled() const { return cancel_flag_ && cancel_flag_->load(std::memory_order_acquire); }

bool RelayHttp::may_renew() const {
    return session_ && (!no_renewal_until_ || clock_.steady() >= *no_renewal_until_);
}

std::string RelayHttp::url(std::string_view path, std::optional<std::string_view> query) const {
    // All trailing slashes of the base go, so a path that starts with a slash joins with exactly
    // one. The query is appended as given and must already be encoded.
    std::string_view base = api_base_;
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string out;
    out.reserve(base.size() + path.size() + (query ? query->size() + 1 : 0));
    out.append(base).append(path);
    if (query) out.append("?").append(*query);
    return out;
}

std::vector<std::string> RelayHttp::request_headers(RelayMethod method, std::string_view path,
                                                    const std::string& token,
                                                    std::optional<std::uint64_t> if_match) const {
    const std::string& platform = platform_;
    std::vector<std::string> out;
    // Eight is the fullest set: five fixed lines, then the proof, if-match and content-type.
    out.reserve(8);
    out.push_back("authorization: Bearer " + token);
    out.push_back(net::user_agent_header(platform));
    out.push_back("x-quorvane-client: desktop");
    out.push_back("x-quorvane-platform: " + platform);
    out.push_back("accept: application/json");
    if (binding_) {
        // The proof is made over the method, the path without its query, and the token's bytes, so
        // a renewed token needs a new proof.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(token.data());
        out.push_back("x-quorvane-device-proof: " +
                      binding_->proof_now(wire_name(method), path, std::span(bytes, token.size())));
    }
    if (if_match) out.push_back("if-match: " + std::to_string(*if_match));
    if (carries_body(method)) out.push_back("content-type: application/json");
    return out;
}

// Picks a wait between zero and a ceiling that doubles with each attempt, then raises it if the
// relay asked for longer. For attempt 2, not slow, the ceiling is 400 * 4 = 1600 ms; a jitter of
// 0.5 gives 800 ms, and a Retry-After of 3 raises that to 3000 ms.
Millis backoff_wait(std::uint32_t attempt, std::optional<std::uint64_t> retry_after, bool slow,
                    std::chrono::system_clock::time_point wall_now) {
    double jitter = 0;
    const auto since = wall_now.time_since_epoch();
    // A clock set before 1970 would give a negative remainder; the jitter then stays 0 and only
    // Retry-After can cause a wait.
    if (since.count() >= 0) {
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
        // The part of the time below a millisecond serves as the random fraction: 250,000 ns gives
        // 0.25. The cap keeps the wait below the ceiling.
        jitter = std::min(static_cast<double>(nanos % 1'000'000) / 1'000'000.0, 0.999);
    }
    // The 30-second cap takes hold from attempt 7 normally (400 * 128 = 51,200) and from attempt 4
    // when slow (2000 * 16 = 32,000). Limiting the exponent to 10 keeps the power small for any
    // attempt number.
    const double ceiling =
        std::min((slow ? 2'000.0 : 400.0) * std::ldexp(1.0, static_cast<int>(std::min<std::uint32_t>(attempt, 10))),
                 30'000.0);
    Millis wait(static_cast<Millis::rep>(std::floor(ceiling * jitter)));
    // Compares whole seconds: a wait of 1500 ms already satisfies a Retry-After of 1 and stays as
    // it is, while 2 replaces it with 2000 ms.
    if (retry_after && *retry_after > static_cast<std::uint64_t>(wait.count() / 1000)) {
        // Bounds the seconds so that the multiplication by 1000 cannot overflow.
        constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<Millis::rep>::max() / 1000);
        wait = Millis(static_cast<Millis::rep>(std::min(*retry_after, most)) * 1000);
    }
    return wait;
}

void RelayHttp::backoff(std::uint32_t attempt, std::optional<std::uint64_t> retry_after, bool slow) const {
    Millis left = backoff_wait(attempt, retry_after, slow, clock_.wall());
    // With no flag nothing can interrupt the wait, so one sleep is enough.
    if (!cancel_flag_) {
        if (left.count() > 0) clock_.sleep(left);
        return;
    }
    // Sleeps in slices, 120 ms as 50, 50 and 20, and stops early on a cancel. It does not report
    // the cancel; send_within finds it at the top of its loop.
    while (left.count() > 0 && !cancelled()) {
        const Millis slice = std::min(left, kSleepSlice);
        clock_.sleep(slice);
        left -= slice;
    }
}

namespace {

// One attempt's request. The header lines carry a proof made afresh for
// each attempt; one byte past the cap tells an oversized body from one
// that fits.
net::Request attempt_request(RelayMethod method, const std::string& target, std::vector<std::string> headers,
                             std::string_view sent, Millis limit, std::size_t cap, const std::string& ca_file,
                             const std::atomic<bool>* cancel) {
    net::Request request;
    request.method = net_method(method);
    request.url = target;
    request.headers = std::move(headers);
    request.body = sent;
    // Connecting may not take longer than the whole attempt: a limit of 3,000 ms also lowers the
    // connect limit to 3,000.
    request.limits.connect = std::min(kConnectLimit, limit);
    request.limits.total = limit;
    request.body_cap = cap + 1;
    request.ca_file = ca_file;
    request.cancel = cancel;
    return request;
}

// Another attempt after a back-off; `slow` for a 503's longer waits.
struct Again {
    std::optional<std::uint64_t> retry_after;
    bool slow = false;
};

// What one exchange that was not cancelled came to: another attempt, the
// call's error, or the relay's answer. `may_retry` while attempts are left.
std::variant<Again, RelayError, RelayResponse> attempted(net::Response got, RelayMethod method, std::string_view path,
                                                         Millis limit, std::size_t cap, bool may_retry,
                                                         std::chrono::system_clock::time_point wall_now) {
    if (got.outcome != net::Outcome::Replied) {
        // The method plays no part here, so a POST that timed out is sent again too.
        if (may_retry && transient_transport(got)) return Again{};
        return RelayError::transport(transport_text(got));
    }

    // An error from this point turns a reply that did arrive into a transport failure, with no
    // retry.
    if (auto e = quorvane_support::faults::point_error("relay.answered")) return RelayError::transport(e.message());
    const auto status = static_cast<std::uint16_t>(got.head.status);
    std::optional<std::uint64_t> retry_after;
    if (auto value = got.head.header("retry-after")) retry_after = retry_after_secs(*value, wall_now);
    if ((status == 429 || status == 503) && may_retry) {
        // A wait longer than an attempt may last is not slept here: the
        // answer stands and the caller's own back-off takes over, so one
        // answer cannot hold the calling flow for hours.
        const bool too_long =
            retry_after && *retry_after > static_cast<std::uint64_t>(std::max<Millis::rep>(limit.count(), 0) / 1000);
        // With a limit of 30,000 ms, a Retry-After of 30 is waited out and 31 is not. Without the
        // header the back-off chooses the wait alone. A 429 or 503 that is not retried goes on
        // through the checks below like any other status.
        if (!too_long) return Again{retry_after, status == 503};
    }

    // Must come before the completeness test: a body stopped at cap + 1 bytes is too large, not
    // broken off. A body of exactly `cap` bytes passes.
    if (got.body.size() > cap) {
        return RelayError::malformed("the relay's response to " + std::string(wire_name(method)) + " " +
                                     std::string(path) + " is too large (over " + std::to_string(cap) + " bytes)");
    }
    // An answer whose body broke off is no answer: decoding half of it
    // would make a dropped connection a malformed relay, which halts
    // sync for good. It fails as the transport failure it is, retried
    // like one (a push the relay applied is offered again under the
    // same op ids, which it logs once).
    if (!got.complete && got.stopped != net::Stopped::BodyCap) {
        if (may_retry) return Again{};
        return RelayError::transport("the relay's answer broke off: " + transport_text(got));
    }
    // Only a 2xx with a body is held to the content type. An error status keeps its meaning even
    // when its body is an HTML page, and an empty success has nothing to decode.
    if (status >= 200 && status <= 299 && !got.body.empty() && !json_or_unsaid(got.head)) {
        // json_or_unsaid is false only when the header is present, so the dereference holds. The
        // quoted value is cut to 64 bytes to keep the message short.
        return RelayError::transport(
            "the answer is not the relay's: its content type is " +
            std::string(quorvane_support::ascii::trim(*got.head.header("content-type")).substr(0, 64)));
    }
    return RelayResponse{status, body_text(std::move(got.body)), retry_after};
}

}  // namespace

// Needs a session, which may_renew has checked for the caller. The result has three forms: a new
// token, an empty optional when the session cannot renew, or an error when the renewal itself
// failed.
RelayResult<std::optional<std::string>> RelayHttp::renewed_bearer(const std::string& token) const {
    if (cancelled()) return fail(RelayError::transport("cancelled"));
    RelayRenewal renewal = session_->renew(token);
    // The renewal may take a while. If a cancel came in the meantime, the call ends here and the
    // new token is not put in the slot.
    if (cancelled()) return fail(RelayError::transport("cancelled"));
    switch (renewal.kind) {
        case RelayRenewal::Kind::Renewed: {
            std::lock_guard hold(token_->mutex);
            // The slot gets a copy, so later calls on this client start with the new token; the
            // caller gets the original.
            token_->token = renewal.token;
            return std::optional<std::string>(std::move(renewal.token));
        }
        case RelayRenewal::Kind::CannotRenew:
            break;
        case RelayRenewal::Kind::RenewFailed:
            return fail(std::move(renewal.error));
    }
    return std::optional<std::string>();
}

// Estimates the relay's clock from its last Date header plus the steady time since then, so a
// change to the local wall clock has no effect. A date seen 90 seconds ago comes back 90 seconds
// later. The lock keeps the date and its moment of arrival a matching pair.
std::optional<std::chrono::system_clock::time_point> RelayHttp::relay_now() const {
    std::lock_guard hold(relay_time_->mutex);
    if (!relay_time_->date) return std::nullopt;
    return *relay_time_->date + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                    clock_.steady() - relay_time_->seen);
}

RelayResult<RelayResponse> RelayHttp::send_within(RelayMethod method, std::string_view path,
                                                  std::optional<std::string_view> query,
                                                  std::optional<std::uint64_t> if_match,
                                                  std::optional<std::string_view> body, Millis limit,
                                                  std::size_t cap) const {
    // The call works on its own copy of the token; a renewal made by another call does not change
    // it midway. Without a token it fails before anything is sent.
    std::optional<std::string> token = current_token();
    if (!token) return fail(RelayError::of(Kind::Unauthorized));
    const std::string target = url(path, query);
    // A body handed in with GET or DELETE is dropped, in step with the content-type header, which
    // those methods do not get either.
    const std::string_view sent = carries_body(method) ? body.value_or(std::string_view()) : std::string_view();
    bool renewed = false;
    std::uint32_t attempt = 0;
    for (;;) {
        // Runs before each attempt, so it also catches a cancel that cut a back-off short.
        if (cancelled()) return fail(RelayError::transport("cancelled"));
        // The account may have signed out or changed during a back-off or renewal; this check
        // keeps the old session's token from being sent again.
        if (session_ && !session_->still_bound()) return fail(RelayError::of(Kind::Unauthorized));

        const net::Request request = attempt_request(method, target, request_headers(method, path, *token, if_match),
                                                     sent, limit, cap, ca_file_, cancel_flag_.get());
        if (auto e = quorvane_support::faults::point_error("relay.send")) return fail(RelayError::transport(e.message()));
        net::Response got = net::exchange(request);
        // A reply that arrived still counts when the flag was set meanwhile. Only an exchange
        // without one is reported as cancelled.
        if (got.outcome != net::Outcome::Replied && (got.stopped == net::Stopped::Cancelled || cancelled()))
            return fail(RelayError::transport("cancelled"));
        // Runs before the reply is sorted, so a 401 or 503 updates the relay's time as well. A
        // missing or unreadable date leaves the last one in place.
        if (got.outcome == net::Outcome::Replied)
            if (auto said = got.head.header("date"))
                if (auto date = http_date(*said)) {
                    std::lock_guard hold(relay_time_->mutex);
                    relay_time_->date = *date;
                    relay_time_->seen = clock_.steady();
                }

        // With retries_ at 2, attempts 0 and 1 may be followed by another and attempt 2 may not,
        // so three exchanges at most before a renewal.
        auto next = attempted(std::move(got), method, path, limit, cap, attempt < retries_, clock_.wall());
        if (const auto* again = std::get_if<Again>(&next)) {
            // The back-off sees the number before it is raised, so the first wait has the lowest
            // ceiling, 400 ms or 2,000 ms when slow.
            backoff(attempt, again->retry_after, again->slow);
            ++attempt;
            continue;
        }
        if (auto* error = std::get_if<RelayError>(&next)) return fail(std::move(*error));
        RelayResponse& answer = std::get<RelayResponse>(next);

        // A new token does not help a device that is unknown or cut off, so those answers go back
        // as they are. `renewed` stops the loop when the relay refuses the new token too.
        if (answer.status == 401 && !renewed && may_renew() && !read::is_unknown_device(answer.body) &&
            !read::is_cut_off(answer.body)) {
            auto bearer = renewed_bearer(*token);
            if (!bearer) return fail(std::move(bearer).error());
            // An empty result means the session cannot renew; control falls through and the caller
            // gets the original 401.
            if (*bearer) {
                token = std::move(**bearer);
                renewed = true;
                // The new token starts with a full set of retries and the shortest back-off.
                attempt = 0;
                continue;
            }
        }
        return std::move(answer);
    }
}

// Meant for answers the caller has already judged a refusal: a 2xx would come out as an unexpected
// status. The pairing mark changes the reading of 409, 410 and 429 only.
RelayError map_status(std::uint16_t status, std::string_view body, std::optional<std::uint64_t> retry_after,
                      bool pairing) {
    switch (status) {
        case 400: return RelayError::malformed(read::detail(body).value_or("bad request"));
        case 401:
            if (read::is_unknown_device(body)) return RelayError::of(Kind::UnknownDevice);
            // Cut off by another of the account's devices: no renewal lets it in.
            if (read::is_cut_off(body)) return RelayError::cut_off();
            return RelayError::of(Kind::Unauthorized);
        // The body is not read for amounts, so both are given as 0.
        case 402: return RelayError::quota_exceeded(0, 0);
        case 403:
            // The text must match exactly, case included, for the refusal to count as sync being
            // closed.
            if (read::detail(body) == std::optional<std::string>("sync is not open on this server"))
                return RelayError::of(Kind::SyncClosed);
            // Any other refusal reads as an unexpected status, its detail kept.
            break;
        case 409: {
            if (pairing) return RelayError::of(Kind::PairSessionAnswered);
            auto parsed = quorvane_support::json::parse_strict(body);
            const read::Json json = parsed ? std::move(*parsed) : read::Json();
            // One status covers two conflicts, told apart by the `error` text, ignoring case and
            // outer blanks: " Collect Floor " matches. Anything else is a generation conflict. A
            // number that is absent or unusable becomes 0.
            if (const read::Json* error = read::member(json, "error"); error && error->is_string() &&
                quorvane_support::ascii::equal_ignoring_case(
                    quorvane_support::ascii::trim(error->get_ref<const std::string&>()), "collect floor")) {
                return RelayError::collect_floor(body_number(json, "accept").value_or(0));
            }
            return RelayError::generation_conflict(body_number(json, "generation").value_or(0));
        }
        case 410: return RelayError::of(pairing ? Kind::PairSessionGone : Kind::CursorGone);
        case 412: return RelayError::of(Kind::PairNotConfirmed);
        case 413: {
            auto parsed = quorvane_support::json::parse_strict(body);
            const read::Json json = parsed ? std::move(*parsed) : read::Json();
            auto limit = body_number(json, "limit_bytes");
            // `limit_bytes` wins over `limit`; with neither, the limit is given as 0.
            if (!limit) limit = body_number(json, "limit");
            return RelayError::too_large(limit.value_or(0));
        }
        case 429:
            if (pairing) return RelayError::of(Kind::PairRateLimited);
            return RelayError::rate_limited(retry_after);
        default:
            break;
    }
    if (status >= 500 && status <= 599) {
        RelayError unavailable = RelayError::of(Kind::Unavailable);
        // Keeps the relay's requested wait for the caller, which needs it when `attempted`
        // declined to sleep that long.
        unavailable.retry_after_secs = retry_after;
        return unavailable;
    }
    return RelayError::transport(with_detail("unexpected status " + std::to_string(status), body));
}

// The token and the epoch come from one call, so the BoundSession is tied to the epoch its token
// was given under. It keeps a pointer to `auth`, which must therefore outlive the returned client.
quorvane_support::Result<RelayHttp, error::BridgeError> client_with_margin(auth::AuthState& auth,
                                                                           std::string api_base,
                                                                           std::int64_t margin_ms,
                                                                           RelayClock clock) {
    auto [epoch, renewal] = auth.current_bearer_with_margin(margin_ms);
    // Being signed out becomes a gate with a prompt to sign in, while a failed renewal keeps its
    // own reason.
    if (std::holds_alternative<auth::SignedOut>(renewal))
        return fail(error::BridgeError::sync_gated("sign in to sync"));
    if (auto* failed = std::get_if<auth::NotRenewed>(&renewal)) return fail(auth::to_bridge(*failed));
    return RelayHttp(std::move(api_base), auth.api().platform(), auth.binding(), std::get<std::string>(std::move(renewal)),
                     std::make_unique<BoundSession>(auth, epoch), std::move(clock));
}

}  // namespace quorvane::sync_client::relay
