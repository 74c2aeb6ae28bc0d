#include "auth/google_client.hpp"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include "auth/send_within.hpp"
#include "auth/url_codecs.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::auth::google {

using error::BridgeError;
using quorvane_support::fail;

namespace {

constexpr std::size_t kReasonChars = 200;

std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n)
        at = quorvane_support::utf8::ceil_boundary(text, at + 1);
    return text.substr(0, at);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    const std::size_t n = size * count;
    if (out->size() + n > kBodyCap) return 0;
    out->append(data, n);
    return n;
}

}  // namespace

std::string authorize_url(std::string_view endpoint, std::string_view client_id,
                          std::string_view redirect_uri, std::string_view code_challenge,
                          std::string_view state) {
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
    const auto doc = nlohmann::json::parse(quorvane_support::utf8::sanitize(body), nullptr, false);
    if (doc.is_discarded()) return fail(BridgeError::auth("Google sent a reply we could not read"));
    if (doc.is_object()) {
        if (auto it = doc.find("id_token");
            it != doc.end() && it->is_string() && !it->get<std::string>().empty())
            return it->get<std::string>();
    }
    std::string reason = "no id_token in the reply";
    if (doc.is_object()) {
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
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = ready ? curl_easy_init() : nullptr;
    if (!curl)
        return fail(BridgeError::auth("could not reach Google: the HTTP client could not start"));
    const std::string url(endpoint);
    const std::string body = exchange_body(client_id, client_secret, code, verifier, redirect_uri);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "content-type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "accept: application/json");
    headers = curl_slist_append(headers, "user-agent: QuorvaneDesktop/1.0.2 (linux)");
    std::string received;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 30'000L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    const CURLcode done = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // A body cut off part-way is still read: the answer came.
    if (done != CURLE_OK && status == 0)
        return fail(
            BridgeError::auth(std::string("could not reach Google: ") + curl_easy_strerror(done)));
    return id_token_of(received);
}

}  // namespace quorvane::auth::google
