// The relay client over TLS: certificates are always verified, so a relay
// whose certificate is not trusted is never sent a request.
#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "sync_client/relay/tests/relay_fixture.hpp"

namespace quorvane::sync_client::relay::testing {
namespace {

// Two clients call the same server, the first with the default trust and the second with the
// server's own certificate as its CA file. The requests recorded by the routes show whether either
// one got through.
TEST_F(RelayTest, tls_holds_when_the_certificate_is_trusted_and_sends_nothing_when_not) {
    const auto cert = dir.path() / "cert.pem";
    const auto key = dir.path() / "key.pem";
    // A self-signed certificate can serve as its own CA file. The address goes into subjectAltName
    // because the client connects by IP, and -nodes leaves the key unencrypted so that the server
    // loads it without a passphrase.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                             "subjectAltName=IP:127.0.0.1 -keyout " +
                             key.string() + " -out " + cert.string() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    std::mutex mutex;
    std::vector<fake::RecordedRequest> reached;
    // The account routes of the plain fake issued the session's tokens.
    fake::RelayRoutes routes(
        tls, service.auth(),
        [&](fake::RecordedRequest r) {
            // The server's threads call this while the test thread reads the count, so both sides
            // take the mutex.
            std::lock_guard hold(mutex);
            reached.push_back(std::move(r));
        },
        false);
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    const std::string base = "https://127.0.0.1:" + std::to_string(port);

    auto untrusted = client_with_margin(*state, base, 0, clock.clock());
    ASSERT_TRUE(untrusted);
    auto refused = untrusted->state();
    auto trusted = client_with_margin(*state, base, 0, clock.clock());
    ASSERT_TRUE(trusted);
    std::size_t before_trusted = 0;
    {
        // Counted between the two calls, because the trusted one adds a request of its own.
        std::lock_guard hold(mutex);
        before_trusted = reached.size();
    }
    auto answered = std::move(*trusted).with_ca_file(cert.string()).state();
    routes.release();
    tls.stop();
    // Joined before the assertions below: a failing ASSERT returns from the test, and destroying a
    // joinable std::thread ends the process.
    serving.join();

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RelayError::Kind::Transport);
    EXPECT_TRUE(clock.slept().empty()) << "a certificate refusal is not retried";
    EXPECT_EQ(before_trusted, 0u);
    ASSERT_TRUE(answered) << answered.error().debug();
    EXPECT_EQ(reached.size(), 1u);
}

}  // namespace
}  // namespace quorvane::sync_client::relay::testing
