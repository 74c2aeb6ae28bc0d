#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/open_external.hpp"
#include "shell/uri_launcher.hpp"

namespace quorvane::shell {
namespace {

using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

TEST(OpenExternal, only_https_and_mailto_links_without_hidden_characters_reach_the_system) {
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.org/a?b=c", true},
        {"mailto:me@example.org", true},
        {"https://", true},
        {"http://x", false},
        {"HTTPS://example.org", false},
        {"file:///etc/passwd", false},
        {"https://a b", false},
        {"https://a\"b", false},
        {"https://a\tb", false},
        {"https://a\nb", false},
        {"https://a\x7f" "b", false},
        {"https://a\xc2\x85" "b", false},  // U+0085, a C1 control
        {"https://a\xc2\xa0" "b", false},  // U+00A0, no-break space
        {"https://a\xe2\x80\xa8" "b", false},  // U+2028, line separator
        {"", false},
    };
    for (const auto& c : cases) {
        headless::HeadlessPlatform platform;
        auto answer = open_external(platform, c.url);
        EXPECT_EQ(answer.has_value(), c.opened) << c.url;
        if (!c.opened) {
            EXPECT_EQ(answer.error(), kRefuseLink) << c.url;
        }
        EXPECT_EQ(platform.calls().size(), c.opened ? 1u : 0u) << c.url;
    }
}

TEST(OpenExternal, a_handler_that_cannot_start_is_reported_with_its_reason) {
    headless::HeadlessPlatform platform;
    platform.refuse_uris("No such file or directory");
    auto answer = open_external(platform, "https://example.org");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "could not open that link: No such file or directory");
}

// The fake opener records what it was given and what it inherited.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        script_ = folder_.path() / "opener";
        write_file(script_,
                   "#!/bin/sh\n"
                   "out=\"" + (folder_.path() / "seen").string() + "\"\n"
                   "echo \"$#\" > \"$out.tmp\"\n"
                   "echo \"$1\" >> \"$out.tmp\"\n"
                   "readlink /proc/self/fd/0 >> \"$out.tmp\"\n"
                   // The shell's own output is moved to the file for good
                   // first: a redirection of one command (or a pipe) would
                   // have the shell hold an extra descriptor while it runs.
                   "exec > \"$out.fds\"\n"
                   "ls /proc/$$/fd\n"
                   "wc -l < \"$out.fds\" >> \"$out.tmp\"\n"
                   "echo \"$$\" >> \"$out.tmp\"\n"
                   "mv \"$out.tmp\" \"$out\"\n");
        ::chmod(script_.c_str(), 0700);
    }

    std::string wait_for_seen() {
        const auto seen = folder_.path() / "seen";
        for (int i = 0; i < 200 && !std::filesystem::exists(seen); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_file(seen);
    }

    TempFolder folder_;
    std::filesystem::path script_;
};

TEST_F(Launcher, the_opener_gets_exactly_one_argument_an_empty_input_and_none_of_our_descriptors) {
    // A descriptor of ours without close-on-exec must not leak.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    auto started = launch_with(script_.string(), "mailto:me@example.org");
    ::close(leaked);
    ASSERT_TRUE(started) << started.error();

    std::istringstream seen(wait_for_seen());
    std::string argc, arg, input, fd_count;
    std::getline(seen, argc);
    std::getline(seen, arg);
    std::getline(seen, input);
    std::getline(seen, fd_count);
    EXPECT_EQ(argc, "1");
    EXPECT_EQ(arg, "mailto:me@example.org");
    EXPECT_EQ(input, "/dev/null");
    // 0, 1, 2 and the one `ls` itself opens on the folder it lists.
    EXPECT_LE(std::stoi(fd_count), 4);
}

TEST_F(Launcher, the_finished_opener_is_reaped) {
    auto started = launch_with(script_.string(), "https://example.org");
    ASSERT_TRUE(started) << started.error();
    std::istringstream seen(wait_for_seen());
    std::string line;
    for (int i = 0; i < 5; ++i) std::getline(seen, line);
    const int opener = std::stoi(line);
    // The opener may not stay behind as a zombie of ours once it ended.
    // Looked up in /proc, so that the test itself reaps nothing; only this
    // opener counts, since other tests in the process may have children.
    auto still_ours = [&] {
        std::ifstream stat("/proc/" + std::to_string(opener) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return false;
        auto close = text.rfind(')');
        if (close == std::string::npos) return false;
        std::istringstream rest(text.substr(close + 2));
        char state;
        int ppid;
        return bool(rest >> state >> ppid) && ppid == ::getpid();
    };
    bool reaped = false;
    for (int i = 0; i < 300 && !reaped; ++i) {
        reaped = !still_ours();
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reaped);
}

TEST_F(Launcher, an_opener_with_nothing_to_run_is_a_failure_and_one_that_hands_over_or_runs_on_is_not) {
    // xdg-open ends with 3 or 4 when no application takes the link; a
    // handler run in the foreground keeps it running past the wait. The
    // openers that end are given all the time a busy machine needs.
    using std::chrono::milliseconds;
    struct Case {
        const char* body;
        milliseconds wait;
        bool opened;
    };
    const Case cases[] = {
        {"exit 3", milliseconds(60'000), false},
        {"exit 4", milliseconds(60'000), false},
        {"kill -TERM $$", milliseconds(60'000), false},
        {"exit 0", milliseconds(60'000), true},
        {"sleep 5", milliseconds(100), true},
    };
    for (const auto& c : cases) {
        const auto opener = folder_.path() / "answering-opener";
        write_file(opener, std::string("#!/bin/sh\n") + c.body + "\n");
        ::chmod(opener.c_str(), 0700);
        auto started = launch_with(opener.string(), "mailto:me@example.org", c.wait);
        EXPECT_EQ(started.has_value(), c.opened) << c.body;
        if (!c.opened) {
            EXPECT_EQ(started.error(), "nothing on this desktop opens that link") << c.body;
        }
    }
}

TEST_F(Launcher, a_missing_opener_is_a_start_failure) {
    auto started = launch_with((folder_.path() / "absent").string(), "https://example.org");
    ASSERT_FALSE(started);
    EXPECT_FALSE(started.error().empty());
}

}  // namespace
}  // namespace quorvane::shell
