// The token endpoint of an OAuth provider, POST "/token", for the browser
// sign-in tests: a code minted for one authorization link is exchanged for
// its ID token only when the form's "code_verifier" hashes (S256) to that
// link's challenge and "redirect_uri" is the link's own; each code once.
// A refused exchange answers 400 {"error":"invalid_grant",...}.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "service_fake.hpp"

namespace httplib {
class Server;
}

namespace quorvane::testing {

class GoogleTokenRoute {
public:
    using Recorder = std::function<void(RecordedRequest)>;
    GoogleTokenRoute(httplib::Server& server, Recorder record);

    std::string mint_code(std::string challenge, std::string redirect_uri, std::string id_token);
    // The next exchange gets this answer instead, whatever it carries.
    void script(ScriptedAnswer answer);

private:
    struct Grant {
        std::string challenge;
        std::string redirect_uri;
        std::string id_token;
    };
    ScriptedAnswer exchange(const std::map<std::string, std::string>& form);

    Recorder record_;
    std::mutex mutex_;
    std::map<std::string, Grant> grants_;
    std::deque<ScriptedAnswer> scripted_;
    int minted_ = 0;
};

}  // namespace quorvane::testing
