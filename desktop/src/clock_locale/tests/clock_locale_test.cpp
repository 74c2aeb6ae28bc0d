#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "clock_locale/clock_locale.hpp"

extern char** environ;

namespace quorvane::clock_locale {
namespace {

TEST(ClockLocale, posix_locale_names_become_language_tags) {
    struct Case {
        const char* locale;
        HourCycle cycle;
        std::optional<std::string> tag;
    };
    const Case cases[] = {
        {"en_US.UTF-8", HourCycle::None, "en-US"},
        {"en_US", HourCycle::H23, "en-US-u-hc-h23"},
        {"fr_FR.UTF-8", HourCycle::H12, "fr-FR-u-hc-h12"},
        {"zh-Hans_CN", HourCycle::None, "zh-Hans-CN"},
        {"es_419", HourCycle::None, "es-419"},
        {"en_US_POSIX", HourCycle::None, "en-US-posix"},
        {"sr_RS@latin", HourCycle::None, "sr-RS-latin"},
        {"de_DE@euro", HourCycle::None, "de-DE"},
        {"C.UTF-8", HourCycle::H23, std::nullopt},
        {"POSIX", HourCycle::None, std::nullopt},
        {"e_US", HourCycle::None, std::nullopt},
        {"english", HourCycle::None, std::nullopt},
        {"en_US_ABCD", HourCycle::None, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tag_for(c.locale, c.cycle), c.tag) << c.locale;
}

// Runs this test program again as a process that starts the warm-up and
// exits at once; answers its wait status.
int warm_up_and_exit_in_a_child() {
    const std::string filter = "--gtest_filter=ClockLocaleChild.warms_up_and_exits";
    char* argv[] = {const_cast<char*>("child"), const_cast<char*>(filter.c_str()), nullptr};
    std::string mark = "QUORVANE_CLOCK_CHILD=1";
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(mark.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(ClockLocaleChild, warms_up_and_exits) {
    if (std::getenv("QUORVANE_CLOCK_CHILD") == nullptr) GTEST_SKIP() << "only runs as a child of the clock tests";
    warm_up();
    std::exit(0);
}

// The warm-up's reading of the desktop settings loads modules; an exit that
// raced it used to abort in the type system.
TEST(ClockLocale, an_exit_right_after_the_warm_up_is_clean) {
    for (int run = 0; run < 20; ++run) {
        const int status = warm_up_and_exit_in_a_child();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run << ", wait status " << status;
    }
}

}  // namespace
}  // namespace quorvane::clock_locale
