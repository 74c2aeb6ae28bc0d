/*
 * Runs real exchanges against small servers on loopback and checks how each ending is reported:
 * outcome, stop reason, head and whatever body arrived. The fixture starts one server per test,
 * with a handler that can be parked to play a silent peer; tests that need a dead port or TLS set
 * up their own. Handlers run on the server's threads while exchange blocks its caller, so the two
 * sides meet through a mutex-guarded hold.
 */
#include "net/exchange.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "service_fake.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A handler that holds its request until the test lets go, and says when
// it has one.
class Hold {
public:
    // The 30 s bound lets a parked handler return even when no release comes, so a failing test
    // cannot hang the server for good. The wait gives up the mutex, which lets several requests
    // park here at once.
    void wait_here() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 30s, [this] { return released_; });
    }
    // Once set, entered_ stays set, so this also succeeds when the handler got there before the
    // call; false means the bound ran out.
    bool entered(std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// Serves `server` on a free loopback port for the life of the object.
class Serving {
public:
    explicit Serving(httplib::Server& server) : server_(server) {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop makes listen_after_bind return, which lets the join finish; destroying a thread that is
    // still joinable would end the process.
    ~Serving() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server& server_;
    int port_ = 0;
    std::thread thread_;
};

class HttpExchange : public ::testing::Test {
protected:
    void SetUp() override {
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 503;
            res.set_header("Retry-After", "7");
            res.set_content(req.get_header_value("x-probe") + "|" + req.body, "text/plain");
        });
        server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            hold.wait_here();
            res.set_content("late", "text/plain");
        });
        server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            // The reply promises 1000 bytes and delivers 10, so the client sees a good head
            // followed by a broken body.
            res.set_content_provider(1000, "text/plain",
                                     [](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write("0123456789", 10);
                                         return false;  // the connection closes part-way
                                     });
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(100'000, 'b'), "text/plain");
        });
        serving.emplace(server);
    }
    // The hold goes first: stopping the server waits for its running handlers, and one parked in
    // /slow would otherwise delay this by up to 30 s.
    void TearDown() override {
        hold.release();
        serving.reset();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(serving->port()) + path;
    }

    // The order matters: serving is destroyed before the server it refers to, and the server
    // before the hold its handler uses.
    Hold hold;
    httplib::Server server;
    std::optional<Serving> serving;
};

TEST_F(HttpExchange, a_reply_of_any_status_comes_back_with_its_headers_and_body) {
    Request r;
    r.method = Method::Post;
    r.url = url("/echo");
    r.headers = {"x-probe: seen", "content-type: text/plain"};
    r.body = "the body";
    const Response got = exchange(r);
    EXPECT_EQ(got.outcome, Outcome::Replied);
    EXPECT_TRUE(got.complete);
    EXPECT_EQ(got.head.status, 503);
    // The space after the colon belongs to the value as sent, so clients must expect it.
    EXPECT_EQ(got.head.header("retry-after"), " 7");
    EXPECT_FALSE(got.head.header("location"));
    EXPECT_EQ(got.body, "seen|the body");
}

TEST_F(HttpExchange, each_time_limit_ends_a_silent_peer_as_timed_out) {
    struct Case {
        const char* name;
        Limits limits;
        Stopped stopped;
    };
    // Limits are listed as connect, idle, reply, total; each case turns on one of the last three,
    // so the stop reason can be traced to it.
    const Case cases[] = {
        {"idle", {10'000ms, 300ms, 0ms, 0ms}, Stopped::Idle},
        {"reply", {10'000ms, 0ms, 300ms, 0ms}, Stopped::ReplyWait},
        {"total", {10'000ms, 0ms, 0ms, 300ms}, Stopped::TimeLimit},
    };
    for (const Case& c : cases) {
        Request r;
        r.url = url("/slow");
        r.limits = c.limits;
        const auto began = Clock::now();
        const Response got = exchange(r);
        EXPECT_EQ(got.outcome, Outcome::TimedOut) << c.name;
        EXPECT_EQ(got.stopped, c.stopped) << c.name;
        EXPECT_FALSE(got.complete) << c.name;
        // Far below the handler's 30 s hold, so it was the limit that ended the call.
        EXPECT_LT(Clock::now() - began, 10s) << c.name;
    }
}

TEST_F(HttpExchange, a_body_cut_off_or_past_the_cap_keeps_the_reply_and_what_arrived) {
    Request cut;
    cut.url = url("/cut");
    Response got = exchange(cut);
    EXPECT_EQ(got.outcome, Outcome::Replied);
    EXPECT_EQ(got.head.status, 200);
    EXPECT_FALSE(got.complete);
    EXPECT_EQ(got.stopped, Stopped::No);
    EXPECT_EQ(got.body, "0123456789");
    EXPECT_FALSE(got.detail.empty());

    Request big;
    big.url = url("/big");
    big.body_cap = 1000;
    got = exchange(big);
    EXPECT_EQ(got.outcome, Outcome::Replied);
    EXPECT_FALSE(got.complete);
    EXPECT_EQ(got.stopped, Stopped::BodyCap);
    EXPECT_EQ(got.body, std::string(1000, 'b'));
}

TEST_F(HttpExchange, the_sink_takes_the_body_as_it_arrives_and_can_end_it) {
    Request r;
    r.url = url("/big");
    std::size_t taken = 0;
    long status = 0;
    r.sink = [&](const Head& head, std::string_view piece) {
        status = head.status;
        taken += piece.size();
        return true;
    };
    Response got = exchange(r);
    EXPECT_TRUE(got.complete);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(taken, 100'000u);
    EXPECT_TRUE(got.body.empty());

    r.sink = [](const Head&, std::string_view) { return false; };
    got = exchange(r);
    EXPECT_EQ(got.outcome, Outcome::Replied);
    EXPECT_EQ(got.stopped, Stopped::BySink);

    // The sink that refuses everything is still set, so ByHead shows that the head check runs
    // before any body reaches the sink.
    r.on_head = [](const Head& head) { return head.status != 200; };
    got = exchange(r);
    EXPECT_EQ(got.stopped, Stopped::ByHead);
    EXPECT_EQ(got.head.status, 200);
}

TEST_F(HttpExchange, cancel_ends_a_waiting_transfer_promptly) {
    std::atomic<bool> cancel{false};
    Request r;
    r.url = url("/slow");
    r.cancel = &cancel;
    // cancel and r are declared before the future, whose destructor waits for the task, so they
    // outlive the other thread even if the assertion below returns early.
    auto sent = std::async(std::launch::async, [&] { return exchange(r); });
    // Waiting for the handler makes sure the flag is raised during the wait for a reply and not
    // before the request is sent.
    ASSERT_TRUE(hold.entered(30s));
    const auto began = Clock::now();
    cancel.store(true);
    const Response got = sent.get();
    EXPECT_LT(Clock::now() - began, 5s);
    EXPECT_EQ(got.outcome, Outcome::Failed);
    EXPECT_EQ(got.stopped, Stopped::Cancelled);
}

TEST(HttpExchangeOffline, a_refused_connection_is_offline) {
    int port = 0;
    {
        // Borrows a port from a fake that is gone before the request, so nothing should be
        // listening there.
        quorvane::testing::ServiceFake gone;
        port = gone.port();
    }
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const Response got = exchange(r);
    EXPECT_EQ(got.outcome, Outcome::Offline) << got.detail;
    EXPECT_EQ(got.head.status, 0);
}

TEST(HttpExchangeTls, a_self_signed_server_fails_unless_its_certificate_is_trusted) {
    quorvane::testing::TempFolder dir;
    const auto cert = dir.path() / "cert.pem";
    const auto key = dir.path() / "key.pem";
    // The address must be in subjectAltName because the client connects to an IP address, and
    // -nodes leaves the key unencrypted so that the server can load it without a password.
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key.string() + " -out " + cert.string() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    Serving serving(tls);

    Request r;
    r.url = "https://127.0.0.1:" + std::to_string(serving.port()) + "/";
    Response got = exchange(r);
    EXPECT_EQ(got.outcome, Outcome::Failed);
    EXPECT_NE(got.detail.find("certificate"), std::string::npos) << got.detail;

    // A self-signed certificate is its own issuer, so naming it as the CA file is enough to pass
    // the check.
    r.ca_file = cert.string();
    got = exchange(r);
    EXPECT_EQ(got.outcome, Outcome::Replied) << got.detail;
    EXPECT_EQ(got.body, "ok");
}

TEST(HttpExchangeOffline, the_rule_reads_the_code_and_the_errno_together) {
    struct Case {
        int code;
        long os_errno;
        bool offline;
    };
    // CURLE_RECV_ERROR appears with both answers: ECONNRESET makes it offline, EIO does not. An
    // empty reply and a timeout do not count as offline either.
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, true}, {CURLE_COULDNT_CONNECT, ECONNREFUSED, true},
        {CURLE_RECV_ERROR, ECONNRESET, true},  {CURLE_SEND_ERROR, ENETUNREACH, true},
        {CURLE_RECV_ERROR, EIO, false},        {CURLE_PEER_FAILED_VERIFICATION, 0, false},
        {CURLE_GOT_NOTHING, 0, false},         {CURLE_OPERATION_TIMEDOUT, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(offline(c.code, c.os_errno), c.offline) << c.code;
}

}  // namespace
}  // namespace quorvane::net
