// The headless owner check as the test host scripts it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/headless/desk_input.hpp"
#include "shell/headless/headless_platform.hpp"

namespace quorvane::shell::headless {
namespace {

TEST(OwnerCheckInput, answers_as_scripted_and_unavailable_until_then) {
    HeadlessPlatform platform;
    std::atomic<bool> cancel{false};
    SessionServices& services = platform.session_services();
    // Nothing has been scripted yet.
    EXPECT_EQ(services.confirm_owner("why", cancel), OwnerAnswer::Unavailable);

    struct Case {
        const char* body;
        OwnerAnswer answer;
    } const cases[] = {{R"({"answer":"confirmed"})", OwnerAnswer::Confirmed},
                       {R"({"answer":"failed","delayMs":0})", OwnerAnswer::Failed},
                       {R"({"answer":"cancelled"})", OwnerAnswer::Cancelled},
                       {R"({"answer":"unavailable","delayMs":1})", OwnerAnswer::Unavailable}};
    for (const auto& c : cases) {
        // Each script is posted just before the question it answers, and the next one replaces it.
        EXPECT_EQ(desk_owner_check(platform, c.body).status, 204) << c.body;
        EXPECT_EQ(services.confirm_owner("why", cancel), c.answer) << c.body;
    }
    // Answers are matched by exact case, and a delay must be a number that is not negative.
    for (const char* bad : {"", "[]", R"({"answer":"Confirmed"})", R"({"answer":"failed","delayMs":-1})",
                            R"({"answer":true})", R"({"answer":"failed","delayMs":"5"})"})
        EXPECT_EQ(desk_owner_check(platform, bad).status, 400) << bad;

    // A long delay ends as soon as the flag is raised.
    ASSERT_EQ(desk_owner_check(platform, R"({"answer":"confirmed","delayMs":600000})").status, 204);
    std::thread raise([&] {
        while (platform.scripted_owner_check().asked() < 6) std::this_thread::yield();
        cancel = true;
    });
    EXPECT_EQ(services.confirm_owner("why", cancel), OwnerAnswer::Cancelled);
    // Joined before cancel and platform go out of scope, since the thread refers to both.
    raise.join();
}

}  // namespace
}  // namespace quorvane::shell::headless
