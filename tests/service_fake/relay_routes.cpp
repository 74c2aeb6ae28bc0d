/*
 * Serves the relay's sync and pairing routes over HTTP from one FakeRelay model, and can be told
 * to misbehave. A request goes through serve(): it is recorded, its headers, bearer and device
 * proof are checked, next_fault() may draw a fault, the route's handler runs for the caller's
 * account, and the answer is bent as the fault asks. Handlers throw BadRequest for input they
 * cannot read and return an Answer otherwise. mutex_ guards faults, counters and waits, while
 * log_lock_ keeps a forgotten push apart from page reads and the other handlers. Control routes
 * set faults, limits and saved points and read the counters.
 */
#include "relay_routes.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>

#include "auth_routes.hpp"
#include "device_proof.hpp"
#include "lower.hpp"
#include "push_as_sent.hpp"
#include "quorvane_support/base64.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane::testing {

namespace {

using Json = nlohmann::json;
using relay::RelayError;
using Kind = RelayError::Kind;
namespace b64 = quorvane_support::base64;

// Indexed by the enumerator's value through slot(), so the order must follow RelayRoute. A name
// too many fails to compile, but one too few leaves an empty name at the end. The fault control
// route looks routes up by these names.
constexpr std::string_view kRouteNames[kRelayRouteCount] = {
    "push",           "pull",         "staged_snapshot_chunks", "put_snapshot_chunk", "commit_snapshot",
    "fetch_snapshot_manifest", "fetch_snapshot_chunk", "fetch_keyset", "put_keyset", "register_device",
    "devices",        "remove_device", "state",                 "post_event",         "events",
    "create_session", "open_session", "session",                "publish_key",        "reveal",
    "confirm",        "respond",      "cancel",                 "cut_off"};

// The client's cap for each route's answer.
std::size_t client_cap(RelayRoute route) {
    // serve() uses this for an Oversized fault that gives no size of its own: one byte over the
    // cap, so 65'537 bytes for a push and 35'651'585 for a pull.
    switch (route) {
        case RelayRoute::Pull:
        case RelayRoute::StagedSnapshotChunks:
        case RelayRoute::FetchSnapshotManifest:
        case RelayRoute::FetchSnapshotChunk:
            return 35'651'584;
        default:
            return 65'536;
    }
}

// The index of a route in kRouteNames, faults_ and calls_.
std::size_t slot(RelayRoute route) { return static_cast<std::size_t>(route); }

// Why a request body or query is refused, as the 400 answer says it.
struct BadRequest {
    // The reading helpers below throw this from inside a handler; serve() catches it and sends the
    // text as the error. Handlers read their input before they ask the model for a change, so a
    // request refused this way leaves the model as it was.
    std::string what;
};

std::string bearer_of(const httplib::Request& req) {
    // The prefix is matched with its case and one space. Another scheme, or no header, gives an
    // empty token, which serve() refuses as invalid.
    const std::string value = req.get_header_value("authorization");
    return value.starts_with("Bearer ") ? value.substr(7) : std::string();
}

bool client_headers(const httplib::Request& req) {
    return req.get_header_value("user-agent").starts_with("QuorvaneDesktop/") &&
           req.get_header_value("x-quorvane-client") == "desktop" &&
           !req.get_header_value("x-quorvane-platform").empty() &&
           req.get_header_value("accept") == "application/json";
}

std::string path_as_sent(const httplib::Request& req) {
    // The device proof is checked against the path as the client wrote it, while req.path has its
    // percent escapes decoded. From a target of /v1/sync/devices/a%2Fb?x=1 this keeps
    // /v1/sync/devices/a%2Fb, and a target without a question mark comes back whole.
    const std::string& target = req.target;
    return target.substr(0, target.find('?'));
}

Json object_body(const httplib::Request& req) {
    // An array, a bare value or text the strict parser rejects ends in the same refusal, so
    // callers may look up members without checking the type first.
    auto parsed = quorvane_support::json::parse_strict(req.body);
    if (!parsed || !parsed->is_object()) throw BadRequest{"the body is not a JSON object"};
    return std::move(*parsed);
}

const Json& key(const Json& body, const char* name) {
    const auto found = body.find(name);
    if (found == body.end()) throw BadRequest{std::string("missing ") + name};
    return *found;
}

std::uint64_t number(const Json& body, const char* name) {
    const Json& value = key(body, name);
    // -1 and 1.5 are held as signed and floating numbers, so they are refused here instead of
    // being converted.
    if (!value.is_number_unsigned()) throw BadRequest{std::string(name) + " is not a non-negative integer"};
    return value.get<std::uint64_t>();
}

std::string text(const Json& body, const char* name) {
    const Json& value = key(body, name);
    if (!value.is_string()) throw BadRequest{std::string(name) + " is not a string"};
    return value.get<std::string>();
}

relay::Bytes decoded(std::string_view text, const char* name) {
    auto decoded = b64::decode(text);
    if (!decoded) throw BadRequest{std::string(name) + " is not canonical base64"};
    return std::move(*decoded);
}

relay::Bytes bytes(const Json& body, const char* name) { return decoded(text(body, name), name); }

template <std::size_t N>
std::array<std::uint8_t, N> fixed_of(relay::Bytes raw, const char* name) {
    // The length is checked before the copy, since a longer input would run past the array. An
    // idem is read with N = 16, a key or digest with N = 32.
    if (raw.size() != N) throw BadRequest{std::string(name) + " has the wrong length"};
    std::array<std::uint8_t, N> out{};
    std::copy(raw.begin(), raw.end(), out.begin());
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> fixed(const Json& body, const char* name) {
    return fixed_of<N>(bytes(body, name), name);
}

std::uint64_t query_number(const httplib::Request& req, const char* name) {
    if (!req.has_param(name)) throw BadRequest{std::string("missing ") + name};
    const std::string value = req.get_param_value(name);
    // Digits are checked first because std::stoull alone would accept leading blanks and a sign,
    // and would turn -1 into the largest value.
    if (value.empty() || value.size() > 20 || value.find_first_not_of("0123456789") != std::string::npos)
        throw BadRequest{std::string(name) + " is not a number"};
    return std::stoull(value);
}

relay::Cursor cursor_of(std::string_view token) {
    auto cursor = relay::Cursor::parse(token);
    if (!cursor) throw BadRequest{"bad cursor"};
    return *cursor;
}

std::optional<RelayFault::Kind> lie_kind_named(const std::string& name) {
    // A smaller set than the fault control route takes: these are the kinds lie_now() can place on
    // a pull or a push, and names such as hang or status are refused for lying.
    static const std::map<std::string, RelayFault::Kind> kinds = {
        {"dropFirstOp", RelayFault::Kind::DropFirstOp}, {"repeatOp", RelayFault::Kind::RepeatOp},
        {"swapOps", RelayFault::Kind::SwapOps},         {"reversePage", RelayFault::Kind::ReversePage},
        {"emptyPage", RelayFault::Kind::EmptyPage},     {"html", RelayFault::Kind::Html},
        {"notJson", RelayFault::Kind::NotJson},         {"tamperOp", RelayFault::Kind::TamperOp},
        {"trickle", RelayFault::Kind::Trickle},
        {"substituteOp", RelayFault::Kind::SubstituteOp},
        {"forgetPush", RelayFault::Kind::ForgetPush}};
    const auto found = kinds.find(name);
    if (found == kinds.end()) return std::nullopt;
    return found->second;
}

// A pull answer as a lying relay would give it; other kinds leave it alone.
void misstate_page(RelayFault::Kind kind, Json& page) {
    using Kind = RelayFault::Kind;
    // The page's cursor is left as the model gave it in each case, so a client that goes by it
    // moves on as if the list had been honest.
    Json& ops = page["ops"];
    if (!ops.is_array()) return;
    switch (kind) {
        case Kind::DropFirstOp:
            if (!ops.empty()) ops.erase(ops.begin());
            return;
        case Kind::RepeatOp:
            // The copy goes to the end, so [a, b] becomes [a, b, a], and the repeat stands next to
            // its original just when the page held one op.
            if (!ops.empty()) ops.push_back(ops.front());
            return;
        case Kind::SwapOps:
            // [a, b, c] becomes [a, c, b]; a page of one op has nothing to swap and stays honest.
            if (ops.size() >= 2) std::swap(ops[ops.size() - 1], ops[ops.size() - 2]);
            return;
        case Kind::ReversePage: {
            Json reversed = Json::array();
            for (auto it = ops.rbegin(); it != ops.rend(); ++it) reversed.push_back(*it);
            ops = std::move(reversed);
            return;
        }
        case Kind::EmptyPage:
            ops = Json::array();
            page["has_more"] = true;
            return;
        case Kind::TamperOp: {
            if (ops.empty() || !ops[0].contains("body") || !ops[0]["body"].is_string()) return;
            // One bit of the middle byte is flipped, index 5 of a 10-byte body, and the bytes are
            // encoded anew. The text is still good base64 of the same length, so the damage shows
            // only when the sealed bytes themselves are checked.
            auto sealed = b64::decode(ops[0]["body"].get<std::string>());
            if (!sealed || sealed->empty()) return;
            (*sealed)[sealed->size() / 2] ^= 0x01;
            ops[0]["body"] = b64::encode(*sealed);
            return;
        }
        default: return;
    }
}

void if_match_is(const httplib::Request& req, std::uint64_t expect_generation, std::size_t& mismatches) {
    // Compared as text: for generation 7 the header must be 7 with no quotes or leading zeros, and
    // a missing header reads as empty and fails. Callers hold mutex_, because mismatches refers to
    // the shared counter; the throw lets their lock go as it unwinds.
    if (req.get_header_value("if-match") == std::to_string(expect_generation)) return;
    ++mismatches;
    throw BadRequest{"if-match differs from expect_generation"};
}

relay::PairSessionId session_id_of(std::string_view text) {
    relay::PairSessionId id{};
    std::size_t nibble = 0;
    // Hex digits fill the id from the front, high half first: a then 3 gives 0xa0, then 0xa3.
    // Dashes are skipped wherever they stand, capitals are refused, and the count at the end makes
    // sure that all 16 bytes were filled.
    for (char c : text) {
        if (c == '-') continue;
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0 || nibble >= 32) throw BadRequest{"bad session id"};
        id[nibble / 2] = static_cast<std::uint8_t>(id[nibble / 2] | (v << (nibble % 2 == 0 ? 4 : 0)));
        ++nibble;
    }
    if (nibble != 32) throw BadRequest{"bad session id"};
    return id;
}

std::string session_id_text(const relay::PairSessionId& id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all, which is the length the session routes match.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[id[i] >> 4]);
        out.push_back(kHex[id[i] & 15]);
    }
    return out;
}

std::string rfc3339(std::int64_t ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(ms)};
    // floor rounds towards the past, so the rest is never negative: -1 ms falls on the day before
    // the epoch at 23:59:59.999. A time of 61'001 ms reads 00:01:01.001 on the epoch's own day.
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return out;
}

Json session_json(const relay::SessionView& view) {
    Json out{{"session_id", session_id_text(view.session_id)},
             {"mode", static_cast<int>(view.mode)},
             {"label", view.label},
             {"j_confirmed", view.j_confirmed},
             {"expires_at", rfc3339(view.expires_at)}};
    // Byte fields that are not set yet are sent as null, not left out, so a view has the same
    // members at each stage of the pairing.
    out["pk_j"] = view.pk_j ? Json(b64::encode(*view.pk_j)) : Json(nullptr);
    out["commitment"] = view.commitment ? Json(b64::encode(*view.commitment)) : Json(nullptr);
    out["pk_a"] = view.pk_a ? Json(b64::encode(*view.pk_a)) : Json(nullptr);
    out["sealed"] = view.sealed ? Json(b64::encode(*view.sealed)) : Json(nullptr);
    return out;
}

// Replaces the first byte string of an answer with text that is no base64.
bool spoil_base64(Json& value) {
    static constexpr const char* kByteKeys[] = {"body", "idem", "label", "manifest", "sealed", "sha256", "pk_j", "pk_a",
                                                "commitment"};
    // The object's own members named above are tried first, then its nested values in turn. In a
    // pull page neither cursor nor has_more is named there, so the search goes into ops and spoils
    // the body of the first op. Null members are passed over, and an answer with no match is left
    // as it was.
    if (value.is_object()) {
        for (const char* name : kByteKeys) {
            if (auto found = value.find(name); found != value.end() && found->is_string()) {
                *found = "not*base64=";
                return true;
            }
        }
        for (auto& member : value) {
            if (spoil_base64(member)) return true;
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            // A bare string in an array is taken to be bytes, as in the events answer, which is a
            // list of base64 texts.
            if (element.is_string()) {
                element = "not*base64=";
                return true;
            }
            if (spoil_base64(element)) return true;
        }
    }
    return false;
}

}  // namespace

std::string_view relay_route_name(RelayRoute route) { return kRouteNames[slot(route)]; }

std::optional<RelayRoute> relay_route_named(std::string_view name) {
    for (std::size_t i = 0; i < kRelayRouteCount; ++i) {
        if (kRouteNames[i] == name) return static_cast<RelayRoute>(i);
    }
    return std::nullopt;
}

// What a route answers: a status and a JSON body (none for an empty body),
// or the relay's refusal.
struct RelayRoutes::Answer {
    int status = 200;
    std::optional<Json> body;
    // When set, serve() ignores the other members and sends what wire_refusal() makes of it.
    std::optional<RelayError> refusal;
    std::vector<std::pair<std::string, std::string>> headers;
    // A pull of more than one op asked from the device's front.
    bool at_front = false;

    static Answer of(int status, std::optional<Json> body = std::nullopt) {
        return Answer{status, std::move(body), std::nullopt, {}, false};
    }
    static Answer refused(RelayError error) { return Answer{0, std::nullopt, std::move(error), {}, false}; }
};

// What a handler is told of its caller: the account that owns the bearer token, never one named in
// the request, and the relay as opened for that account. serve() builds one for each handler call.
struct RelayRoutes::Caller {
    std::string account;
    FakeAccountRelay relay;
};

namespace {

// The status and body the client maps back to the refusal.
std::pair<int, Json> wire_refusal(const RelayError& error, RelayRoute route) {
    // error.value is sent under a name that depends on the kind: limit, generation, accept,
    // bytes_used or limit_bytes. Kinds that share a status, such as the two 401s or the 409s, are
    // told apart by the error text, so changing a text changes what the client can recognise.
    switch (error.kind) {
        case Kind::Unauthorized: return {401, {{"error", "device cut off"}}};
        case Kind::UnknownDevice: return {401, {{"error", "unknown device"}}};
        case Kind::SyncClosed: return {403, {{"error", "sync is not open on this server"}}};
        case Kind::DeviceLimit: return {403, {{"error", "device limit reached"}, {"limit", error.value}}};
        case Kind::CursorGone: return {410, {{"error", "cursor gone"}}};
        case Kind::GenerationConflict: return {409, {{"error", "generation conflict"}, {"generation", error.value}}};
        case Kind::CollectFloor: return {409, {{"error", "collect floor"}, {"accept", error.value}}};
        case Kind::QuotaExceeded: return {402, {{"error", "quota exceeded"}, {"bytes_used", error.value}}};
        case Kind::TooLarge: return {413, {{"error", "too large"}, {"limit_bytes", error.value}}};
        case Kind::PairSessionGone: return {410, {{"error", "session gone"}}};
        case Kind::PairSessionAnswered: return {409, {{"error", "session answered"}}};
        case Kind::PairNotConfirmed: return {412, {{"error", "not confirmed"}}};
        case Kind::PairRateLimited:
        case Kind::RateLimited: return {429, {{"error", "slow down"}}};
        case Kind::Unsupported: return {404, {{"error", "not offered"}}};
        case Kind::Malformed:
            // A chunk the relay does not hold is "not found" on its route.
            if (route == RelayRoute::FetchSnapshotChunk) return {404, {{"error", error.text}}};
            return {400, {{"error", error.text}}};
        default:
            break;
    }
    // Kinds not named above end here as a plain 503.
    return {503, {{"error", "unavailable"}}};
}

}  // namespace

// The handlers registered here capture this and the server keeps them, so the object must stay in
// place for as long as the server may call them.
RelayRoutes::RelayRoutes(httplib::Server& server, AuthRoutes& auth, Recorder record, bool control_routes,
                         RelayLimits defaults)
    : auth_(auth),
      record_(std::move(record)),
      model_(std::make_unique<FakeRelay>(
          [] {
              // Wall-clock milliseconds since the epoch, the unit rfc3339() takes. The push gaps
              // below use the steady clock instead, which a change of the system time does not
              // move.
              return std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                  .count();
          },
          defaults)) {
    attach(server);
    if (control_routes) attach_control(server);
}

// Wakes waiting handlers but does not wait for them to return.
RelayRoutes::~RelayRoutes() { release(); }

void RelayRoutes::fault(RelayRoute route, RelayFault fault) {
    std::lock_guard lock(mutex_);
    faults_[slot(route)].push_back(std::move(fault));
}

void RelayRoutes::clear_faults() {
    std::lock_guard lock(mutex_);
    // Lying set by lie() goes on, and a fault already handed to a request still runs its course.
    for (auto& queue : faults_) queue.clear();
}

void RelayRoutes::set_on_push(OnPush on_push) {
    std::lock_guard lock(mutex_);
    on_push_ = std::move(on_push);
}

void RelayRoutes::set_limits(const std::string& account, RelayLimits limits) { model_->set_limits(account, limits); }

std::uint64_t RelayRoutes::save(const std::string& account) {
    FakeSavedPoint point = model_->save_point(account);
    std::lock_guard lock(mutex_);
    // Point numbers are shared by the accounts, so the account is kept with the point for
    // restore() to check.
    saved_[++next_point_] = {account, std::move(point)};
    return next_point_;
}

bool RelayRoutes::restore(const std::string& account, std::uint64_t point) {
    std::optional<FakeSavedPoint> found;
    {
        std::lock_guard lock(mutex_);
        const auto it = saved_.find(point);
        if (it == saved_.end() || it->second.first != account) return false;
        // A copy, so the point can be restored again later and the model is called without mutex_
        // held.
        found = it->second.second;
    }
    model_->restore(account, *found);
    return true;
}

std::size_t RelayRoutes::if_match_mismatches() const {
    std::lock_guard lock(mutex_);
    return if_match_mismatches_;
}

std::size_t RelayRoutes::calls(RelayRoute route) const {
    std::lock_guard lock(mutex_);
    return calls_[slot(route)];
}

void RelayRoutes::begin_push_window() {
    std::lock_guard lock(mutex_);
    window_begun_ = std::chrono::steady_clock::now();
    window_pushes_ = 0;
    // Forgetting the last push keeps the gap between it and the first push of the new window out
    // of the least gap.
    window_last_push_.reset();
    window_least_gap_.reset();
}

RelayRoutes::PushWindow RelayRoutes::push_window() const {
    std::lock_guard lock(mutex_);
    PushWindow window;
    window.pushes = window_pushes_;
    // Left empty until two pushes have come in the window, since one push has no gap.
    if (window_least_gap_)
        window.least_gap = std::chrono::duration_cast<std::chrono::milliseconds>(*window_least_gap_);
    window.span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - window_begun_);
    return window;
}

void RelayRoutes::let_hanging_go() {
    {
        std::lock_guard lock(mutex_);
        // Waiters compare this count with the one they saw on starting, so the ones waiting now go
        // and later ones wait afresh.
        ++releases_;
    }
    changed_.notify_all();
}

void RelayRoutes::release() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
        // stopping_ stays set, so a hang or a wait for a push begun after this returns at once.
        stopping_ = true;
    }
    changed_.notify_all();
}

// Called by next_fault() with mutex_ held, as it uses the shared random source and the count of
// lies.
std::optional<RelayFault> RelayRoutes::lie_now(RelayRoute route) {
    if (lie_rate_ <= 0 || lie_kinds_.empty() || (route != RelayRoute::Pull && route != RelayRoute::Push))
        return std::nullopt;
    // The roll is at least 0 and below 1, so a rate of 1 passes it each time.
    if (std::uniform_real_distribution<double>(0, 1)(lie_random_) >= lie_rate_) return std::nullopt;
    const auto kind = lie_kinds_[std::uniform_int_distribution<std::size_t>(0, lie_kinds_.size() - 1)(lie_random_)];
    const bool either = kind == RelayFault::Kind::Html || kind == RelayFault::Kind::NotJson;
    // Html and NotJson suit both routes, ForgetPush suits a push, and the rest suit a pull. A kind
    // that does not fit is dropped without a second roll, so with two kinds, one for each route,
    // and a rate of 0.5, about a quarter of the pulls are lied to.
    const bool fits = either || (kind == RelayFault::Kind::ForgetPush) == (route == RelayRoute::Push);
    if (!fits) return std::nullopt;
    ++lies_told_;
    RelayFault told = RelayFault::of(kind);
    // A slow answer, not one that never ends: two seconds before the page.
    if (kind == RelayFault::Kind::Trickle) told.bytes = 2000;
    return told;
}

void RelayRoutes::lie(double rate, std::vector<RelayFault::Kind> kinds, std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    lie_rate_ = rate;
    lie_kinds_ = std::move(kinds);
    // Seeding anew makes the rolls repeat for the same seed and the same order of calls.
    lie_random_.seed(seed);
}

std::size_t RelayRoutes::lies_told() const {
    std::lock_guard lock(mutex_);
    return lies_told_;
}

std::optional<RelayFault> RelayRoutes::next_fault(RelayRoute route) {
    std::lock_guard lock(mutex_);
    // Counted once the caller has passed serve()'s checks, and before a fault is chosen, so calls
    // answered with a fault are in calls() and in the push window too.
    ++calls_[slot(route)];
    if (route == RelayRoute::Push) {
        const auto now = std::chrono::steady_clock::now();
        ++window_pushes_;
        if (window_last_push_) {
            // Pushes at 0, 300 and 450 ms give gaps of 300 and 150, and 150 is kept.
            const auto gap = now - *window_last_push_;
            if (!window_least_gap_ || gap < *window_least_gap_) window_least_gap_ = gap;
        }
        window_last_push_ = now;
    }
    // A lie is rolled before the queue, so that faults queued faster than a
    // route is called never crowd the lies out.
    if (auto lie = lie_now(route)) return lie;
    auto& queue = faults_[slot(route)];
    if (queue.empty()) return std::nullopt;
    // after counts calls still to be let through: with after = 2 and times = 1 the first two calls
    // pass, the third meets the fault and the queue moves on. Faults behind the front wait
    // meanwhile. A call that drew a lie never gets here and uses up neither count.
    if (queue.front().after > 0) {
        --queue.front().after;
        return std::nullopt;
    }
    RelayFault met = queue.front();
    ++faults_met_;
    // times = 0 matches neither branch, so such a fault stays at the front until clear_faults().
    if (queue.front().times == 1) {
        queue.pop_front();
    } else if (queue.front().times > 1) {
        --queue.front().times;
    }
    return met;
}

std::string RelayRoutes::account_or_default(const httplib::Request& req) const {
    // Control requests carry no bearer to tell the account by, so they may name it in the query;
    // without that the account from auth_ is used.
    return req.has_param("account") ? req.get_param_value("account") : auth_.account().user_id;
}

// head is the position the caller saw before its own read, so a push that lands between that read
// and this wait ends it at once. The wait also ends on let_hanging_go(), on stopping, or when the
// time is up, and pull() reads again in any of these cases.
void RelayRoutes::wait_for_push(const std::string& account, std::uint64_t head, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const std::uint64_t at = releases_;
    changed_.wait_for(lock, wait, [&] { return stopping_ || releases_ != at || model_->head(account) != head; });
}

void RelayRoutes::serve(RelayRoute route, const Handler& handler, const httplib::Request& req,
                        httplib::Response& res) {
    // Recorded before any check, so refused requests reach the recorder as well. Header names are
    // lowered so that they can be looked up in one form.
    RecordedRequest recorded{req.method, req.path, req.body, {}, req.target};
    for (const auto& [k, v] : req.headers) recorded.headers.emplace_back(lower(k), v);
    record_(std::move(recorded));

    auto send = [&res](int status, const std::optional<Json>& body) {
        res.status = status;
        if (body) res.set_content(body->dump(), "application/json");
    };
    if (!client_headers(req)) return send(400, Json{{"error", "missing client headers"}});
    const std::string token = bearer_of(req);
    const auto owner = token.empty() ? std::nullopt : auth_.owner_of(token);
    if (!owner) return send(401, Json{{"error", "invalid token"}});
    if (const std::string problem =
            proof_problem(owner->device_key, req.get_header_value("x-quorvane-device-proof"), req.method,
                          path_as_sent(req), token);
        !problem.empty())
        return send(401, Json{{"error", problem}});

    // A fault is drawn after the checks, so a request with a bad token or proof gets its real
    // refusal and uses up no fault.
    const auto fault = next_fault(route);
    using FaultKind = RelayFault::Kind;
    if (fault) {
        // The kinds that return here never reach the handler, so the model stays as it was. The
        // others fall through and are applied around the handler or to its answer.
        switch (fault->kind) {
            case FaultKind::Html:
                res.status = 200;
                res.set_content("<!DOCTYPE html><html><head><title>Sign in to the network</title></head>"
                                "<body><form action=\"/login\"><input name=\"room\"></form></body></html>",
                                "text/html; charset=utf-8");
                return;
            case FaultKind::NotJson:
                res.status = 200;
                // JSON cut off in the middle of an op, under the right content type, so it takes
                // parsing to notice.
                res.set_content(R"({"ops":[{"body":"AAAA","idem":)", "application/json");
                return;
            case FaultKind::Status:
                if (fault->retry_after) res.set_header("retry-after", *fault->retry_after);
                res.status = fault->status;
                if (!fault->body.empty()) res.set_content(fault->body, "application/json");
                return;
            case FaultKind::TokenExpiredOnce: return send(401, Json{{"error", "token expired"}});
            case FaultKind::DeviceCutOff: return send(401, Json{{"error", "device cut off"}});
            case FaultKind::Hang: {
                // The count is read under the lock, so a release that came earlier does not end
                // this hang; with stopping_ set it ends at once. The handler then returns without
                // having set a status or body.
                std::unique_lock lock(mutex_);
                const std::uint64_t at = releases_;
                changed_.wait(lock, [&] { return stopping_ || releases_ != at; });
                return;
            }
            case FaultKind::Oversized: {
                const std::size_t size = fault->bytes ? fault->bytes : client_cap(route) + 1;
                // Good JSON padded with blanks, so the size alone is wrong with it; a size of 1 is
                // raised to 2 to keep the braces whole.
                std::string body = "{}";
                body.resize(std::max<std::size_t>(size, 2), ' ');
                res.status = 200;
                res.set_content(std::move(body), "application/json");
                return;
            }
            default:
                break;
        }
    }

    Answer answer;
    // A forgotten push runs alone: saved, applied and put back with nothing
    // else reading the relay in between. Pulls hold the model themselves, so
    // that a pull waiting for a push never keeps one out.
    const bool forget = fault && fault->kind == FaultKind::ForgetPush && route == RelayRoute::Push;
    // Both locks start unheld and at most one is taken below; leaving by the BadRequest path
    // releases it through the destructor.
    std::unique_lock<std::shared_mutex> alone(log_lock_, std::defer_lock);
    std::shared_lock<std::shared_mutex> among(log_lock_, std::defer_lock);
    std::optional<FakeSavedPoint> before;
    if (forget) {
        alone.lock();
        before = model_->save_point(owner->user_id);
    } else if (route != RelayRoute::Pull) {
        among.lock();
    }
    try {
        Caller caller{owner->user_id, model_->account(owner->user_id)};
        answer = handler(caller, req);
    } catch (const BadRequest& bad) {
        return send(400, Json{{"error", bad.what}});
    }
    // A refused push has nothing to put back. After the restore the client still gets the accepted
    // count and cursor of a push the relay no longer holds. The on_push hook has run by then, so
    // whoever it tells has heard of the push too.
    if (before && !answer.refusal) {
        model_->restore(owner->user_id, *before);
        std::lock_guard lock(mutex_);
        ++pushes_forgotten_;
    }
    if (alone.owns_lock()) alone.unlock();
    if (among.owns_lock()) among.unlock();
    // A refusal goes out as it is: a fault drawn for this call is spent, but the kinds below are
    // not applied to it.
    if (answer.refusal) {
        auto [status, body] = wire_refusal(*answer.refusal, route);
        return send(status, body);
    }
    // The handler has already run, so the client sees the fault's status for a request that did
    // take effect.
    if (fault && fault->kind == FaultKind::ApplyThenStatus) {
        if (fault->retry_after) res.set_header("retry-after", *fault->retry_after);
        res.status = fault->status;
        return;
    }
    if (fault && answer.body) {
        if (fault->kind == FaultKind::BadBase64) spoil_base64(*answer.body);
        if (fault->kind == FaultKind::ShortIdem) {
            auto& ops = (*answer.body)["ops"];
            // 15 bytes where an idem has 16: good base64 of the wrong length.
            if (ops.is_array() && !ops.empty()) ops[0]["idem"] = b64::encode(std::string(15, 'i'));
        }
        if (route == RelayRoute::Pull) misstate_page(fault->kind, *answer.body);
        // pull() has already parsed this cursor, so reading it a second time does not throw here,
        // outside the try block.
        if (route == RelayRoute::Pull && fault->kind == FaultKind::SubstituteOp && answer.at_front)
            substitute_op(owner->user_id, cursor_of(req.get_param_value("cursor")).position, *answer.body);
    }
    for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
    if (fault && fault->kind == FaultKind::Trickle && route == RelayRoute::Pull) {
        return trickle(res, answer.status, answer.body ? answer.body->dump() : std::string(), fault->bytes);
    }
    if (fault && fault->kind == FaultKind::ApplyThenDrop) {
        // The full length is promised but half the body is written, and the provider's second call
        // fails, so httplib ends the connection short of the length. A 204 has no body to cut, so
        // it becomes a 200 over 64 blanks, of which 32 are sent.
        const std::string body = answer.body ? answer.body->dump() : std::string(64, ' ');
        res.status = answer.status == 204 ? 200 : answer.status;
        res.set_content_provider(body.size(), "application/json",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;
                                     sink.write(body.data(), body.size() / 2);
                                     return true;
                                 });
        return;
    }
    send(answer.status, answer.body);
}

void RelayRoutes::trickle(httplib::Response& res, int status, std::string body, std::size_t spaces) {
    {
        std::lock_guard lock(mutex_);
        ++trickles_.begun;
        ++trickles_.open;
    }
    res.status = status;
    // Chunked, so that the spaces need no length: the answer is as long as
    // the fake makes it.
    struct Progress {
        std::size_t spaces_sent = 0;
        std::size_t body_sent = 0;
        std::uint64_t releases_at = 0;
        bool closed = false;
    };
    auto progress = std::make_shared<Progress>();
    {
        std::lock_guard lock(mutex_);
        progress->releases_at = releases_;
    }
    auto close = [this, progress] {
        // Reached from a failed write or the end of the body, and again from httplib's release of
        // the response, so the flag keeps the open count from being lowered twice. It locks
        // mutex_, so it must not be called with that lock held.
        if (progress->closed) return;
        progress->closed = true;
        std::lock_guard lock(mutex_);
        --trickles_.open;
    };
    res.set_chunked_content_provider(
        "application/json",
        [this, progress, body = std::move(body), spaces, close](std::size_t, httplib::DataSink& sink) {
            // One byte for each call, at least 1 ms apart: a fault of 2000 spaces holds the page
            // back for two seconds or more.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bool padding = false;
            {
                std::lock_guard lock(mutex_);
                const bool released = stopping_ || releases_ != progress->releases_at;
                // With spaces = 0 the padding has no end of its own and lasts until a release. A
                // release stops the padding but not the body, which follows byte by byte. JSON
                // allows blanks in front, so the whole still parses.
                padding = spaces == 0 ? !released : progress->spaces_sent < spaces && !released;
            }
            if (padding || progress->body_sent < body.size()) {
                const char byte = padding ? ' ' : body[progress->body_sent];
                if (!sink.write(&byte, 1)) {
                    close();
                    return false;
                }
                padding ? ++progress->spaces_sent : ++progress->body_sent;
                std::lock_guard lock(mutex_);
                ++trickles_.sent;
                return true;
            }
            sink.done();
            close();
            return true;
        },
        [close](bool) { close(); });
}

RelayRoutes::Trickles RelayRoutes::trickles() const {
    std::lock_guard lock(mutex_);
    return trickles_;
}

std::size_t RelayRoutes::faults_met() const {
    std::lock_guard lock(mutex_);
    return faults_met_;
}

namespace {

// The push's request, checked in the order the tree's members are: a body
// in the client's own form is read without the tree (push_as_sent.hpp), to
// the same texts and through the same checks.
relay::PushRequest push_request(const httplib::Request& req) {
    relay::PushRequest request;
    if (const auto sent = read_push_as_sent(req.body)) {
        request.cursor = cursor_of(sent->cursor);
        request.device = relay::RelayDeviceId{std::string(sent->device)};
        request.ops.reserve(sent->ops.size());
        for (const auto& op : sent->ops) {
            auto sealed = decoded(op.body, "body");
            request.ops.push_back(relay::SealedOp{std::move(sealed), fixed_of<16>(decoded(op.idem, "idem"), "idem")});
        }
        return request;
    }
    const Json body = object_body(req);
    request.cursor = cursor_of(text(body, "cursor"));
    request.device = relay::RelayDeviceId{text(body, "device")};
    const Json& ops = key(body, "ops");
    if (!ops.is_array()) throw BadRequest{"ops is not an array"};
    request.ops.reserve(ops.size());
    for (const Json& op : ops) {
        if (!op.is_object()) throw BadRequest{"an op is not an object"};
        // Braces evaluate from left to right, so a bad body is reported before a bad idem, as in
        // the branch above.
        request.ops.push_back(relay::SealedOp{bytes(op, "body"), fixed<16>(op, "idem")});
    }
    return request;
}

}  // namespace

RelayRoutes::Answer RelayRoutes::push(const Caller& caller, const httplib::Request& req) {
    const relay::PushRequest request = push_request(req);
    const std::uint64_t before = model_->head(caller.account);
    auto head = caller.relay.push(request);
    if (!head) return Answer::refused(head.error());
    OnPush on_push;
    {
        // The hook is copied so that it runs without mutex_. Taking the lock here also orders the
        // notify: a waiter tests the head under mutex_, so it either sees the new head or is
        // already asleep when the notify comes.
        std::lock_guard lock(mutex_);
        on_push = on_push_;
    }
    changed_.notify_all();
    if (on_push) on_push(caller.account, request.device.value);
    const relay::Cursor cursor{model_->generation(caller.account), *head};
    // A head of 10 before the push and 13 after it gives 3 accepted. Taking the lower of the two
    // first makes a head below the earlier one count as 0 instead of wrapping.
    return Answer::of(200, Json{{"accepted", *head - std::min(*head, before)}, {"cursor", cursor.to_token()}});
}

RelayRoutes::Answer RelayRoutes::pull(const Caller& caller, const httplib::Request& req) {
    if (!req.has_param("device") || !req.has_param("cursor")) throw BadRequest{"missing device or cursor"};
    relay::PullRequest request;
    request.device = relay::RelayDeviceId{req.get_param_value("device")};
    request.cursor = cursor_of(req.get_param_value("cursor"));
    const std::uint64_t limit = query_number(req, "limit");
    // Capped before the cast, since 2^32 would otherwise become a limit of 0.
    request.limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, 0xFFFF'FFFFu));
    std::optional<std::chrono::milliseconds> wait;
    if (req.has_param("wait")) wait = std::chrono::seconds(std::min<std::uint64_t>(query_number(req, "wait"), 60));

    bool at_front = false;
    {
        std::lock_guard lock(mutex_);
        auto& front = pull_fronts_[{caller.account, request.device.value}];
        // The front is the furthest position this device has asked from. After a pull from 40, one
        // from 40 again is still at the front, one from 32 is not, and a pull of one op never is.
        // serve() substitutes an op solely on a page that has this mark.
        at_front = request.limit > 1 && request.cursor.position >= front;
        front = std::max(front, request.cursor.position);
    }
    const auto read = [&] {
        // This is the lock serve() leaves to pull(); it covers one read and is gone before the
        // wait.
        std::shared_lock<std::shared_mutex> among(log_lock_);
        return caller.relay.pull(request);
    };
    // Taken before the read: the other way round, a push landing in between would count as already
    // seen and the wait could sleep through it.
    const std::uint64_t seen = model_->head(caller.account);
    auto page = read();
    if (page && page->ops.empty() && wait && wait->count() > 0) {
        wait_for_push(caller.account, seen, *wait);
        page = read();
    }
    for (;;) {
        if (!page) return Answer::refused(page.error());
        Json ops = Json::array();
        std::size_t size = 96;
        for (const auto& op : page->ops) {
            std::string sealed = b64::encode(op.body);
            // Apart from the sealed text an op takes at most 46 characters: 19 for the keys and
            // their quotes, 24 for the idem's 16 bytes in base64 and 3 to close, so the 48 added
            // here does not fall short.
            size += sealed.size() + 48;
            ops.push_back(Json{{"body", std::move(sealed)}, {"idem", b64::encode(op.idem)}});
        }
        // A page over the budget is asked again for half as many ops; one op
        // is always served.
        if (size > kPullBodyBudget && page->ops.size() > 1) {
            // Halved from the ops received, not the limit asked: 100 ops become a request for 50,
            // then 25, and so on down to 1. The page is read anew so that its cursor and has_more
            // fit the shorter list.
            request.limit = static_cast<std::uint32_t>(page->ops.size() / 2);
            page = read();
            continue;
        }
        auto answer = Answer::of(200, Json{{"ops", std::move(ops)},
                                           {"cursor", page->cursor.to_token()},
                                           {"has_more", page->has_more},
                                           {"snapshot_required", page->snapshot_required}});
        answer.at_front = at_front;
        return answer;
    }
}

void RelayRoutes::substitute_op(const std::string& account, std::uint64_t asked, Json& page) {
    Json& ops = page["ops"];
    if (!ops.is_array() || ops.empty()) return;
    const auto snapshot = model_->snapshot(account);
    // The choice is among log entries at the last 8 positions up to asked that are also above the
    // snapshot's watermark. With asked = 20 and a watermark of 5, positions 13 to 20 qualify;
    // asked = 3 without a snapshot gives 1 to 3, the inner min keeping the subtraction from
    // wrapping.
    const std::uint64_t above =
        std::max<std::uint64_t>(snapshot ? snapshot->manifest.watermark : 0, asked - std::min<std::uint64_t>(asked, 8));
    std::vector<const FakeLogEntry*> earlier;
    // A copy kept in this scope, since earlier holds pointers into it.
    const auto log = model_->log(account);
    for (const auto& entry : log)
        if (entry.position > above && entry.position <= asked) earlier.push_back(&entry);
    // With nothing to substitute the page stays honest; lies_told_ may have counted it already,
    // but ops_substituted_ does not.
    if (earlier.empty()) return;
    std::size_t at = 0;
    std::size_t from = 0;
    {
        std::lock_guard lock(mutex_);
        at = std::uniform_int_distribution<std::size_t>(0, ops.size() - 1)(lie_random_);
        from = std::uniform_int_distribution<std::size_t>(0, earlier.size() - 1)(lie_random_);
    }
    // An op the log holds at an earlier position takes the place of one on the page, so it is
    // genuine in itself and wrong in this place. The number of ops stays the same.
    ops[at] = Json{{"body", b64::encode(earlier[from]->op.body)}, {"idem", b64::encode(earlier[from]->op.idem)}};
    std::lock_guard lock(mutex_);
    ++ops_substituted_;
}

void RelayRoutes::attach(httplib::Server& server) {
    // Binds a route to its handler so that its requests go through serve(). The closure owns the
    // handler because the server keeps it after attach() returns.
    auto route = [this](RelayRoute which, Handler handler) {
        return [this, which, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            serve(which, handler, req, res);
        };
    };
    // Turns a model result into an Answer: an error becomes a refusal, and make is given the
    // value, or is called without one when it takes no arguments, as for calls that give nothing
    // back. if constexpr is needed so that the form that does not fit is not compiled.
    auto refused_or = [](auto result, auto&& make) -> Answer {
        if (!result) return Answer::refused(result.error());
        if constexpr (std::is_invocable_v<decltype(make)>) {
            return make();
        } else {
            return make(*result);
        }
    };

    server.Post("/v1/sync/push", route(RelayRoute::Push, [this](const Caller& c, const httplib::Request& r) {
                    return push(c, r);
                }));
    server.Get("/v1/sync/pull", route(RelayRoute::Pull, [this](const Caller& c, const httplib::Request& r) {
                   return pull(c, r);
               }));
    server.Get("/v1/sync/snapshot/chunks",
               route(RelayRoute::StagedSnapshotChunks, [refused_or](const Caller& c, const httplib::Request& r) {
                   return refused_or(c.relay.staged_snapshot_chunks(query_number(r, "expect_generation")),
                                     [](const std::vector<relay::StagedChunk>& staged) {
                                         Json have = Json::array();
                                         for (const auto& chunk : staged)
                                             have.push_back({{"index", chunk.index}, {"sha256", b64::encode(chunk.sha256)}});
                                         return Answer::of(200, Json{{"have", std::move(have)}});
                                     });
               }));
    server.Put(R"(/v1/sync/snapshot/chunks/(\d+))",
               route(RelayRoute::PutSnapshotChunk, [this, refused_or](const Caller& c, const httplib::Request& r) {
                   const Json body = object_body(r);
                   const std::uint64_t expect = number(body, "expect_generation");
                   {
                       std::lock_guard lock(mutex_);
                       // The check comes before the model is touched, so a mismatch changes
                       // nothing but the counter.
                       if_match_is(r, expect, if_match_mismatches_);
                   }
                   relay::SealedSnapshotChunk chunk{bytes(body, "body"),
                                                    static_cast<std::uint32_t>(std::stoul(r.matches[1]))};
                   return refused_or(c.relay.put_snapshot_chunk(expect, chunk), [] { return Answer::of(204); });
               }));
    server.Get(R"(/v1/sync/snapshot/chunks/(\d+))",
               route(RelayRoute::FetchSnapshotChunk, [refused_or](const Caller& c, const httplib::Request& r) {
                   const auto index = static_cast<std::uint32_t>(std::stoul(r.matches[1]));
                   return refused_or(c.relay.fetch_snapshot_chunk(query_number(r, "generation"), index),
                                     [](const relay::SealedSnapshotChunk& chunk) {
                                         return Answer::of(200, Json{{"body", b64::encode(chunk.bytes)}});
                                     });
               }));
    server.Post("/v1/sync/snapshot/commit",
                route(RelayRoute::CommitSnapshot, [this, refused_or](const Caller& c, const httplib::Request& r) {
                    const Json body = object_body(r);
                    relay::CommitSnapshotRequest request;
                    request.expect_generation = number(body, "expect_generation");
                    {
                        std::lock_guard lock(mutex_);
                        if_match_is(r, request.expect_generation, if_match_mismatches_);
                    }
                    // The members are read in this order, so a body with several things wrong is
                    // refused for the first one met.
                    request.manifest = bytes(body, "manifest");
                    request.watermark = number(body, "watermark");
                    request.total_plain_bytes = number(body, "total_plain_bytes");
                    request.collect_floor = number(body, "collect_floor");
                    const Json& chunks = key(body, "chunks");
                    if (!chunks.is_array()) throw BadRequest{"chunks is not an array"};
                    for (const Json& chunk : chunks) {
                        if (!chunk.is_object()) throw BadRequest{"a chunk is not an object"};
                        request.chunks.push_back(relay::CommitChunk{static_cast<std::uint32_t>(number(chunk, "index")),
                                                                    static_cast<std::uint32_t>(number(chunk, "sealed_len")),
                                                                    fixed<32>(chunk, "sha256")});
                    }
                    return refused_or(c.relay.commit_snapshot(request), [](std::uint64_t generation) {
                        return Answer::of(200, Json{{"generation", generation}});
                    });
                }));
    server.Get("/v1/sync/snapshot/manifest",
               route(RelayRoute::FetchSnapshotManifest, [refused_or](const Caller& c, const httplib::Request&) {
                   return refused_or(c.relay.fetch_snapshot_manifest(),
                                     [](const std::optional<relay::RelayManifest>& manifest) {
                                         if (!manifest) return Answer::of(204);
                                         return Answer::of(200, Json{{"generation", manifest->generation},
                                                                     {"watermark", manifest->watermark},
                                                                     {"total_plain_bytes", manifest->total_plain_bytes},
                                                                     {"chunk_count", manifest->chunk_count},
                                                                     {"manifest", b64::encode(manifest->manifest)}});
                                     });
               }));
    server.Get("/v1/sync/keyset", route(RelayRoute::FetchKeyset, [refused_or](const Caller& c, const httplib::Request&) {
                   return refused_or(c.relay.fetch_keyset(), [](const std::optional<relay::SealedKeyset>& keyset) {
                       if (!keyset) return Answer::of(204);
                       return Answer::of(200, Json{{"generation", keyset->generation}, {"body", b64::encode(keyset->body)}});
                   });
               }));
    server.Put("/v1/sync/keyset", route(RelayRoute::PutKeyset, [this, refused_or](const Caller& c, const httplib::Request& r) {
                   const Json body = object_body(r);
                   const std::uint64_t expect = number(body, "expect_generation");
                   {
                       std::lock_guard lock(mutex_);
                       if_match_is(r, expect, if_match_mismatches_);
                   }
                   // Two generations are in play: the one the keyset carries, and the expected
                   // one, which if-match has to repeat and which the model is given beside it.
                   const relay::SealedKeyset keyset{number(body, "generation"), bytes(body, "body")};
                   return refused_or(c.relay.put_keyset(keyset, expect), [](std::uint64_t generation) {
                       return Answer::of(200, Json{{"generation", generation}});
                   });
               }));
    server.Post("/v1/sync/devices", route(RelayRoute::RegisterDevice, [refused_or](const Caller& c, const httplib::Request& r) {
                    const auto label = bytes(object_body(r), "label");
                    return refused_or(c.relay.register_device(label), [](const relay::RelayDeviceId& id) {
                        return Answer::of(200, Json{{"device", id.value}});
                    });
                }));
    server.Get("/v1/sync/devices", route(RelayRoute::Devices, [refused_or](const Caller& c, const httplib::Request&) {
                   return refused_or(c.relay.devices(), [](const std::vector<relay::RelayDevice>& rows) {
                       Json list = Json::array();
                       for (const auto& row : rows)
                           list.push_back({{"id", row.id.value},
                                           {"label", b64::encode(row.label)},
                                           {"cursor", row.cursor},
                                           {"last_seen_ms", row.last_seen}});
                       return Answer::of(200, Json{{"devices", std::move(list)}});
                   });
               }));
    server.Post(R"(/v1/sync/devices/(.+)/cut-off)",
                route(RelayRoute::CutOff, [this](const Caller& c, const httplib::Request& r) {
                    if (!r.body.empty()) throw BadRequest{"a cut-off carries no body"};
                    // Goes to the model by account, not through the caller's relay. A false result
                    // is answered as an unknown device.
                    return model_->cut_off(c.account, relay::RelayDeviceId{r.matches[1]}) ? Answer::of(204)
                                                                                          : Answer::of(404, Json{{"error", "no such device"}});
                }));
    server.Delete(R"(/v1/sync/devices/(.+))",
                  route(RelayRoute::RemoveDevice, [refused_or](const Caller& c, const httplib::Request& r) {
                      return refused_or(c.relay.remove_device(relay::RelayDeviceId{r.matches[1]}), [](relay::Removed removed) {
                          return removed == relay::Removed::Removed ? Answer::of(204) : Answer::of(404, Json{{"error", "no such device"}});
                      });
                  }));
    server.Get("/v1/sync/state", route(RelayRoute::State, [refused_or](const Caller& c, const httplib::Request&) {
                   return refused_or(c.relay.state(), [](const relay::RelayState& s) {
                       Json out{{"op_count", s.op_count},     {"bytes_used", s.bytes_used}, {"quota_bytes", s.quota_bytes},
                                {"quota_ops", s.quota_ops},   {"generation", s.generation}, {"watermark", s.watermark},
                                {"compact_at", s.compact_at}, {"device_limit", s.device_limit}};
                       // Zero stands for a limit that is not given and is sent as null.
                       out["snapshot_chunk_bytes"] = s.snapshot_chunk_bytes ? Json(s.snapshot_chunk_bytes) : Json(nullptr);
                       out["max_snapshot_bytes"] = s.max_snapshot_bytes ? Json(s.max_snapshot_bytes) : Json(nullptr);
                       return Answer::of(200, std::move(out));
                   });
               }));
    server.Post("/v1/sync/events", route(RelayRoute::PostEvent, [refused_or](const Caller& c, const httplib::Request& r) {
                    const auto sealed = bytes(object_body(r), "sealed");
                    return refused_or(c.relay.post_event(sealed), [] { return Answer::of(204); });
                }));
    server.Get("/v1/sync/events", route(RelayRoute::Events, [refused_or](const Caller& c, const httplib::Request&) {
                   return refused_or(c.relay.events(), [](const std::vector<relay::Bytes>& events) {
                       Json list = Json::array();
                       for (const auto& event : events) list.push_back(b64::encode(event));
                       return Answer::of(200, Json{{"events", std::move(list)}});
                   });
               }));

    // Pairing sessions.
    server.Post("/v1/sync/pair/sessions",
                route(RelayRoute::CreateSession, [refused_or](const Caller& c, const httplib::Request& r) {
                    const Json body = object_body(r);
                    relay::CreateSession request;
                    request.label = text(body, "label");
                    const std::uint64_t mode = number(body, "mode");
                    // 0 is the Qr mode and 2 the Sas mode; 1 and anything above 2 are refused.
                    if (mode != 0 && mode != 2) throw BadRequest{"unknown mode"};
                    request.mode = mode == 0 ? relay::PairMode::Qr : relay::PairMode::Sas;
                    // Either member may be left out and then stays unset; this route does not tie
                    // them to the mode.
                    if (body.contains("pk_j")) request.pk_j = fixed<32>(body, "pk_j");
                    if (body.contains("commitment")) request.commitment = fixed<32>(body, "commitment");
                    return refused_or(c.relay.create_session(request), [](const relay::SessionView& view) {
                        return Answer::of(200, session_json(view));
                    });
                }));
    server.Get("/v1/sync/pair/sessions", route(RelayRoute::OpenSession, [refused_or](const Caller& c, const httplib::Request&) {
                   return refused_or(c.relay.open_session(), [](const std::optional<relay::SessionView>& view) {
                       return view ? Answer::of(200, session_json(*view)) : Answer::of(204);
                   });
               }));
    // Any 36 characters of lower-case hex and dashes match; session_id_of() then asks for exactly
    // 32 digits and the request gets a 400 otherwise. An id of another length does not match these
    // routes.
    const std::string session = R"(/v1/sync/pair/sessions/([0-9a-f-]{36}))";
    server.Get(session, route(RelayRoute::Session, [refused_or](const Caller& c, const httplib::Request& r) {
                   return refused_or(c.relay.session(session_id_of(r.matches[1].str())),
                                     [](const relay::SessionView& view) { return Answer::of(200, session_json(view)); });
               }));
    server.Delete(session, route(RelayRoute::Cancel, [refused_or](const Caller& c, const httplib::Request& r) {
                      return refused_or(c.relay.cancel(session_id_of(r.matches[1].str())), [](relay::Cancelled cancelled) {
                          return cancelled == relay::Cancelled::Cancelled ? Answer::of(204) : Answer::of(410, Json{{"error", "session gone"}});
                      });
                  }));
    // Registers one POST step of a session. The inner handler copies call and refused_or because
    // the server keeps it, while the outer one may refer to session since it is used in attach()
    // alone. The body must be a JSON object even for a confirm, which reads nothing from it.
    auto step = [&](const char* tail, RelayRoute which, auto&& call) {
        server.Post(session + tail, route(which, [refused_or, call](const Caller& c, const httplib::Request& r) {
                        const Json body = object_body(r);
                        return refused_or(call(c, session_id_of(r.matches[1].str()), body),
                                          [] { return Answer::of(204); });
                    }));
    };
    step("/key", RelayRoute::PublishKey, [](const Caller& c, const relay::PairSessionId& id, const Json& body) {
        return c.relay.publish_key(id, fixed<32>(body, "pk_a"));
    });
    step("/reveal", RelayRoute::Reveal, [](const Caller& c, const relay::PairSessionId& id, const Json& body) {
        return c.relay.reveal(id, fixed<32>(body, "pk_j"));
    });
    step("/confirm", RelayRoute::Confirm, [](const Caller& c, const relay::PairSessionId& id, const Json&) {
        return c.relay.confirm(id);
    });
    step("/response", RelayRoute::Respond, [](const Caller& c, const relay::PairSessionId& id, const Json& body) {
        return c.relay.respond(id, bytes(body, "sealed"));
    });
}

void RelayRoutes::attach_control(httplib::Server& server) {
    // Control routes do not go through serve(), so they ask for no token, meet no faults and have
    // no BadRequest caught for them; they report bad input with this instead.
    auto bad = [](httplib::Response& res, const std::string& what) {
        res.status = 400;
        res.set_content(Json{{"error", what}}.dump(), "application/json");
    };
    server.Post("/__fake/relay/fault", [this, bad](const httplib::Request& req, httplib::Response& res) {
        const auto route = relay_route_named(req.get_param_value("route"));
        const auto doc = Json::parse(req.body, nullptr, false);
        if (!route || !doc.is_object()) return bad(res, "route=NAME and a JSON object");
        static const std::map<std::string, RelayFault::Kind> kinds = {
            {"status", RelayFault::Kind::Status},       {"applyThenDrop", RelayFault::Kind::ApplyThenDrop},
            {"applyThenStatus", RelayFault::Kind::ApplyThenStatus},
            {"hang", RelayFault::Kind::Hang},           {"badBase64", RelayFault::Kind::BadBase64},
            {"shortIdem", RelayFault::Kind::ShortIdem}, {"oversized", RelayFault::Kind::Oversized},
            {"tokenExpiredOnce", RelayFault::Kind::TokenExpiredOnce},
            {"deviceCutOff", RelayFault::Kind::DeviceCutOff},
            {"dropFirstOp", RelayFault::Kind::DropFirstOp},   {"repeatOp", RelayFault::Kind::RepeatOp},
            {"swapOps", RelayFault::Kind::SwapOps},           {"reversePage", RelayFault::Kind::ReversePage},
            {"emptyPage", RelayFault::Kind::EmptyPage},       {"html", RelayFault::Kind::Html},
            {"notJson", RelayFault::Kind::NotJson},           {"tamperOp", RelayFault::Kind::TamperOp},
            {"trickle", RelayFault::Kind::Trickle},
            {"substituteOp", RelayFault::Kind::SubstituteOp},
            {"forgetPush", RelayFault::Kind::ForgetPush}};
        const auto kind = kinds.find(doc.value("kind", std::string("status")));
        if (kind == kinds.end()) return bad(res, "unknown fault kind");
        RelayFault made = RelayFault::of(kind->second);
        // Members left out make a 503 that is met once, by the next call to draw from the route's
        // queue; times = 0 keeps it until the faults are cleared.
        made.status = doc.value("status", 503);
        if (doc.contains("retryAfter") && doc["retryAfter"].is_string()) made.retry_after = doc["retryAfter"].get<std::string>();
        made.body = doc.value("body", std::string());
        made.bytes = doc.value("bytes", std::size_t{0});
        made.times = doc.value("times", 1u);
        made.after = doc.value("after", 0u);
        fault(*route, std::move(made));
        res.status = 204;
    });
    server.Post("/__fake/relay/clear-faults", [this](const httplib::Request&, httplib::Response& res) {
        clear_faults();
        res.status = 204;
    });
    server.Post("/__fake/relay/lie", [this, bad](const httplib::Request& req, httplib::Response& res) {
        const auto doc = Json::parse(req.body, nullptr, false);
        if (!doc.is_object() || !doc.contains("kinds") || !doc["kinds"].is_array())
            return bad(res, "a JSON object with rate, kinds and seed");
        std::vector<RelayFault::Kind> kinds;
        for (const auto& name : doc["kinds"]) {
            // One unknown name refuses the whole list before lie() is called, so the lying in
            // force stays as it was.
            const auto found = name.is_string() ? lie_kind_named(name.get<std::string>()) : std::nullopt;
            if (!found) return bad(res, "unknown fault kind");
            kinds.push_back(*found);
        }
        // Without a rate the lying stops, as lie_now() gives up at 0; without a seed it is 1, so
        // runs can be repeated.
        lie(doc.value("rate", 0.0), std::move(kinds), doc.value("seed", std::uint64_t{1}));
        res.status = 204;
    });
    server.Get("/__fake/relay/lie", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        // told counts lies drawn by rate. The other two count what took effect and include faults
        // queued by name, so they need not add up to it.
        res.set_content(
            Json{{"told", lies_told_}, {"forgotten", pushes_forgotten_}, {"substituted", ops_substituted_}}.dump(),
            "application/json");
    });
    server.Post("/__fake/relay/limits", [this, bad](const httplib::Request& req, httplib::Response& res) {
        const auto doc = Json::parse(req.body, nullptr, false);
        if (!doc.is_object()) return bad(res, "a JSON object");
        const std::string account = account_or_default(req);
        // Starts from the limits in force, so members left out keep their values.
        RelayLimits limits = model_->limits(account);
        limits.quota_bytes = doc.value("quotaBytes", limits.quota_bytes);
        limits.quota_ops = doc.value("quotaOps", limits.quota_ops);
        limits.device_limit = doc.value("deviceLimit", limits.device_limit);
        limits.compact_at = doc.value("compactAt", limits.compact_at);
        limits.snapshot_chunk_bytes = doc.value("snapshotChunkBytes", limits.snapshot_chunk_bytes);
        limits.max_snapshot_bytes = doc.value("maxSnapshotBytes", limits.max_snapshot_bytes);
        limits.pull_byte_budget = doc.value("pullByteBudget", limits.pull_byte_budget);
        limits.push_byte_limit = doc.value("pushByteLimit", limits.push_byte_limit);
        limits.events = doc.value("events", limits.events);
        set_limits(account, limits);
        res.status = 204;
    });
    server.Post("/__fake/relay/close", [this, bad](const httplib::Request& req, httplib::Response& res) {
        const auto doc = Json::parse(req.body, nullptr, false);
        if (!doc.is_object()) return bad(res, "a JSON object");
        model_->close_sync(account_or_default(req), doc.value("closed", true));
        res.status = 204;
    });
    // Another device's cut-off of `device`, as the relay keeps it: its
    // pushes and pulls are refused as "device cut off" from now on.
    server.Post("/__fake/relay/cut-off", [this, bad](const httplib::Request& req, httplib::Response& res) {
        const std::string device = req.get_param_value("device");
        if (device.empty()) return bad(res, "device=ID");
        res.status = model_->cut_off(account_or_default(req), relay::RelayDeviceId{device}) ? 204 : 404;
    });
    server.Post("/__fake/relay/save", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Json{{"point", save(account_or_default(req))}}.dump(), "application/json");
    });
    server.Post("/__fake/relay/restore", [this, bad](const httplib::Request& req, httplib::Response& res) {
        const std::string point = req.get_param_value("point");
        // Digits alone, so that stoull does not meet a sign or letters. A point of another account
        // is answered 404, like one that does not exist.
        if (point.empty() || point.find_first_not_of("0123456789") != std::string::npos) return bad(res, "point=N");
        res.status = restore(account_or_default(req), std::stoull(point)) ? 204 : 404;
    });
    server.Get("/__fake/relay/account", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string account = account_or_default(req);
        Json devices = Json::array();
        for (const auto& row : model_->device_rows(account))
            devices.push_back({{"id", row.id.value}, {"cursor", row.cursor}, {"cutOff", row.cut_off}});
        res.set_content(Json{{"head", model_->head(account)},
                             {"floor", model_->floor(account)},
                             {"generation", model_->generation(account)},
                             {"devices", std::move(devices)},
                             {"ifMatchMismatches", if_match_mismatches()},
                             {"secondBodies", model_->second_bodies(account)}}
                            .dump(),
                        "application/json");
    });
    server.Get("/__fake/relay/trickle", [this](const httplib::Request&, httplib::Response& res) {
        const Trickles now = trickles();
        res.set_content(Json{{"begun", now.begun}, {"open", now.open}, {"sent", now.sent}}.dump(), "application/json");
    });
    server.Get("/__fake/relay/fault", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(Json{{"met", faults_met()}}.dump(), "application/json");
    });
    server.Post("/__fake/relay/window", [this](const httplib::Request&, httplib::Response& res) {
        begin_push_window();
        res.status = 204;
    });
    server.Get("/__fake/relay/window", [this](const httplib::Request&, httplib::Response& res) {
        const PushWindow window = push_window();
        res.set_content(Json{{"pushes", window.pushes},
                             {"leastGapMs", window.least_gap ? Json(window.least_gap->count()) : Json(nullptr)},
                             {"spanMs", window.span.count()}}
                            .dump(),
                        "application/json");
    });
    server.Post("/__fake/relay/release", [this](const httplib::Request&, httplib::Response& res) {
        // Lets go of what is waiting now, including a trickle without an end of its own; later
        // hangs hold again.
        let_hanging_go();
        res.status = 204;
    });
}

}  // namespace quorvane::testing
