// An account state whose browser sign-ins run against the service fake: the
// provider endpoints point at it, links open on the headless platform, and
// the listener reads with a short time-out.
#pragma once

#include <future>

#include "auth/sign_in_commands.hpp"
#include "auth/tests/browser_play.hpp"
#include "auth/tests/session_fixture.hpp"
#include "dispatch/dispatcher.hpp"
#include "google_token_route.hpp"

namespace quorvane::auth::testing {

// Sends commands through a dispatcher to one AuthState. A test calls send, takes the opened link
// with next_link, builds the provider's redirect from it with google_redirect and redirect_port,
// then reads the reply from the future that send returned.
class SignInFlowTest : public SessionTest {
protected:
    quorvane::dispatch::StateRegistry states;
    quorvane::dispatch::RecordingEventSink events;
    // Built from states and events, so both must stay declared above it: members are initialized
    // in declaration order.
    quorvane::dispatch::Dispatcher dispatcher{quorvane::dispatch::Services{states, events}};
    std::size_t seen = 0;

    SignInFlowTest() {
        ids.google_client_id = "client-1";
        ids.apple_services_id = "services-1";
        state = flow_state();
    }
    void SetUp() override { ASSERT_TRUE(register_sign_in_commands(dispatcher)); }

    // An empty base means the service fake. Another base moves the API endpoint alone: the keyring
    // and the provider endpoints keep using service.base().
    std::shared_ptr<AuthState> flow_state(std::string base = {}) {
        if (base.empty()) base = service.base();
        AuthSources sources{
            AuthApi(Endpoint{base, "linux"}, fake.clock(), budgets),
            std::make_unique<Keyring>(Keyring::for_api_base(platform, service.base())), owed};
        // Reads ids at each call, so a test may change them after the state is built. The lambda
        // holds this, so it must not be called once the fixture is gone.
        sources.provider_ids = [this] { return ids; };
        sources.endpoints = {service.base() + "/o/oauth2/v2/auth", service.base() + "/token",
                             service.base() + "/auth/authorize"};
        sources.browser = &platform;
        sources.loopback = {std::chrono::milliseconds(30'000), std::chrono::milliseconds(300),
                            std::chrono::milliseconds(20)};
        return std::make_shared<AuthState>(std::move(sources));
    }

    struct Sent {
        bool ok;
        nlohmann::json json;
    };
    std::future<Sent> send(const std::string& command, const std::string& args = "{}") {
        // The first send registers state. A test that wants a different one must assign it before
        // that, since later sends keep the one already managed.
        if (!states.get<AuthState>()) states.manage(state);
        // Shared with the responder, so the promise outlives this call when the reply comes later.
        // A second reply to the same call would make set_value throw.
        auto promise = std::make_shared<std::promise<Sent>>();
        auto reply = promise->get_future();
        quorvane::dispatch::guarded(
            dispatcher, quorvane::dispatch::Call{
                            command, quorvane::dispatch::Payload::json(args), "main",
                            quorvane::dispatch::Responder([promise](quorvane::dispatch::Reply r) {
                                promise->set_value({r.ok, nlohmann::json::parse(r.json)});
                            })});
        return reply;
    }

    std::string next_link() {
        // A missing link fails the test without stopping it; the caller goes on with an empty
        // text.
        auto link = opened_link(platform, seen);
        EXPECT_TRUE(link) << "no link was opened";
        return link.value_or("");
    }
    // The redirect Google would send for this link, with a code the token
    // endpoint exchanges for `id_token`.
    std::string google_redirect(const std::string& link, const std::string& id_token = "id-token") {
        const QueryPairs pairs = link_pairs(link);
        // The code is minted for the link's own challenge and redirect URI; a parameter the link
        // lacks is passed as empty text.
        const std::string code =
            service.google().mint_code(param(pairs, "code_challenge").value_or(""),
                                       param(pairs, "redirect_uri").value_or(""), id_token);
        return "/?state=" + param(pairs, "state").value_or("") + "&code=" + code + "&scope=email";
    }
    std::uint16_t redirect_port(const std::string& link) {
        return port_of(param(link_pairs(link), "redirect_uri").value_or(":0"));
    }
    static quorvane::testing::AuthAnswer answer(int status, std::string body = "{}") {
        quorvane::testing::AuthAnswer a;
        a.status = status;
        a.body = std::move(body);
        return a;
    }
};

}  // namespace quorvane::auth::testing
