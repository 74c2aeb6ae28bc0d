// The test host against hostile or careless clients on 127.0.0.1: refusals
// are decided on the headers alone, and slow clients and open event streams
// never stall the commands. Every wait here is bounded.
#include "shell/headless/test_host.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/tests/program.hpp"

namespace quorvane::shell::headless {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::Program;

// A raw connection to 127.0.0.1, for requests no HTTP client would send.
class Raw {
public:
    explicit Raw(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Raw() {
        if (fd_ >= 0) ::close(fd_);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }
    // What arrives until `stop` is in it, the peer closes, or `limit` passes.
    std::string read_until(const std::string& stop, std::chrono::milliseconds limit) {
        std::string text;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (text.find(stop) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int fd_ = -1;
};

// A test host over a platform whose commands answer at once with the size
// of the body they were given.
class TestHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        Hooks hooks;
        hooks.command = [](PageCall call) {
            call.reply(true, std::to_string(call.args_json.size()));
        };
        platform_.set_hooks(std::move(hooks));
        auto started = TestHost::start(platform_);
        ASSERT_TRUE(started) << started.error();
        host_ = std::move(*started);
    }

    std::string host_header() const {
        return "Host: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n";
    }
    std::string bearer() const { return "Authorization: Bearer " + host_->token() + "\r\n"; }

    // A command with the token is answered, waiting no longer than the
    // tests' give-up; the time it took goes to the log, described by `beside`.
    void expect_a_call_answered(const std::string& beside) {
        const auto started = std::chrono::steady_clock::now();
        httplib::Client client("127.0.0.1", host_->port());
        client.set_connection_timeout(quorvane::testing::kWaitLimit);
        client.set_read_timeout(quorvane::testing::kWaitLimit);
        auto res = client.Post("/__invoke/anything", {{"Authorization", "Bearer " + host_->token()}}, "{}",
                               "application/json");
        ASSERT_TRUE(res) << "no answer within " << quorvane::testing::kWaitLimit.count() << " s";
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, R"({"ok":2})");
        std::cout << "answered after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           started)
                         .count()
                  << " ms beside " << beside << "\n";
    }

    HeadlessPlatform platform_;
    std::unique_ptr<TestHost> host_;
};

TEST_F(TestHostTest, refusals_answer_from_the_headers_without_waiting_for_the_body) {
    struct Case {
        const char* what;
        std::string headers;
        const char* status;
    };
    const std::string foreign_host = "Host: localhost:" + std::to_string(host_->port()) + "\r\n";
    const Case cases[] = {
        {"no token", host_header(), " 401 "},
        {"another host name", foreign_host + bearer(), " 403 "},
        {"a foreign origin", host_header() + bearer() + "Origin: http://example.org\r\n", " 403 "},
        {"a body over 64 MiB", host_header() + bearer(), " 413 "},
    };
    for (const auto& c : cases) {
        Raw raw(host_->port());
        ASSERT_TRUE(raw.open());
        // Two gigabytes announced and none sent: an answer proves that
        // nothing waited for the body.
        ASSERT_TRUE(
            raw.send("POST /__invoke/anything HTTP/1.1\r\n" + c.headers +
                     "Content-Type: application/json\r\nContent-Length: 2147483648\r\n\r\n"));
        const std::string answer = raw.read_until("\r\n", 3s);
        EXPECT_NE(answer.find(c.status), std::string::npos) << c.what << ": " << answer;
    }

    // At the limit the body is read and the command answers.
    httplib::Client client("127.0.0.1", host_->port());
    client.set_read_timeout(20);
    const std::string body(64u << 20, ' ');
    auto res = client.Post("/__invoke/anything", {{"Authorization", "Bearer " + host_->token()}},
                           body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":)" + std::to_string(body.size()) + "}");
}

TEST_F(TestHostTest, a_page_whose_stream_hangs_up_is_gone_before_the_next_keepalive) {
    // A keep-alive later than any wait here: only the hang-up itself can end
    // the page's presence.
    host_->stop();
    auto started = TestHost::start(platform_, 0, 2 * quorvane::testing::kWaitLimit);
    ASSERT_TRUE(started) << started.error();
    host_ = std::move(*started);
    auto stream = std::make_unique<Raw>(host_->port());
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(stream->send("GET /__events?label=main HTTP/1.1\r\n" + host_header() + bearer() + "\r\n"));
    ASSERT_NE(stream->read_until("\r\n\r\n", 5s).find(" 200 "), std::string::npos);
    EXPECT_TRUE(platform_.page_connected("main"));
    EXPECT_FALSE(platform_.page_connected("quickcapture"));
    stream.reset();
    EXPECT_TRUE(quorvane::testing::eventually([&] { return !platform_.page_connected("main"); }));
}

TEST_F(TestHostTest, commands_are_answered_with_fifty_idle_streams_and_fifty_slow_clients_open) {
    // Every stream is being served, each on its own connection. Each one's
    // answer is awaited before the slow clients come: a stream whose head
    // the host has not read yet counts among the heads still arriving, which
    // the slow clients would push out.
    std::vector<std::unique_ptr<Raw>> held;
    int streaming = 0;
    for (int i = 0; i < 50; ++i) {
        auto stream = std::make_unique<Raw>(host_->port());
        ASSERT_TRUE(stream->open());
        ASSERT_TRUE(stream->send("GET /__events?label=main HTTP/1.1\r\n" + host_header() +
                                 bearer() + "\r\n"));
        streaming += stream->read_until("\r\n\r\n", quorvane::testing::kWaitLimit).find(" 200 ") !=
                     std::string::npos;
        held.push_back(std::move(stream));
    }
    EXPECT_EQ(streaming, 50);
    for (int i = 0; i < 50; ++i) {
        // Headers begun and never finished, without a token.
        auto slow = std::make_unique<Raw>(host_->port());
        ASSERT_TRUE(slow->open());
        ASSERT_TRUE(slow->send("POST /__invoke/anything HTTP/1.1\r\n" + host_header()));
        held.push_back(std::move(slow));
    }

    httplib::Client client("127.0.0.1", host_->port());
    client.set_read_timeout(3);
    for (int i = 0; i < 5; ++i) {
        auto res =
            client.Post("/__invoke/anything", {{"Authorization", "Bearer " + host_->token()}}, "{}",
                        "application/json");
        ASSERT_TRUE(res) << i;
        EXPECT_EQ(res->status, 200);
    }
}

// Whether the host has closed its end of `raw`, without waiting.
bool hung_up(const Raw& raw) {
    pollfd p{raw.fd(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// More event streams than there are connection threads: a stream beyond the
// cap closes the oldest, so the streams keep only a few threads and a call
// is answered beside them.
TEST_F(TestHostTest, a_call_is_answered_beside_520_open_streams_and_the_oldest_are_closed) {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    constexpr std::size_t kOpened = 520;
    constexpr std::size_t kKept = 32;
    std::vector<std::unique_ptr<Raw>> streams;
    for (std::size_t i = 0; i < kOpened; ++i) {
        auto stream = std::make_unique<Raw>(host_->port());
        ASSERT_TRUE(stream->open()) << i;
        ASSERT_TRUE(stream->send("GET /__events?label=main HTTP/1.1\r\n" + host_header() + bearer() + "\r\n"));
        ASSERT_NE(stream->read_until("\r\n\r\n", quorvane::testing::kWaitLimit).find(" 200 "), std::string::npos)
            << "stream " << i << " was not served";
        streams.push_back(std::move(stream));
    }

    expect_a_call_answered(std::to_string(kOpened) + " streams opened");

    EXPECT_TRUE(quorvane::testing::eventually([&] {
        return std::all_of(streams.begin(), streams.end() - kKept, [](const auto& s) { return hung_up(*s); });
    })) << "the oldest streams were not closed";
    for (std::size_t i = kOpened - kKept; i < kOpened; ++i) EXPECT_FALSE(hung_up(*streams[i])) << "stream " << i;
    EXPECT_TRUE(platform_.page_connected("main"));
}

// Clients that begin a request without a token and then send one more
// header byte to each connection every `gap`, for as long as they live.
class TricklingClients {
public:
    TricklingClients(int port, int count, std::chrono::milliseconds gap) {
        for (int i = 0; i < count; ++i) {
            auto raw = std::make_unique<Raw>(port);
            if (raw->open() && raw->send("POST /__invoke/anything HTTP/1.1\r\nX-Slow: "))
                clients_.push_back(std::move(raw));
        }
        sender_ = std::thread([this, gap] {
            std::unique_lock lock(mutex_);
            while (!wake_.wait_for(lock, gap, [&] { return done_; })) {
                for (auto& client : clients_)
                    if (client && ::send(client->fd(), "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) client.reset();
                ++rounds_;
            }
        });
    }
    ~TricklingClients() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        sender_.join();
    }
    std::size_t connected() const { return clients_.size(); }
    int rounds() const { return rounds_.load(); }

private:
    std::vector<std::unique_ptr<Raw>> clients_;
    std::atomic<int> rounds_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread sender_;
};

// More slow, tokenless clients than there are connection threads: their
// heads have a deadline and a cap of their own, so a call with the token is
// still served.
TEST_F(TestHostTest, a_call_is_answered_while_six_hundred_clients_trickle_their_headers) {
    // Both ends of every connection live in this process.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    TricklingClients slow(host_->port(), 600, 1s);
    ASSERT_EQ(slow.connected(), 600u);
    ASSERT_TRUE(quorvane::testing::eventually([&] { return slow.rounds() >= 2; }));

    expect_a_call_answered("600 trickling clients");
}

// A chunked body carries no length to refuse from the headers: it is refused
// once it has grown past the cap, long before the sender is done.
TEST_F(TestHostTest, a_chunked_body_over_64_mib_is_refused_before_it_is_read_whole) {
    constexpr std::uint64_t kChunk = 1u << 20;
    constexpr int kChunks = 100;
    Raw raw(host_->port());
    ASSERT_TRUE(raw.open());
    // A sender that stalls for good would fail the test, not hang it.
    timeval limit{quorvane::testing::kWaitLimit.count(), 0};
    ASSERT_EQ(::setsockopt(raw.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit), 0);
    ASSERT_TRUE(raw.send("POST /__invoke/anything HTTP/1.1\r\n" + host_header() + bearer() +
                         "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
    std::atomic<int> chunks_sent{0};
    std::thread sender([&] {
        char size_line[32];
        const int n = std::snprintf(size_line, sizeof size_line, "%llx\r\n", static_cast<unsigned long long>(kChunk));
        const std::string chunk = std::string(size_line, static_cast<std::size_t>(n)) + std::string(kChunk, ' ') + "\r\n";
        for (int i = 0; i < kChunks; ++i) {
            if (!raw.send(chunk)) return;
            ++chunks_sent;
        }
        (void)raw.send("0\r\n\r\n");
    });
    const std::string answer = raw.read_until("\r\n\r\n", quorvane::testing::kWaitLimit);
    sender.join();
    EXPECT_NE(answer.find(" 413 "), std::string::npos) << answer.substr(0, 200);
    // The sender is cut off: what it got out is the host's 64 MiB and what
    // the sockets' buffers held, never the whole body.
    EXPECT_LT(chunks_sent.load(), kChunks);
    std::cout << "refused after " << chunks_sent.load() << " MiB were sent\n";
}

TEST_F(TestHostTest, answers_go_out_unencoded_whatever_the_client_accepts) {
    const std::string accepts = "Accept-Encoding: gzip, deflate, br\r\n";
    struct Case {
        const char* what;
        std::string request;
        const char* body;
    };
    const Case cases[] = {
        {"the page", "GET /?token=" + host_->token() + " HTTP/1.1\r\n" + host_header() + accepts + "\r\n",
         "<!doctype html>"},
        {"a command", "POST /__invoke/anything HTTP/1.1\r\n" + host_header() + bearer() + accepts +
                          "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
         R"({"ok":2})"},
    };
    for (const auto& c : cases) {
        Raw raw(host_->port());
        ASSERT_TRUE(raw.open());
        ASSERT_TRUE(raw.send(c.request));
        // One request per connection: the answer ends when the host closes.
        const std::string answer =
            raw.read_until("(nothing stops this read but the close)", quorvane::testing::kWaitLimit);
        EXPECT_NE(answer.find(" 200 "), std::string::npos) << c.what << ": " << answer.substr(0, 200);
        EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos) << c.what << ": " << answer.substr(0, 200);
        EXPECT_NE(answer.find(c.body), std::string::npos) << c.what;
    }
}

TEST_F(TestHostTest, methods_that_take_no_body_here_are_refused_unread) {
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"a PUT without a length", "PUT /__invoke/anything HTTP/1.1\r\n" + host_header() + bearer() + "\r\n", " 405 "},
        {"a chunked DELETE", "DELETE /__meta HTTP/1.1\r\n" + host_header() + bearer() +
                                 "Transfer-Encoding: chunked\r\n\r\n", " 405 "},
        {"a POST to no route", "POST /elsewhere HTTP/1.1\r\n" + host_header() + bearer() +
                                   "Transfer-Encoding: chunked\r\n\r\n", " 404 "},
    };
    for (const auto& c : cases) {
        Raw raw(host_->port());
        ASSERT_TRUE(raw.open());
        // The body never comes: an answer proves nothing waited for it.
        ASSERT_TRUE(raw.send(c.request + "1000\r\n"));
        const std::string answer = raw.read_until("\r\n", quorvane::testing::kWaitLimit);
        EXPECT_NE(answer.find(c.status), std::string::npos) << c.what << ": " << answer;
    }
}

// A host started held serves the page's metadata at once and lets calls
// through only once told to.
TEST(TestHostHeld, calls_wait_until_they_are_served_and_the_metadata_does_not) {
    HeadlessPlatform platform;
    std::atomic<int> reached{0};
    Hooks hooks;
    hooks.command = [&reached](PageCall call) {
        ++reached;
        call.reply(true, "true");
    };
    platform.set_hooks(std::move(hooks));
    auto started = TestHost::start_held(platform);
    ASSERT_TRUE(started) << started.error();
    auto host = std::move(*started);
    const httplib::Headers bearer{{"Authorization", "Bearer " + host->token()}};
    std::promise<int> status;
    std::thread caller([&] {
        httplib::Client client("127.0.0.1", host->port());
        client.set_read_timeout(std::chrono::seconds(quorvane::testing::kWaitLimit));
        auto res = client.Post("/__invoke/anything", bearer, "{}", "application/json");
        status.set_value(res ? res->status : -1);
    });
    httplib::Client client("127.0.0.1", host->port());
    auto meta = client.Get("/__meta?label=main", bearer);
    EXPECT_TRUE(meta && meta->status == 200);
    EXPECT_EQ(reached.load(), 0);
    host->serve_calls();
    EXPECT_EQ(status.get_future().get(), 200);
    caller.join();
    EXPECT_EQ(reached.load(), 1);
}

TEST(TestHostProgram, a_command_sent_as_soon_as_the_address_is_printed_is_served) {
    if (!Program::built()) GTEST_SKIP() << "the program is not built beside the tests";
    quorvane::testing::TempFolder home;
    Program app(home.path(), {"--headless", "--test-host"});
    const std::string line = app.first_line(30s);
    ASSERT_NE(line.find("QUORVANE_TEST_HOST http://127.0.0.1:"), std::string::npos) << line;
    const std::string url = line.substr(line.find("http://"));
    const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
    const std::string token = url.substr(url.find("token=") + 6);

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20);
    auto res = client.Post("/__invoke/notebook_info", {{"Authorization", "Bearer " + token}}, "{}",
                           "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.find("\"error\""), std::string::npos) << res->body;
    EXPECT_NE(res->body.find("entryCount"), std::string::npos) << res->body;
}

}  // namespace
}  // namespace quorvane::shell::headless
