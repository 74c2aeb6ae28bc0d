// The relay's pairing-session routes and the device cut-off. Every status a
// pairing route does not read itself is mapped with the pairing mark, so 409,
// 410, 412 and 429 speak of the session, not of the sync log.
#include "auth/auth_api.hpp"
#include "quorvane_support/base64.hpp"
#include "quorvane_sync/pairing.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/relay/wire_read.hpp"

namespace quorvane::sync_client::relay {

namespace {

using quorvane_support::fail;
using read::Json;
namespace b64 = quorvane_support::base64;

constexpr std::string_view kSessions = "/v1/sync/pair/sessions";

bool pair_success(std::uint16_t status) { return status >= 200 && status <= 299; }

RelayError pairing_error(const RelayResponse& got) { return map_status(got.status, got.body, got.retry_after, true); }

// The tail brings its own slash, so "/key" gives the sessions route, the id text and then "/key".
// An empty tail names the session itself, as the GET and DELETE calls need.
std::string session_path(const wire::PairSessionId& id, std::string_view tail = {}) {
    return std::string(kSessions) + "/" + quorvane_sync::pairing::session_id_text(id) + std::string(tail);
}

// Checks the JSON types member by member and leaves the rules between the fields to
// validate_session. The first read that fails ends the parse, so a caller gets a whole view or an
// error, not a partly filled one.
RelayResult<wire::SessionView> parse_session(std::string_view body) {
    const Json answer = QV_TRY(read::json(body));
    const Json* id = read::member(answer, "session_id");
    if (!id) return fail(RelayError::malformed("missing `session_id`"));
    if (!id->is_string()) return fail(RelayError::malformed("`session_id` is not a string"));
    const std::uint64_t mode = QV_TRY(read::as_u64(answer, "mode"));
    std::string label;
    // The label is optional: a missing one, or one that is not a string, becomes empty instead of
    // failing the session.
    if (const Json* said = read::member(answer, "label"); said && said->is_string()) label = said->get<std::string>();
    std::optional<wire::Bytes> pk_j;
    // An absent or null key means there is none yet. Any other value has to decode, or the whole
    // answer fails.
    if (const Json* key = read::member(answer, "pk_j"); key && !key->is_null()) pk_j = QV_TRY(read::as_bytes(answer, "pk_j"));
    auto commitment = QV_TRY(read::optional_bytes(answer, "commitment"));
    auto pk_a = QV_TRY(read::optional_bytes(answer, "pk_a"));
    auto sealed = QV_TRY(read::optional_bytes(answer, "sealed"));
    const bool confirmed = read::flag(answer, "j_confirmed");
    const std::int64_t expires_at = QV_TRY(read::parse_expiry(answer));
    auto view = quorvane_sync::pairing::validate_session(id->get_ref<const std::string&>(), mode & 0xFF,
                                                         std::move(label), pk_j, commitment, pk_a, confirmed,
                                                         std::move(sealed), expires_at);
    if (!view) return fail(RelayError::malformed("bad pairing session: " + std::string(view.error().text)));
    return std::move(*view);
}

}  // namespace

RelayResult<wire::SessionView> RelayHttp::create_session(const wire::CreateSession& request) const {
    Json body{{"label", request.label}, {"mode", static_cast<std::uint8_t>(request.mode)}};
    // Optional fields are left out of the body when unset, not sent as null.
    if (request.commitment) body["commitment"] = b64::encode(*request.commitment);
    if (request.pk_j) body["pk_j"] = b64::encode(*request.pk_j);
    // body.dump() is a temporary that send_within only views. It lives until this full expression
    // ends, which covers every attempt made inside the call.
    auto got = send_within(RelayMethod::Post, kSessions, std::nullopt, std::nullopt, body.dump(), timeout_, kSmallCap);
    if (!got) return fail(std::move(got).error());
    if (!pair_success(got->status)) return fail(pairing_error(*got));
    return parse_session(got->body);
}

RelayResult<std::optional<wire::SessionView>> RelayHttp::open_session() const {
    auto got = send_within(RelayMethod::Get, kSessions, std::nullopt, std::nullopt, std::nullopt, timeout_, kSmallCap);
    if (!got) return fail(std::move(got).error());
    // A 204 means no session is open, which is a success with an empty optional. It must be tested
    // before pair_success, which also accepts 204 and would pass the answer on to parse_session.
    if (got->status == 204) return std::optional<wire::SessionView>{};
    if (!pair_success(got->status)) return fail(pairing_error(*got));
    auto view = QV_TRY(parse_session(got->body));
    return std::optional<wire::SessionView>{std::move(view)};
}

RelayResult<wire::SessionView> RelayHttp::session(const wire::PairSessionId& id) const {
    auto got =
        send_within(RelayMethod::Get, session_path(id), std::nullopt, std::nullopt, std::nullopt, timeout_, kSmallCap);
    if (!got) return fail(std::move(got).error());
    if (!pair_success(got->status)) return fail(pairing_error(*got));
    return parse_session(got->body);
}

namespace {

// A session step: any 2xx is done, its answer unread.
RelayResult<void> step_done(RelayResult<RelayResponse> got) {
    // A transport failure passes through unchanged; only an answer with a status outside 2xx goes
    // through the pairing map.
    if (!got) return fail(std::move(got).error());
    if (!pair_success(got->status)) return fail(pairing_error(*got));
    return {};
}

}  // namespace

RelayResult<void> RelayHttp::publish_key(const wire::PairSessionId& id, const wire::PairKey& pk_a) const {
    const Json body{{"pk_a", b64::encode(pk_a)}};
    return step_done(send_within(RelayMethod::Post, session_path(id, "/key"), std::nullopt, std::nullopt, body.dump(),
                                 timeout_, kSmallCap));
}

RelayResult<void> RelayHttp::reveal(const wire::PairSessionId& id, const wire::PairKey& pk_j) const {
    const Json body{{"pk_j", b64::encode(pk_j)}};
    return step_done(send_within(RelayMethod::Post, session_path(id, "/reveal"), std::nullopt, std::nullopt,
                                 body.dump(), timeout_, kSmallCap));
}

RelayResult<void> RelayHttp::confirm(const wire::PairSessionId& id) const {
    // This step has no data to send. The empty object keeps the body valid JSON, in line with the
    // content type that goes out with a POST.
    return step_done(send_within(RelayMethod::Post, session_path(id, "/confirm"), std::nullopt, std::nullopt, "{}",
                                 timeout_, kSmallCap));
}

RelayResult<void> RelayHttp::respond(const wire::PairSessionId& id, std::span<const std::uint8_t> sealed) const {
    const Json body{{"sealed", b64::encode(sealed)}};
    return step_done(send_within(RelayMethod::Post, session_path(id, "/response"), std::nullopt, std::nullopt,
                                 body.dump(), timeout_, kSmallCap));
}

// Unlike the other session calls, this one accepts exact statuses instead of any 2xx. A 410 is a
// result here, not an error, so cancelling a session that is already over succeeds as
// AlreadyEnded. Any other status, 200 included, becomes an error.
RelayResult<wire::Cancelled> RelayHttp::cancel(const wire::PairSessionId& id) const {
    auto got = send_within(RelayMethod::Delete, session_path(id), std::nullopt, std::nullopt, std::nullopt, timeout_,
                           kSmallCap);
    if (!got) return fail(std::move(got).error());
    if (got->status == 204) return wire::Cancelled::Cancelled;
    if (got->status == 410) return wire::Cancelled::AlreadyEnded;
    return fail(pairing_error(*got));
}

RelayResult<void> RelayHttp::cut_off(const wire::RelayDeviceId& device) const {
    // The device id is a single path segment, so it is escaped first; a slash inside it would
    // otherwise change the route. The escaped path is also the one handed on for the device proof.
    const std::string path = "/v1/sync/devices/" + auth::percent_encode_path(device.value) + "/cut-off";
    auto got = send_within(RelayMethod::Post, path, std::nullopt, std::nullopt, std::nullopt, timeout_, kSmallCap);
    if (!got) return fail(std::move(got).error());
    if (got->status == 204) return {};
    // These statuses mean the same on every route, so the shared map reads them, without the
    // pairing mark: a 429 becomes a plain rate limit that keeps its wait.
    if (got->status == 401 || got->status == 403 || got->status == 429 || (got->status >= 500 && got->status <= 599))
        return fail(map_status(got->status, got->body, got->retry_after, false));
    // The rest stay out of map_status, which would read a 409 or 410 as a state of the sync log. A
    // 404 ends here as a malformed answer with its number in the text.
    return fail(RelayError::malformed("the relay refused the cut-off with " + std::to_string(got->status)));
}

}  // namespace quorvane::sync_client::relay
