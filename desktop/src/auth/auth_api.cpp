/*
 * Turns calls on the account service into typed outcomes. Each method builds a path and perhaps a
 * JSON body, goes through send with a time budget, and then maps the HTTP status: expected
 * refusals become values, and the rest becomes an error through generic_error. Methods that return
 * ApiResult and take a bearer keep a 401 apart as Unauthorized, so that the caller can renew and
 * try again. Replies are parsed strictly, but optional fields of the wrong type read as absent.
 * The helpers hold no state, and the methods are const and store nothing from a reply.
 */
#include "auth/auth_api.hpp"

#include "quorvane_support/strict_json.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::auth {

using error::BridgeError;
using quorvane_support::fail;

namespace {

using json = nlohmann::json;

// Invalid UTF-8 in a string is written as U+FFFD. With the library's default handler, dump would
// throw instead.
std::string compact(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

AuthResult<json> json_of(std::string_view body) {
    auto parsed = quorvane_support::json::parse_strict(body);
    if (!parsed) return fail(BridgeError::network("the server sent something we could not read: " + parsed.error().message));
    return std::move(parsed).value();
}

// Absent, non-string and non-object all give an empty string, so callers cannot tell these cases
// from a field that was sent empty.
std::string opt_string(const json& value, const char* key) {
    if (!value.is_object()) return {};
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// For fields the caller cannot do without. An empty string still counts as present.
AuthResult<std::string> string_field(const json& value, const char* key) {
    if (value.is_object()) {
        if (auto it = value.find(key); it != value.end() && it->is_string()) return it->get<std::string>();
    }
    return fail(BridgeError::network("the server's reply is missing `" + std::string(key) + "`"));
}

// 3600 is accepted; -1, 3600.0 and "3600" all give nullopt, the same as a missing field.
std::optional<std::uint64_t> non_negative(const json& value, const char* key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // The sign is checked before the cast, since a negative number would turn into a huge unsigned
    // one.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// Compares after trimming ASCII blanks at both ends and folding A-Z. " Device Cut Off " equals
// "device cut off", but a doubled space inside does not. The service's wording decides outcomes
// here, so the expected texts must stay in step with it.
bool same_words(std::string_view text, std::string_view expected) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.size() != expected.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(text[i]) != fold(expected[i])) return false;
    }
    return true;
}

// 429 and everything from 500 up may pass with time. Other statuses count as a decision that
// repeating the request will not change.
bool retryable_status(std::uint16_t status) { return status == 429 || status >= 500; }

// Standard base64 with padding. A 32-byte key gives ten full groups and two bytes over, so 44
// characters ending in one "=".
std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(n >> shift) & 63]);
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // One or two bytes remain. The single byte 0x4D gives n = 0x4D0000, whose top six-bit
        // groups are 19 and 16, so the output is "TQ==".
        const std::uint32_t n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

LoginFailure login_failure(BridgeError e, bool retryable) { return {ApiError::bridge(std::move(e)), retryable}; }

}  // namespace

// The last step for callers that do not renew, or whose renewal did not help: after this a 401 is
// an ordinary auth error and can no longer be told apart by type.
BridgeError to_bridge(const ApiError& e) {
    if (e.is_unauthorized()) return BridgeError::auth("this session is no longer valid");
    return std::get<BridgeError>(e.value);
}

BridgeError to_bridge(NotRenewed e) {
    // Only NotReached reads as offline. Both other reasons share the message below, which tells
    // the user they are still signed in.
    if (e.reason == NotRenewed::NotReached) return BridgeError::offline("could not reach the server");
    return BridgeError::session_not_renewed(
        "the server couldn't confirm your sign-in just now. You're still signed in; try again in a moment.");
}

std::string_view wire_word(IdentityRemoval r) {
    switch (r) {
        case IdentityRemoval::Removed: return "removed";
        case IdentityRemoval::LastMethod: return "lastMethod";
        case IdentityRemoval::ConfirmFirst: return "confirmFirst";
    }
    // Reached only by a value outside the enumerators.
    return "removed";
}

// Finds the service's own explanation in an error body. The keys are tried in order and empty or
// non-string values are passed over, so {"error":"","message":"busy"} gives "busy". A body that is
// not a JSON object gives nullopt.
std::optional<std::string> detail(std::string_view body) {
    auto parsed = quorvane_support::json::parse_strict(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    for (const char* key : {"error", "message", "detail"}) {
        auto it = parsed->find(key);
        if (it == parsed->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
        const std::string& text = it->get_ref<const std::string&>();
        std::size_t at = 0;
        // Counts up to 200 decoded characters, not bytes, so the cut does not fall inside a
        // multi-byte character.
        for (int chars = 0; chars < 200 && at < text.size(); ++chars) at += quorvane_support::utf8::decode(text, at).length;
        return text.substr(0, at);
    }
    return std::nullopt;
}

// With status 503 and a body saying "busy", "could not list devices" becomes "could not list
// devices (503): busy". Without a usable explanation the line ends after the status.
std::string status_line(std::string_view what, std::uint16_t status, std::string_view body) {
    std::string out = std::string(what) + " (" + std::to_string(status) + ")";
    if (auto said = detail(body)) out += ": " + *said;
    return out;
}

// The kind of error follows retryable_status: network for a passing condition, auth for a refusal.
BridgeError generic_error(std::string_view what, std::uint16_t status, std::string_view body) {
    std::string line = status_line(what, status, body);
    return retryable_status(status) ? BridgeError::network(std::move(line)) : BridgeError::auth(std::move(line));
}

// Both tokens must be present and non-empty, as a session without a refresh token could not be
// renewed. The other fields are optional and stay empty or unset.
AuthResult<TokenPair> parse_tokens(const json& value) {
    const std::string access = opt_string(value, "access_token");
    const std::string refresh = opt_string(value, "refresh_token");
    if (access.empty() || refresh.empty())
        return fail(BridgeError::auth(
            "this server has no session model yet — desktop sign-in needs a backend with /auth/refresh"));
    return TokenPair{access, refresh, opt_string(value, "session_id"), non_negative(value, "expires_in"),
                     opt_string(value, "user_id")};
}

// Adds the device fields at the top level of the request. The key is left out when there is none,
// not sent as null.
void merge_into(const DeviceBlock& device, json& request) {
    if (device.device_pubkey) request["device_pubkey"] = base64(*device.device_pubkey);
    request["label"] = device.label;
    request["platform"] = device.platform;
    request["client"] = device.client;
}

std::vector<IdentityRow> parse_identities(const json& list) {
    std::vector<IdentityRow> rows;
    for (const auto& row : list) {
        IdentityRow r{opt_string(row, "id"), opt_string(row, "provider"), opt_string(row, "email"),
                      opt_string(row, "linked_at")};
        // A row without an id could not be named in remove_identity, so it is dropped. Entries
        // that are not objects go the same way, because their id reads as empty.
        if (!r.id.empty()) rows.push_back(std::move(r));
    }
    return rows;
}

// Unlike parse_identities, this keeps rows without an id, so the result has as many rows as the
// list.
std::vector<DeviceRow> parse_devices(const json& list) {
    std::vector<DeviceRow> rows;
    for (const auto& row : list) {
        bool current = false;
        if (row.is_object()) {
            auto it = row.find("current");
            // Only a JSON true marks the current device; 1 or "true" does not.
            current = it != row.end() && it->is_boolean() && it->get<bool>();
        }
        rows.push_back({opt_string(row, "id"), opt_string(row, "label"), opt_string(row, "platform"),
                        opt_string(row, "client"), opt_string(row, "created_at"), opt_string(row, "last_seen_at"),
                        current});
    }
    return rows;
}

// Keeps an id within one path segment. "a/b" becomes "a%2Fb", because 0x2F splits into the hex
// digits 2 and F. The loop runs over unsigned bytes, so values above 127 index kHex correctly.
std::string percent_encode_path(std::string_view id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : id) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (kept) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// The one way out to the network for this class. A failed result means no usable answer came; an
// HTTP error status is still a Reply for the caller to judge.
AuthResult<Reply> AuthApi::send(Method method, std::string_view path, const std::optional<std::string>& bearer,
                                const std::optional<std::string>& body, const Within& within) const {
    return send_within(to_, method, path, bearer, body, within, clock_);
}

// Shared by login and handoff. NoAccount and NeedsLink are successful results, since the user can
// act on them. A failure also says whether the same proof is worth sending again, which
// complete_apple uses to decide whether to keep its challenge.
quorvane_support::Result<LoginOutcome, LoginFailure> AuthApi::sign_in(std::string_view path, const json& body) const {
    auto sent = send(Method::Post, path, std::nullopt, compact(body), budgets_.standard);
    // No answer arrived, so the attempt may be repeated.
    if (!sent) return fail(login_failure(std::move(sent).error(), true));
    const Reply& reply = *sent;
    const bool retryable = retryable_status(reply.status);
    constexpr std::string_view kWhat = "that sign-in could not be completed";
    switch (reply.status) {
        case 200: {
            auto doc = json_of(reply.body);
            // The service did answer 200, so an unreadable body is not marked as retryable, and
            // neither are missing tokens below.
            if (!doc) return fail(login_failure(std::move(doc).error(), false));
            auto pair = parse_tokens(*doc);
            if (!pair) return fail(login_failure(std::move(pair).error(), false));
            return LoginOutcome{LoginOutcome::Session{
                SessionResponse{std::move(*pair), opt_string(*doc, "email"), opt_string(*doc, "provider")}}};
        }
        case 401:
            return fail(login_failure(BridgeError::auth("the sign-in could not be verified — please try again"), false));
        case 404:
            // A 404 alone could also mean an unknown path, so only this exact wording counts as a
            // missing account. Any other 404 leaves the switch as a plain failure.
            if (auto said = detail(reply.body); said && same_words(*said, "no account for this sign-in"))
                return LoginOutcome{LoginOutcome::NoAccount{}};
            break;
        case 409: {
            auto doc = json_of(reply.body);
            if (!doc) return fail(login_failure(std::move(doc).error(), false));
            // A body that is not an object, or a link_candidate other than true, falls through to
            // the general error.
            if (auto it = doc->is_object() ? doc->find("link_candidate") : doc->end();
                it != doc->end() && it->is_boolean() && it->get<bool>())
                return LoginOutcome{
                    LoginOutcome::NeedsLink{opt_string(*doc, "masked_email"), opt_string(*doc, "provider")}};
            break;
        }
        default: break;
    }
    return fail(login_failure(generic_error(kWhat, reply.status, reply.body), retryable));
}

// supports_linking tells the service that this client can handle a link offer. The optional fields
// are added only when they are set, so the service does not see a null code or a false
// existing_only.
quorvane_support::Result<LoginOutcome, LoginFailure> AuthApi::login(
    std::string_view provider, std::string_view identity_token, const std::optional<std::string>& authorization_code,
    bool force_new_account, bool existing_only, const DeviceBlock& device) const {
    json body{{"provider", provider}, {"identity_token", identity_token}, {"supports_linking", true},
              {"force_new_account", force_new_account}};
    if (authorization_code) body["authorization_code"] = *authorization_code;
    if (existing_only) body["existing_only"] = true;
    merge_into(device, body);
    return sign_in("/auth/login", body);
}

// Signs in with a one-time code in place of a provider's identity token. No provider is named in
// the body.
quorvane_support::Result<LoginOutcome, LoginFailure> AuthApi::handoff(std::string_view code, const DeviceBlock& device,
                                                                      bool force_new_account,
                                                                      bool existing_only) const {
    json body{{"code", code}, {"supports_linking", true}, {"force_new_account", force_new_account}};
    if (existing_only) body["existing_only"] = true;
    merge_into(device, body);
    return sign_in("/auth/handoff", body);
}

// The port, when given, tells the service where the loopback listener waits. State and nonce are
// required, because the authorize address needs both; a missing expires_in is passed on as unset.
ApiResult<WebChallenge> AuthApi::web_challenge(std::optional<std::uint16_t> loopback_port) const {
    std::string path = "/auth/web-challenge";
    if (loopback_port) path += "?loopback_port=" + std::to_string(*loopback_port);
    auto sent = send(Method::Get, path, std::nullopt, std::nullopt, budgets_.standard);
    if (!sent) return fail(ApiError::bridge(std::move(sent).error()));
    if (sent->status != 200)
        return fail(ApiError::bridge(generic_error("could not start Sign in with Apple", sent->status, sent->body)));
    auto doc = json_of(sent->body);
    if (!doc) return fail(ApiError::bridge(std::move(doc).error()));
    auto state = string_field(*doc, "state");
    if (!state) return fail(ApiError::bridge(std::move(state).error()));
    auto nonce = string_field(*doc, "nonce");
    if (!nonce) return fail(ApiError::bridge(std::move(nonce).error()));
    return WebChallenge{std::move(*state), std::move(*nonce), non_negative(*doc, "expires_in")};
}

// Separates a refusal from a failure to find out. Only a 401 is Rejected; any other trouble is
// Failed, with reached telling whether the service answered at all. Merging the two would make an
// outage look like the end of the session.
RefreshOutcome AuthApi::refresh(std::string_view refresh_token) const {
    auto sent = send(Method::Post, "/auth/refresh", std::nullopt, compact(json{{"refresh_token", refresh_token}}),
                     budgets_.renewal);
    if (!sent) return {RefreshOutcome::Failed{false}};
    if (sent->status == 200) {
        auto doc = json_of(sent->body);
        // An unusable 200 says nothing against the refresh token, so it is Failed and not
        // Rejected.
        if (!doc) return {RefreshOutcome::Failed{true}};
        auto pair = parse_tokens(*doc);
        if (!pair) return {RefreshOutcome::Failed{true}};
        return {RefreshOutcome::Renewed{std::move(*pair)}};
    }
    if (sent->status == 401) {
        auto doc = quorvane_support::json::parse_strict(sent->body);
        // Only the "error" key is read here, without the fallbacks of detail. A 401 with an
        // unreadable body is still Rejected, with cut_off false.
        const bool cut_off = doc && doc->is_object() && same_words(opt_string(*doc, "error"), "device cut off");
        return {RefreshOutcome::Rejected{cut_off}};
    }
    return {RefreshOutcome::Failed{true}};
}

// Succeeds on any answer, whatever its status. Only a request that got no answer is an error. It
// runs on the short budget, while logout uses the standard one.
AuthResult<void> AuthApi::revoke_refresh(std::string_view refresh_token) const {
    auto sent =
        send(Method::Post, "/auth/logout", std::nullopt, compact(json{{"refresh_token", refresh_token}}), budgets_.short_call);
    if (!sent) return fail(std::move(sent).error());
    return {};
}

// Without a refresh token the bearer has to identify the session, and the body is an empty object.
// As in revoke_refresh, the status is not examined.
AuthResult<void> AuthApi::logout(const std::optional<std::string>& refresh_token,
                                 const std::optional<std::string>& bearer) const {
    // The refresh token names the session by itself; a bearer beside it
    // would only widen what a logged request reveals.
    auto sent = refresh_token
                    ? send(Method::Post, "/auth/logout", std::nullopt, compact(json{{"refresh_token", *refresh_token}}),
                           budgets_.standard)
                    : send(Method::Post, "/auth/logout", bearer, std::string("{}"), budgets_.standard);
    if (!sent) return fail(std::move(sent).error());
    return {};
}

// A handoff code wins when both proofs are given, and provider is then not sent. With neither, the
// call fails before any request is made.
ApiResult<void> AuthApi::link(std::string_view bearer, std::string_view provider,
                              const std::optional<std::string>& identity_token,
                              const std::optional<std::string>& handoff_code) const {
    json body;
    if (handoff_code) {
        body = json{{"handoff_code", *handoff_code}};
    } else if (identity_token) {
        body = json{{"provider", provider}, {"identity_token", *identity_token}};
    } else {
        return fail(ApiError::bridge(BridgeError::auth("no proof to link with")));
    }
    auto sent = send(Method::Post, "/auth/link", std::string(bearer), compact(body), budgets_.standard);
    if (!sent) return fail(ApiError::bridge(std::move(sent).error()));
    switch (sent->status) {
        case 200: return {};
        case 401: return fail(ApiError::unauthorized());
        case 409: return fail(ApiError::bridge(BridgeError::auth("that account is already linked to a different Quorvane account")));
        default: return fail(ApiError::bridge(generic_error("could not link that account", sent->status, sent->body)));
    }
}

// An empty list is a valid answer; a missing or non-array "identities" is an error, so that a
// malformed reply is not shown as having no sign-in methods.
ApiResult<std::vector<IdentityRow>> AuthApi::identities(std::string_view bearer) const {
    auto sent = send(Method::Get, "/auth/identities", std::string(bearer), std::nullopt, budgets_.standard);
    if (!sent) return fail(ApiError::bridge(std::move(sent).error()));
    if (sent->status == 401) return fail(ApiError::unauthorized());
    if (sent->status != 200)
        return fail(ApiError::bridge(generic_error("could not list sign-in methods", sent->status, sent->body)));
    auto doc = json_of(sent->body);
    if (!doc) return fail(ApiError::bridge(std::move(doc).error()));
    // For a non-object the end iterator stands in, so the next check handles both cases.
    auto list = doc->is_object() ? doc->find("identities") : doc->end();
    if (list == doc->end() || !list->is_array())
        return fail(ApiError::bridge(BridgeError::network("the sign-in methods are not a list")));
    return parse_identities(*list);
}

// Follows the same steps as identities, with the list under "devices".
ApiResult<std::vector<DeviceRow>> AuthApi::devices(std::string_view bearer) const {
    auto sent = send(Method::Get, "/auth/devices", std::string(bearer), std::nullopt, budgets_.standard);
    if (!sent) return fail(ApiError::bridge(std::move(sent).error()));
    if (sent->status == 401) return fail(ApiError::unauthorized());
    if (sent->status != 200)
        return fail(ApiError::bridge(generic_error("could not list devices", sent->status, sent->body)));
    auto doc = json_of(sent->body);
    if (!doc) return fail(ApiError::bridge(std::move(doc).error()));
    auto list = doc->is_object() ? doc->find("devices") : doc->end();
    if (list == doc->end() || !list->is_array())
        return fail(ApiError::bridge(BridgeError::network("the device list is not a list")));
    return parse_devices(*list);
}

// True means the service removed the device now, false that it did not know the id. A caller can
// treat both as gone.
ApiResult<bool> AuthApi::revoke_device(std::string_view bearer, std::string_view id) const {
    auto sent = send(Method::Delete, "/auth/devices/" + percent_encode_path(id), std::string(bearer), std::nullopt,
                     budgets_.standard);
    if (!sent) return fail(ApiError::bridge(std::move(sent).error()));
    switch (sent->status) {
        case 204: return true;
        case 404: return false;
        case 401: return fail(ApiError::unauthorized());
        default: return fail(ApiError::bridge(generic_error("could not sign that device out", sent->status, sent->body)));
    }
}

// Refusals the user can resolve are returned as values: the last remaining method on 409, and a
// needed fresh sign-in on 403.
ApiResult<IdentityRemoval> AuthApi::remove_identity(std::string_view bearer, std::string_view id) const {
    auto sent = send(Method::Delete, "/auth/identities/" + percent_encode_path(id), std::string(bearer),
                     std::nullopt, budgets_.standard);
    if (!sent) return fail(ApiError::bridge(std::move(sent).error()));
    constexpr std::string_view kWhat = "could not remove that sign-in method";
    switch (sent->status) {
        case 204:
        // An identity that is already gone counts as removed, so repeating the call does no harm.
        case 404: return IdentityRemoval::Removed;
        case 409: return IdentityRemoval::LastMethod;
        case 401: return fail(ApiError::unauthorized());
        case 403:
            // Other 403 answers carry no such wording and end in the general error below.
            if (auto said = detail(sent->body); said && same_words(*said, "recent sign-in required"))
                return IdentityRemoval::ConfirmFirst;
            break;
        default: break;
    }
    return fail(ApiError::bridge(generic_error(kWhat, sent->status, sent->body)));
}

// Not reaching the service is an outcome here, not an error, and it shares a value with 501 to
// 599. A 404 counts as deleted, so a repeat after a lost answer still succeeds.
AuthResult<DeleteOutcome> AuthApi::delete_me(std::string_view bearer) const {
    auto sent = send(Method::Delete, "/me", std::string(bearer), std::nullopt, budgets_.long_call);
    if (!sent) return DeleteOutcome::Unreachable;
    const std::uint16_t status = sent->status;
    if (status == 204 || status == 404) return DeleteOutcome::Deleted;
    if (status == 401) return DeleteOutcome::Unauthorized;
    // 500 is left out of this range and goes on to generic_error, which makes it a network error
    // with the service's explanation.
    if (status >= 501 && status <= 599) return DeleteOutcome::Unreachable;
    return fail(generic_error("could not delete the account", status, sent->body));
}

}  // namespace quorvane::auth
