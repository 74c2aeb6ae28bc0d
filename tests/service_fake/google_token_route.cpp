/*
 * Plays the token endpoint of a browser sign-in. mint_code stores a grant under a new code, and a
 * POST to "/token" is recorded first and then passed to exchange, which answers from the script
 * queue or checks the form against the grant. One mutex guards grants, queue and counter, since
 * tests and server threads may meet here.
 */
#include "google_token_route.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace quorvane::testing {

namespace {

// The 32-byte digest encodes to 44 characters, the last a "=", so 43 remain. The buffer also has
// room for the null that EVP_EncodeBlock adds.
std::string s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    unsigned char text[64] = {};
    const int n = EVP_EncodeBlock(text, digest, sizeof digest);
    std::string out(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
    std::replace(out.begin(), out.end(), '+', '-');
    std::replace(out.begin(), out.end(), '/', '_');
    out.erase(std::remove(out.begin(), out.end(), '='), out.end());
    return out;
}

ScriptedAnswer refused(const std::string& why) {
    return {400, nlohmann::json{{"error", "invalid_grant"}, {"error_description", why}}.dump()};
}

}  // namespace

GoogleTokenRoute::GoogleTokenRoute(httplib::Server& server, Recorder record)
    : record_(std::move(record)) {
    // The handler keeps this, so the route must outlive the server's use of it.
    server.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded{req.method, req.path, req.body, {}, req.target};
        for (const auto& [k, v] : req.headers) {
            std::string name = k;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            recorded.headers.emplace_back(name, v);
        }
        std::map<std::string, std::string> form;
        httplib::Params params;
        httplib::detail::parse_query_text(req.body, params);
        // emplace keeps the first value of a repeated field.
        for (const auto& [k, v] : params) form.emplace(k, v);
        // Recorded before the exchange, so refused requests are recorded too.
        record_(std::move(recorded));
        const ScriptedAnswer answer = exchange(form);
        res.status = answer.status;
        res.set_content(answer.body, "application/json");
    });
}

std::string GoogleTokenRoute::mint_code(std::string challenge, std::string redirect_uri,
                                        std::string id_token) {
    std::lock_guard lock(mutex_);
    std::string code = "google-code-" + std::to_string(++minted_);
    grants_[code] = Grant{std::move(challenge), std::move(redirect_uri), std::move(id_token)};
    return code;
}

void GoogleTokenRoute::script(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(answer));
}

ScriptedAnswer GoogleTokenRoute::exchange(const std::map<std::string, std::string>& form) {
    std::lock_guard lock(mutex_);
    // A scripted answer skips every check and leaves the grants alone, so a code sent with that
    // request stays usable.
    if (!scripted_.empty()) {
        ScriptedAnswer next = std::move(scripted_.front());
        scripted_.pop_front();
        return next;
    }
    // A missing field reads as an empty one.
    auto value = [&form](const char* key) {
        auto it = form.find(key);
        return it == form.end() ? std::string() : it->second;
    };
    // Refused before the code is looked up, so such a request doesn't use it up.
    if (value("grant_type") != "authorization_code" || value("client_id").empty())
        return refused("bad request");
    auto grant = grants_.find(value("code"));
    if (grant == grants_.end()) return refused("unknown or used code");
    // Copied because erase destroys the entry. Erasing before the checks means a wrong verifier or
    // redirect_uri also spends the code: a corrected retry gets "unknown or used code".
    const Grant g = grant->second;
    grants_.erase(grant);
    if (s256(value("code_verifier")) != g.challenge)
        return refused("code_verifier does not match the challenge");
    if (value("redirect_uri") != g.redirect_uri) return refused("redirect_uri differs");
    return {200, nlohmann::json{{"id_token", g.id_token}, {"access_token", "ya29.fake"}}.dump()};
}

}  // namespace quorvane::testing
