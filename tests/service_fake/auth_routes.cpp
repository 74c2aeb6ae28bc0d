/*
 * Answers the account requests of the service fake, from queued answers or from a small in-memory
 * session store. A request enters through serve, which takes its answer from queued or
 * default_answer under one hold of mutex_, records the request, waits out any hang, hold or delay,
 * and then hands the answer to send. Sign-ins, refreshes and logouts change the maps of live
 * tokens and device keys, which later requests and owner_of read. The public calls and the
 * handlers run on different threads, so public methods lock for themselves, while the private
 * helpers that touch this state expect the lock to be held already.
 */
#include "auth_routes.hpp"
#include "lower.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <thread>

namespace quorvane::testing {

namespace {

AuthAnswer json_answer(int status, const nlohmann::json& body) { return {status, body.dump(), {}, {}, false, false}; }

AuthAnswer refused(int status, const std::string& error) {
    return json_answer(status, nlohmann::json{{"error", error}});
}

// What every desktop request must carry.
bool client_headers(const RecordedRequest& r) {
    // The accept value must match exactly, so a list or an added parameter fails. Only
    // default_answer asks for these headers; a scripted answer with a non-zero status goes out
    // without this check.
    return r.header("user-agent").starts_with("QuorvaneDesktop/") && r.header("x-quorvane-client") == "desktop" &&
           !r.header("x-quorvane-platform").empty() && r.header("accept") == "application/json";
}

// The scheme is matched with its case and one space: "Bearer access-3" gives "access-3". A missing
// header or another scheme gives the empty string, which callers take as no bearer.
std::string bearer_of(const RecordedRequest& r) {
    const std::string value = r.header("authorization");
    return value.starts_with("Bearer ") ? value.substr(7) : std::string();
}

// `doc` must be a JSON object, since value() throws on anything else; the script route checks this
// first. Absent keys get the same defaults as a fresh AuthAnswer, and header values that are not
// strings are skipped.
AuthAnswer answer_of_control(const nlohmann::json& doc) {
    AuthAnswer a;
    a.status = doc.value("status", 200);
    a.body = doc.value("body", std::string());
    a.delay = std::chrono::milliseconds(doc.value("delayMs", 0));
    a.hang = doc.value("hang", false);
    a.drop = doc.value("drop", false);
    a.hold = doc.value("hold", false);
    if (auto h = doc.find("headers"); h != doc.end() && h->is_object()) {
        for (const auto& [k, v] : h->items()) {
            if (v.is_string()) a.headers.emplace_back(k, v.get<std::string>());
        }
    }
    return a;
}

}  // namespace

// The handlers capture `this`, so the object has to outlive the server's handling of requests. The
// device and identity deletions are regular expressions whose ".+" requires an id after the slash.
AuthRoutes::AuthRoutes(httplib::Server& server, Recorder record, bool control_routes)
    : record_(std::move(record)) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { this->serve(req, res); };
    for (const char* path : {"/auth/login", "/auth/handoff", "/auth/refresh", "/auth/logout", "/auth/link"})
        server.Post(path, serve);
    for (const char* path : {"/auth/web-challenge", "/auth/identities", "/auth/devices"}) server.Get(path, serve);
    server.Delete(R"(/auth/devices/.+)", serve);
    server.Delete(R"(/auth/identities/.+)", serve);
    server.Delete("/me", serve);
    if (control_routes) {
        server.Post("/__fake/auth/script", [this](const httplib::Request& req, httplib::Response& res) {
            auto doc = nlohmann::json::parse(req.body, nullptr, false);
            // The path to script comes from the query and the answer from the body, so both must
            // be present before anything is queued.
            if (!req.has_param("path") || !doc.is_object()) {
                res.status = 400;
                return;
            }
            script(req.get_param_value("path"), answer_of_control(doc));
            res.status = 204;
        });
        // The provider's part of a browser sign-in: the one-time code of the
        // newest challenge, as the service's callback would hand it back.
        server.Post("/__fake/auth/handoff", [this](const httplib::Request&, httplib::Response& res) {
            // newest_challenge and mint_handoff each lock on their own, so mutex_ must not be held
            // here. A challenge issued between the two calls makes the code belong to an older
            // state, which "/auth/handoff" then refuses.
            const auto state = newest_challenge();
            if (!state) {
                res.status = 409;
                res.set_content(nlohmann::json{{"error", "no sign-in is waiting"}}.dump(), "application/json");
                return;
            }
            res.set_content(nlohmann::json{{"code", mint_handoff(*state)}, {"state", *state}}.dump(),
                            "application/json");
        });
        // Who the next sign-ins are: {"userId", "email", "provider"}, each
        // optional, so a test can sign one folder in as two people in turn.
        server.Post("/__fake/auth/account", [this](const httplib::Request& req, httplib::Response& res) {
            auto doc = nlohmann::json::parse(req.body, nullptr, false);
            if (!doc.is_object()) {
                res.status = 400;
                return;
            }
            // Starts from the built-in account, not the current one: a key that is absent, empty
            // or not a string goes back to its default instead of keeping the last value.
            FakeAccount next;
            auto text_at = [&doc](const char* key, std::string& into) {
                if (auto it = doc.find(key); it != doc.end() && it->is_string() && !it->get<std::string>().empty())
                    into = it->get<std::string>();
            };
            text_at("userId", next.user_id);
            text_at("email", next.email);
            text_at("provider", next.provider);
            sign_in_as(std::move(next));
            res.status = 204;
        });
        // How many refreshes offered a token that was already rotated: a
        // device that lost the new pair (killed before it kept it) ends its
        // session that way.
        server.Get("/__fake/auth/refusals", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(nlohmann::json{{"reusedRefreshTokens", reused_refused_}}.dump(), "application/json");
        });
        server.Post("/__fake/auth/session", [this](const httplib::Request&, httplib::Response& res) {
            const IssuedPair pair = issue();
            res.set_content(nlohmann::json{{"access_token", pair.access_token},
                                           {"refresh_token", pair.refresh_token},
                                           {"session_id", pair.session_id}}
                                .dump(),
                            "application/json");
        });
    }
}

AuthRoutes::~AuthRoutes() { release(); }

// Answers queue up per path and leave in the order they were added, one for each request served
// from the queue.
void AuthRoutes::script(const std::string& path, AuthAnswer answer) {
    std::lock_guard lock(mutex_);
    scripted_[path].push_back(std::move(answer));
}

// Kept as a set, so two calls before a matching request still cause a single 401.
void AuthRoutes::unauthorized_next(const std::string& path) {
    std::lock_guard lock(mutex_);
    unauthorized_.insert(path);
}

// Affects later sign-ins only. Tokens already issued stay mapped to the user id they were issued
// for, and a refresh keeps that user.
void AuthRoutes::sign_in_as(FakeAccount account) {
    std::lock_guard lock(mutex_);
    account_ = std::move(account);
}

void AuthRoutes::expires_in(std::optional<long long> seconds) {
    std::lock_guard lock(mutex_);
    expires_in_ = seconds;
}

void AuthRoutes::challenge_expires_in(std::optional<long long> seconds) {
    std::lock_guard lock(mutex_);
    challenge_expires_in_ = seconds;
}

// Empty before the first challenge, and again once a handoff code minted for the newest challenge
// has been redeemed.
std::optional<std::string> AuthRoutes::newest_challenge() const {
    std::lock_guard lock(mutex_);
    return newest_challenge_;
}

// The state is stored unchecked; whether it is still the newest is decided when the code is
// redeemed, so a test can mint a code and then let a newer challenge overtake it.
std::string AuthRoutes::mint_handoff(const std::string& state) {
    std::lock_guard lock(mutex_);
    std::string code = "handoff-" + std::to_string(++handoffs_minted_);
    handoff_codes_[code] = state;
    return code;
}

IssuedPair AuthRoutes::issue() {
    std::lock_guard lock(mutex_);
    return issue_locked(account_.user_id);
}

bool AuthRoutes::refresh_token_live(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return refresh_users_.contains(token);
}

// Prefers the key tied to this very token and falls back to the last key its account signed in
// with. A session from issue() has no key of its own, so it takes the fallback, or none if the
// account never gave a key.
std::optional<TokenOwner> AuthRoutes::owner_of(const std::string& access_token) const {
    std::lock_guard lock(mutex_);
    const auto user = access_users_.find(access_token);
    if (user == access_users_.end()) return std::nullopt;
    TokenOwner owner{user->second, std::nullopt};
    if (auto key = token_keys_.find(access_token); key != token_keys_.end()) {
        owner.device_key = key->second;
    } else if (auto last = device_keys_.find(user->second); last != device_keys_.end()) {
        owner.device_key = last->second;
    }
    return owner;
}

FakeAccount AuthRoutes::account() const {
    std::lock_guard lock(mutex_);
    return account_;
}

std::vector<std::string> AuthRoutes::revoked() const {
    std::lock_guard lock(mutex_);
    return revoked_;
}

// The flag is never cleared, so answers queued with `hold` after this call go out without waiting.
// It is set under the mutex so that a handler between testing the flag and going to sleep cannot
// miss the wake-up.
void AuthRoutes::let_held_go() {
    {
        std::lock_guard lock(mutex_);
        held_go_ = true;
    }
    released_cv_.notify_all();
}

// One-way as well: it ends hangs, holds and running delays, and later ones no longer wait. A
// repeated call, as from the destructor, changes nothing.
void AuthRoutes::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

// Needs mutex_ held. One counter numbers all pairs, whether from a sign-in, a refresh or issue(),
// so the third is "access-3", "refresh-3" and "session-3" and no token is ever repeated.
IssuedPair AuthRoutes::issue_locked(const std::string& user) {
    const std::string n = std::to_string(++issued_);
    IssuedPair pair{"access-" + n, "refresh-" + n, "session-" + n};
    refresh_users_[pair.refresh_token] = user;
    access_users_[pair.access_token] = user;
    return pair;
}

bool AuthRoutes::bearer_known(const RecordedRequest& request) const {
    return access_users_.contains(bearer_of(request));
}

// Needs mutex_ held. An armed 401 goes before the scripted queue and leaves that queue untouched;
// a request without a bearer does not use it up.
std::optional<AuthAnswer> AuthRoutes::queued(const std::string& path, bool bearer) {
    if (bearer && unauthorized_.erase(path)) return refused(401, "token expired");
    auto found = scripted_.find(path);
    if (found == scripted_.end() || found->second.empty()) return std::nullopt;
    AuthAnswer next = std::move(found->second.front());
    found->second.pop_front();
    return next;
}

AuthAnswer AuthRoutes::session_answer(const nlohmann::json& request, const std::string& provider) {
    const IssuedPair pair = issue_locked(account_.user_id);
    // Without a readable key the session gets none, and the account's key from an earlier sign-in
    // stays in place. The key is stored under the refresh token too, because that is the token a
    // refresh presents to carry it on.
    if (auto key = device_key_of(request.value("device_pubkey", std::string()))) {
        device_keys_[account_.user_id] = *key;
        token_keys_[pair.access_token] = *key;
        token_keys_[pair.refresh_token] = *key;
    }
    nlohmann::json body{{"access_token", pair.access_token}, {"refresh_token", pair.refresh_token},
                        {"session_id", pair.session_id},     {"user_id", account_.user_id},
                        {"email", account_.email},           {"provider", provider}};
    if (expires_in_) body["expires_in"] = *expires_in_;
    return json_answer(200, body);
}

// Runs with mutex_ held, hence issue_locked and not issue(), which would lock the same mutex
// again. The checks come before any route, so a request they refuse changes no session state.
AuthAnswer AuthRoutes::default_answer(const RecordedRequest& r) {
    if (!client_headers(r)) return refused(400, "missing client headers");
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    const bool post = r.method == "POST";
    // The routes below read the body with value(), which throws on anything but an object.
    if (post && !body.is_object()) return refused(400, "the body is not a JSON object");
    if (const std::string proof = r.header("x-quorvane-device-proof"); !proof.empty()) {
        auto user = access_users_.find(bearer_of(r));
        // An unknown bearer is mapped to device_keys_.end(), so one test below refuses both an
        // unknown bearer and an account without a key.
        auto key = user == access_users_.end() ? device_keys_.end() : device_keys_.find(user->second);
        if (key == device_keys_.end() || !proof_holds(proof, key->second, r.method, r.target, r.body))
            return refused(401, "bad device proof");
    }
    if (r.path == "/auth/handoff") {
        if (auto minted = handoff_codes_.find(body.value("code", std::string())); minted != handoff_codes_.end()) {
            // Compared before the erase, which invalidates `minted`. With codes minted for state-1
            // and then state-2, the first is refused because state-2 is the newest, and state-2
            // stays open for its own code.
            const bool ours = newest_challenge_ && minted->second == *newest_challenge_;
            handoff_codes_.erase(minted);
            if (!ours) return refused(400, "that code was minted for another sign-in");
            newest_challenge_.reset();
        }
        // The web hand-off is the way back from signing in with Apple.
        return session_answer(body, "apple");
    }
    if (r.path == "/auth/login") return session_answer(body, account_.provider);
    if (r.path == "/auth/refresh") {
        const std::string token = body.value("refresh_token", std::string());
        auto live = refresh_users_.find(token);
        if (live == refresh_users_.end()) {
            // Only tokens replaced by a refresh count as reused. One revoked by logout is in
            // neither collection and is answered as unknown.
            if (!rotated_.contains(token)) return refused(401, "unknown refresh token");
            ++reused_refused_;
            return refused(401, "refresh token reused");
        }
        // Copied out because the erase below destroys the entry `live` points to.
        const std::string user = live->second;
        refresh_users_.erase(live);
        rotated_.insert(token);
        const IssuedPair pair = issue_locked(user);
        // Inserting into a std::map leaves iterators valid, so `key` can still be read after the
        // first new entry is added.
        if (auto key = token_keys_.find(token); key != token_keys_.end()) {
            token_keys_[pair.access_token] = key->second;
            token_keys_[pair.refresh_token] = key->second;
        }
        nlohmann::json out{{"access_token", pair.access_token},
                           {"refresh_token", pair.refresh_token},
                           {"session_id", pair.session_id},
                           {"user_id", user}};
        if (expires_in_) out["expires_in"] = *expires_in_;
        return json_answer(200, out);
    }
    if (r.path == "/auth/logout") {
        const std::string token = body.value("refresh_token", std::string());
        // A token that is not live is left out of the revoked list, yet the answer is 204 all the
        // same.
        if (refresh_users_.erase(token)) revoked_.push_back(token);
        access_users_.erase(bearer_of(r));
        return {204, "", {}, {}, false, false};
    }
    if (r.path == "/auth/web-challenge") {
        const std::string n = std::to_string(++challenges_);
        newest_challenge_ = "state-" + n;
        nlohmann::json out{{"state", *newest_challenge_}, {"nonce", "nonce-" + n}};
        if (challenge_expires_in_) out["expires_in"] = *challenge_expires_in_;
        return json_answer(200, out);
    }
    // Routes above this line work without a known bearer, so a new route that needs one belongs
    // below it.
    if (!bearer_known(r)) return refused(401, "invalid token");
    if (r.path == "/auth/link") return json_answer(200, nlohmann::json::object());
    if (r.path == "/auth/identities")
        return json_answer(200, {{"identities", {{{"id", "identity-1"}, {"provider", account_.provider}, {"email", account_.email}, {"linked_at", "2026-01-01T00:00:00Z"}}}}});
    if (r.path == "/auth/devices")
        return json_answer(200, {{"devices", {{{"id", "session-1"}, {"label", "This one"}, {"platform", "linux"}, {"client", "desktop"}, {"current", true}}}}});
    return {204, "", {}, {}, false, false};  // the deletions
}

void AuthRoutes::send(const AuthAnswer& answer, httplib::Response& res) {
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k.c_str(), v);
    if (!answer.drop) {
        if (!answer.body.empty()) res.set_content(answer.body, "application/json");
        return;
    }
    // The full size is announced but only half is written: an empty body becomes 64 bytes, of
    // which 32 go out. The next call sees a non-zero offset and returns false, which makes httplib
    // give up the connection. The body is captured by copy because the provider runs after this
    // method has returned.
    const std::string body = answer.body.empty() ? std::string(64, 'x') : answer.body;
    res.set_content_provider(body.size(), "application/json",
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(body.data(), body.size() / 2);
                                 return true;
                             });
}

void AuthRoutes::serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded{req.method, req.path, req.body, {}, req.target};
    // Names are stored in lower case, the form in which the checks look them up.
    for (const auto& [k, v] : req.headers) recorded.headers.emplace_back(lower(k), v);
    AuthAnswer answer;
    {
        std::lock_guard lock(mutex_);
        auto next = queued(req.path, !bearer_of(recorded).empty());
        answer = next ? std::move(*next) : default_answer(recorded);
        // Status 0 lets the route do its real work under the same lock, then puts the scripted
        // timing and cut-off on its answer. With `drop`, a refresh has thus rotated the token
        // although the client never gets the whole new pair.
        if (answer.status == 0) {
            const auto delay = answer.delay;
            const bool hold = answer.hold;
            const bool drop = answer.drop;
            answer = default_answer(recorded);
            answer.delay = delay;
            answer.hold = hold;
            answer.drop = drop;  // the route did its work; its answer is lost on the way
        }
    }
    // Called after the lock is released, so the recorder may call back into this object, and
    // before any waiting, so a test can see a request whose answer is still held.
    record_(recorded);
    if (answer.hang) {
        std::unique_lock lock(mutex_);
        released_cv_.wait(lock, [this] { return released_; });
        return;
    }
    if (answer.hold) {
        std::unique_lock lock(mutex_);
        released_cv_.wait(lock, [this] { return released_ || held_go_; });
    }
    // Comes after a hold, so an answer with both waits for let_held_go() and then for its delay.
    // Only release() cuts the delay short.
    if (answer.delay.count() > 0) {
        std::unique_lock lock(mutex_);
        released_cv_.wait_for(lock, answer.delay, [this] { return released_; });
    }
    send(answer, res);
}

}  // namespace quorvane::testing
