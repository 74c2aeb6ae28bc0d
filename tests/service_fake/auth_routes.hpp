// The account routes of the service fake: "/auth/..." and DELETE "/me".
//
// By default they behave as a small service: a sign-in issues a token pair
// for the configured account, "/auth/refresh" rotates the refresh token (the
// old one is refused from then on), "/auth/logout" revokes, and every route
// that needs a bearer answers 401 to a token it did not issue. Each request
// must carry the desktop client's headers, else 400. A request that carries
// a device proof is answered 401 unless the proof holds for the key its
// bearer's account signed in with ("device_pubkey").
//
// A queued answer replaces the next default answer on its path and may be
// slowed, held until the fake stops, cut off after its headers, or carry
// headers such as "retry-after".
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device_proof.hpp"
#include "service_fake.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorvane::testing {

struct AuthAnswer {
    int status = 200;  // 0: the route's own answer, after `delay` (and cut off with `drop`)
    std::string body;  // sent as is: may be oversized or not UTF-8
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
    bool hang = false;  // no answer until the fake stops
    bool hold = false;  // the answer waits for let_held_go()
    bool drop = false;  // the status and headers, half the body, then the connection closes
};

struct FakeAccount {
    std::string user_id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    std::string email = "ada@example.com";
    std::string provider = "google";
};

// Who an access token belongs to, and the device key of its session.
struct TokenOwner {
    std::string user_id;
    std::optional<DeviceKey> device_key;
};

struct IssuedPair {
    std::string access_token;
    std::string refresh_token;
    std::string session_id;
};

class AuthRoutes {
public:
    using Recorder = std::function<void(RecordedRequest)>;
    AuthRoutes(httplib::Server& server, Recorder record, bool control_routes);
    ~AuthRoutes();
    AuthRoutes(const AuthRoutes&) = delete;
    AuthRoutes& operator=(const AuthRoutes&) = delete;

    // Queues the answer to the next request on `path` ("/auth/refresh", "/me",
    // "/auth/devices/a/b c": the decoded path).
    void script(const std::string& path, AuthAnswer answer);
    // The next request on `path` that carries a bearer is answered 401.
    void unauthorized_next(const std::string& path);

    // The account the next sign-in answers for, and the lifetime given with
    // each pair (none: "expires_in" is left out).
    void sign_in_as(FakeAccount account);
    void expires_in(std::optional<long long> seconds);

    // Each web challenge answers a fresh state "state-N", newest replacing the
    // older; `seconds` none leaves "expires_in" out.
    void challenge_expires_in(std::optional<long long> seconds);
    std::optional<std::string> newest_challenge() const;
    // A one-time handoff code minted for the challenge of `state`:
    // "/auth/handoff" answers 400 to it unless that challenge is still the
    // newest one issued (codes the fake did not mint sign in as before).
    std::string mint_handoff(const std::string& state);

    // A session as if the account had signed in elsewhere.
    IssuedPair issue();
    bool refresh_token_live(const std::string& token) const;
    // The owner of an access token still honoured, for the routes of other
    // services on the same fake; none for a token never issued or revoked.
    std::optional<TokenOwner> owner_of(const std::string& access_token) const;
    // The account the next sign-in answers for.
    FakeAccount account() const;
    // Every refresh token "/auth/logout" revoked, oldest first.
    std::vector<std::string> revoked() const;


    // Sends the answers waiting with `hold`.
    void let_held_go();
    // Lets every held answer go; the fake calls it before it stops.
    void release();

private:
    void serve(const httplib::Request& req, httplib::Response& res);
    std::optional<AuthAnswer> queued(const std::string& path, bool bearer);
    AuthAnswer default_answer(const RecordedRequest& request);
    // `provider` is the one the sign-in came through.
    AuthAnswer session_answer(const nlohmann::json& body, const std::string& provider);
    IssuedPair issue_locked(const std::string& user);
    bool bearer_known(const RecordedRequest& request) const;
    void send(const AuthAnswer& answer, httplib::Response& res);

    Recorder record_;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    bool held_go_ = false;
    std::map<std::string, std::deque<AuthAnswer>> scripted_;
    std::set<std::string> unauthorized_;
    FakeAccount account_;
    std::optional<long long> expires_in_ = 3600;
    long long issued_ = 0;
    std::map<std::string, std::string> refresh_users_;  // live refresh token -> user id
    std::set<std::string> rotated_;
    long long reused_refused_ = 0;  // refreshes refused because the token was already rotated
    std::map<std::string, std::string> access_users_;
    std::vector<std::string> revoked_;
    std::map<std::string, DeviceKey> device_keys_;  // user id -> key of its last sign-in
    // The key each session signed in with, by its live tokens: a refresh
    // carries it to the new pair, so two devices of one account keep theirs.
    std::map<std::string, DeviceKey> token_keys_;
    long long challenges_ = 0;
    long long handoffs_minted_ = 0;
    std::optional<long long> challenge_expires_in_ = 600;
    std::optional<std::string> newest_challenge_;
    std::map<std::string, std::string> handoff_codes_;  // minted code -> state of its challenge
};

}  // namespace quorvane::testing
