/*
 * Builds the authorization link and trades the returned code for an ID token with a single POST.
 * exchange assembles the form, sorts transport failures into offline and auth errors, and hands
 * the body that came back to id_token_of. Success is decided there from the JSON, not from the
 * HTTP status. The verifier and redirect address given to exchange must belong to the same attempt
 * as the link.
 */
#include "auth/google_client.hpp"

#include <nlohmann/json.hpp>

#include "auth/send_within.hpp"
#include "auth/url_codecs.hpp"
#include "net/exchange.hpp"
#include "net/user_agent.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::auth::google {

using error::BridgeError;
using quorvane_support::fail;

namespace {

constexpr std::size_t kReasonChars = 200;

// Counts characters, not bytes, by moving to the next UTF-8 boundary each round, so the cut does
// not split a character. With count 2, "aéb" stops after 3 bytes and gives "aé"; shorter text
// comes back whole.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n)
        at = quorvane_support::utf8::ceil_boundary(text, at + 1);
    return text.substr(0, at);
}

}  // namespace

std::string authorize_url(std::string_view endpoint, std::string_view client_id,
                          std::string_view redirect_uri, std::string_view code_challenge,
                          std::string_view state) {
    // The question mark is added here, so endpoint must come without a query of its own.
    return std::string(endpoint) + "?" +
           urlencode({{"client_id", std::string(client_id)},
                      {"redirect_uri", std::string(redirect_uri)},
                      {"response_type", "code"},
                      {"scope", "openid email profile"},
                      {"code_challenge", std::string(code_challenge)},
                      {"code_challenge_method", "S256"},
                      {"state", std::string(state)},
                      {"prompt", "select_account"}});
}

std::string exchange_body(std::string_view client_id, std::string_view client_secret,
                          std::string_view code, std::string_view verifier,
                          std::string_view redirect_uri) {
    QueryPairs pairs{{"client_id", std::string(client_id)},
                     {"code", std::string(code)},
                     {"code_verifier", std::string(verifier)},
                     {"grant_type", "authorization_code"},
                     {"redirect_uri", std::string(redirect_uri)}};
    if (!client_secret.empty()) pairs.emplace_back("client_secret", std::string(client_secret));
    return urlencode(pairs);
}

AuthResult<std::string> id_token_of(std::string_view body) {
    // Sanitized first because the parser rejects invalid UTF-8. With exceptions turned off,
    // malformed JSON comes back as a discarded value, which the next line turns into an error.
    const auto doc = nlohmann::json::parse(quorvane_support::utf8::sanitize(body), nullptr, false);
    if (doc.is_discarded()) return fail(BridgeError::auth("Google sent a reply we could not read"));
    if (doc.is_object()) {
        // A missing, non-string or empty token falls through to the refusal below; a usable one is
        // returned even if the reply also has an error field.
        if (auto it = doc.find("id_token");
            it != doc.end() && it->is_string() && !it->get<std::string>().empty())
            return it->get<std::string>();
    }
    std::string reason = "no id_token in the reply";
    if (doc.is_object()) {
        // The description is preferred and the short code is used only when no description exists:
        // {"error":"invalid_grant"} gives the reason "invalid_grant". A description that is not a
        // string keeps the default text, without trying the code.
        auto picked = doc.find("error_description");
        if (picked == doc.end()) picked = doc.find("error");
        if (picked != doc.end() && picked->is_string()) reason = picked->get<std::string>();
    }
    return fail(
        BridgeError::auth("Google refused the sign-in: " + first_chars(reason, kReasonChars)));
}

AuthResult<std::string> exchange(std::string_view endpoint, std::string_view client_id,
                                 std::string_view client_secret, std::string_view code,
                                 std::string_view verifier, std::string_view redirect_uri) {
    const std::string body = exchange_body(client_id, client_secret, code, verifier, redirect_uri);
    net::Request request;
    request.method = net::Method::Post;
    request.url = std::string(endpoint);
    request.headers = {"content-type: application/x-www-form-urlencoded", "accept: application/json",
                       net::user_agent_header()};
    request.body = body;
    request.limits.connect = std::chrono::milliseconds(10'000);
    request.limits.total = std::chrono::milliseconds(30'000);
    request.body_cap = kBodyCap;
    const net::Response got = net::exchange(request);
    // A body cut off part-way is still read: the answer came.
    if (got.outcome == net::Outcome::Offline)
        return fail(BridgeError::offline("could not reach Google: " + got.summary));
    // Offline was split off above so callers can tell a missing connection from other transport
    // failures, which are reported as auth errors.
    if (got.outcome != net::Outcome::Replied)
        return fail(BridgeError::auth("could not reach Google: " + got.summary));
    // An error status is not filtered out beforehand, because its JSON body holds the reason that
    // id_token_of reports.
    return id_token_of(got.body);
}

}  // namespace quorvane::auth::google
