// The real program, started as a child process on the headless platform
// with its folders in a temporary home.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "test_support/temp_folder.hpp"

extern char** environ;

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

fs::path program() {
    // Found through the running test binary, not the working directory, so the tests can be
    // started from anywhere.
    return fs::read_symlink("/proc/self/exe").parent_path() / "quorvane";
}

// Owns one started program and the read end of its standard output. A test reads the line the
// program prints, then ends it with quit() or waits for it to end by itself; the destructor clears
// up whatever a failed check left running.
class Child {
public:
    Child(const fs::path& home, std::vector<std::string> args) {
        // This is the child's whole environment; nothing is inherited from the test. Each folder
        // lies under the given home, so two children with the same home share their data, log and
        // runtime folder.
        std::vector<std::string> env = {
            "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_STATE_HOME=" + (home / "state").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(),
            "PATH=/usr/bin:/bin",
        };
        // The runtime folder is the only one made here. The others are left to the program, so a
        // test can check that none was made.
        fs::create_directories(home / "run");
        int out[2];
        // Both ends close in the child when the program starts; only the copy that adddup2 puts on
        // descriptor 1 stays open there. On failure pid_ keeps its -1 and started() answers false.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> argv = {program().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a, e;
        // The pointers lead into the strings of argv and env, so neither vector may change between
        // here and the spawn. Both lists must end in a null pointer.
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        // A failed spawn leaves the pid unspecified, so it is put back to -1, the value the other
        // methods take as not started.
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // With the parent's write end closed above, a read reports the end of the output once the
        // child has gone, instead of blocking for ever.
        out_ = out[0];
    }
    ~Child() {
        // Both conditions guard the signal: kill with a pid of -1 would go to every process the
        // user may signal, and a pid already waited for may belong to another process by now.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // The first line on standard output, or empty after `limit`.
    std::string line(std::chrono::milliseconds limit) {
        // Bytes read after the first newline are dropped with this string, so a second call would
        // not see them. Without a newline the search gives npos, and substr returns whatever had
        // arrived.
        std::string text;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            pollfd p{out_, POLLIN, 0};
            // The short poll brings the loop back to its deadline at least about every 50 ms while
            // the child is silent.
            if (::poll(&p, 1, 50) <= 0) continue;
            char c[256];
            ssize_t n = ::read(out_, c, sizeof c);
            // Zero is the end of the output: a child that ends without a word is noticed at once,
            // before the limit.
            if (n <= 0) break;
            text.append(c, static_cast<std::size_t>(n));
        }
        return text.substr(0, text.find('\n'));
    }

    // Exit status after a quit request, or -1 when it did not end in time.
    int quit(std::chrono::milliseconds limit) {
        ::kill(pid_, SIGTERM);
        return wait(limit);
    }
    // Asks without blocking every 20 ms, so a child that hangs costs the limit and not the whole
    // test run. It sends no signal, which makes it the one to use for a program expected to end on
    // its own.
    int wait(std::chrono::milliseconds limit) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A death by signal is told apart from an exit status in the way shells do it:
                // SIGKILL, signal 9, gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        // The child still runs here and has not been waited for; the destructor kills it.
        return -1;
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
};

// Gives each test a home of its own, which the children started in that test share. That sharing
// is what lets a second start find the first one's log or its running copy.
class Process : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(program())) GTEST_SKIP() << "the program is not built beside the tests";
    }
    std::string log() { return read_file(home_.path() / "state" / "quorvane" / "logs" / "diagnostic.log"); }
    // The program quits on a termination request only once it is running;
    // its start record says so.
    bool wait_for_start(std::chrono::milliseconds limit) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up) {
            // For a child that prints nothing to wait for: the log is read afresh each time until
            // the start record is there.
            if (log().find("app.start") != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    TempFolder home_;
};

TEST_F(Process, an_orderly_quit_is_logged_and_the_next_start_sees_a_clean_end) {
    {
        // The inner scope ends this child before the log is read and before the same home is used
        // again.
        Child app(home_.path(), {"--headless", "--test-host"});
        ASSERT_TRUE(app.started());
        ASSERT_NE(app.line(30s).find("QUORVANE_TEST_HOST"), std::string::npos);
        EXPECT_EQ(app.quit(30s), 0);
    }
    const std::string first = log();
    // The exact position makes this the log's opening record, behind a prefix of 25 characters; a
    // missing record gives npos and fails as well.
    EXPECT_EQ(first.find("INFO app.start run="), 25u) << first;
    EXPECT_NE(first.find("version=1.0.2"), std::string::npos);
    const auto requested = first.find("app.quit_requested");
    const auto exiting = first.find("app.exiting");
    // The space matters: without it the search would stop at "app.exiting", which comes earlier in
    // the log.
    const auto exit = first.find("app.exit ");
    ASSERT_NE(requested, std::string::npos) << first;
    ASSERT_NE(exiting, std::string::npos) << first;
    ASSERT_NE(exit, std::string::npos) << first;
    EXPECT_LT(requested, exiting);
    EXPECT_LT(exiting, exit);
    EXPECT_NE(first.find("cause=system code=0"), std::string::npos);
    // The notebook's log was folded into its file and emptied at exit.
    const fs::path notebook = home_.path() / "data" / "quorvane" / "quorvane.db";
    EXPECT_TRUE(fs::exists(notebook));
    std::error_code no_log;
    // The error overload is used because the file may be gone altogether. Either a missing log or
    // one of zero bytes passes; leftover bytes mean the notebook was not folded together at the
    // end.
    const auto log_left = fs::file_size(fs::path(notebook.string() + "-wal"), no_log);
    EXPECT_TRUE(no_log || log_left == 0) << log_left << " bytes of log stayed behind";

    Child again(home_.path(), {"--headless", "--test-host"});
    ASSERT_NE(again.line(30s).find("QUORVANE_TEST_HOST"), std::string::npos);
    EXPECT_EQ(again.quit(30s), 0);
    const std::string second = log();
    // Only the start record of the new run; no report of an unexpected end.
    EXPECT_EQ(second.find("previous", first.size()), std::string::npos) << second.substr(first.size());
}

// As any program on the desktop: both print and end with status 0, with no
// display to open, no folder made, and no hand-over to a copy that runs.
TEST_F(Process, help_and_version_print_and_end_before_anything_starts) {
    const std::pair<const char*, const char*> asked[] = {
        {"--help", "Usage: quorvane "},
        {"--version", "quorvane 1.0.2"},
    };
    for (const auto& [flag, first_line] : asked) {
        SCOPED_TRACE(flag);
        // No --headless is passed, and the environment built by Child names no display, so a flag
        // that tried to open one would not get as far as its line and status 0.
        Child alone(home_.path(), {flag});
        EXPECT_TRUE(alone.line(30s).starts_with(first_line));
        EXPECT_EQ(alone.wait(30s), 0);
    }
    EXPECT_FALSE(fs::exists(home_.path() / "data" / "quorvane"));
    EXPECT_FALSE(fs::exists(home_.path() / "state" / "quorvane"));

    // The same questions again with a copy running in the same home: the asking process must still
    // print the answer itself, and the running copy must still quit in order afterwards.
    Child running(home_.path(), {"--headless", "--test-host"});
    ASSERT_NE(running.line(30s).find("QUORVANE_TEST_HOST"), std::string::npos);
    for (const auto& [flag, first_line] : asked) {
        SCOPED_TRACE(flag);
        Child asking(home_.path(), {flag});
        EXPECT_TRUE(asking.line(30s).starts_with(first_line));
        EXPECT_EQ(asking.wait(30s), 0);
    }
    EXPECT_EQ(running.quit(30s), 0);
}

TEST_F(Process, a_second_launch_hands_over_and_ends_at_once) {
    Child first(home_.path(), {"--headless", "--test-host"});
    ASSERT_NE(first.line(30s).find("QUORVANE_TEST_HOST"), std::string::npos);
    Child second(home_.path(), {"--headless", "--at-login"});
    // Only waited for, never signalled, so the status 0 is the second program's own ending. The
    // first must still be there to answer its quit request.
    EXPECT_EQ(second.wait(30s), 0);
    EXPECT_EQ(first.quit(30s), 0);
}

// The updater's test key is read at launch: a file that holds no key
// document ends the start with the usage status, before any host serves.
TEST_F(Process, an_update_key_that_does_not_read_refuses_the_start) {
    write_file(home_.path() / "not-a-key.pub", "untrusted comment: a key\nnot base64 at all\n");
    // One file exists but holds no key, the other was never written; both must end the same way.
    for (const char* file : {"not-a-key.pub", "missing.pub"}) {
        SCOPED_TRACE(file);
        Child app(home_.path(), {"--headless", "--test-host", "--update-key", (home_.path() / file).string()});
        // The test host's line would appear here if it had begun to serve. The empty answer comes
        // from the output ending, well before the limit.
        EXPECT_EQ(app.line(30s), "");
        EXPECT_EQ(app.wait(30s), 2);
    }
}

TEST_F(Process, the_test_host_is_off_without_its_flag_and_refuses_foreign_requests) {
    {
        Child quiet(home_.path(), {"--headless"});
        ASSERT_TRUE(wait_for_start(30s));
        // The program is running and keeps its output open, so this waits the full half second
        // before it counts as silence.
        EXPECT_EQ(quiet.line(500ms), "");
        EXPECT_EQ(quiet.quit(30s), 0);
    }
    Child app(home_.path(), {"--headless", "--test-host"});
    const std::string line = app.line(30s);
    const std::string url = line.substr(line.find("http://"));
    const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
    const std::string token = url.substr(url.find("token=") + 6);
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const std::string bearer = "Bearer " + token;

    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    // The wrong token has the right length, so only its content can be what is refused. The origin
    // and host cases carry the right token, so their 403 comes from that one header.
    const Case cases[] = {
        {"no token", {}, 401},
        {"a wrong token", {{"Authorization", "Bearer " + std::string(token.size(), '0')}}, 401},
        {"a foreign origin", {{"Authorization", bearer}, {"Origin", "http://example.org"}}, 403},
        {"another host name", {{"Authorization", bearer}, {"Host", "localhost:" + std::to_string(port)}}, 403},
        {"the token", {{"Authorization", bearer}}, 200},
    };
    for (const auto& c : cases) {
        // The accepted request names an http: link, which the command does not open. Its status is
        // still 200, since a command's own refusal travels in the body.
        auto res = client.Post("/__invoke/open_external", c.headers, R"({"url":"http://x"})", "application/json");
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
    }
    // The scheme is an allowed one here, but the space keeps the address from being valid. The
    // whole body is compared because the page reads the kind and the message from it.
    auto refused = client.Post("/__invoke/open_external", {{"Authorization", bearer}}, R"({"url":"https://a b"})",
                               "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->body,
              R"({"error":{"kind":"invalidArgument","message":"invalid url: refusing to open anything but an https: or mailto: link"}})");

    // The page itself takes the token from its address, since a browser opening a link cannot add
    // an Authorization header.
    auto page = client.Get(("/?token=" + token).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(app.quit(30s), 0);
}

}  // namespace
}  // namespace quorvane::app
