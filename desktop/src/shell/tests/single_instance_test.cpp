#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"
#include "shell/single_instance.hpp"

namespace quorvane::shell {
namespace {

using quorvane::testing::TempFolder;

TEST(SingleInstance, a_second_launch_hands_its_arguments_to_the_first_and_ends) {
    TempFolder folder;
    auto first = SingleInstance::acquire(folder.path(), {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(*first);

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SecondLaunch> seen;
    (*first)->listen([&](SecondLaunch launch) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(launch));
        arrived.notify_all();
    });

    SecondLaunch second{{"quorvane", "quorvane-alert://open/x", "a \"quoted\"\nline"}, "/somewhere"};
    auto handed = SingleInstance::acquire(folder.path(), second);
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_FALSE(*handed);  // not the instance: the caller ends

    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].args, second.args);
    EXPECT_EQ(seen[0].cwd, "/somewhere");
}

TEST(SingleInstance, releasing_lets_a_new_launch_become_the_instance_at_once) {
    TempFolder folder;
    auto first = SingleInstance::acquire(folder.path(), {});
    ASSERT_TRUE(first && *first);
    (*first)->listen([](SecondLaunch) {});
    (*first)->release();
    auto next = SingleInstance::acquire(folder.path(), {});
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(*next);
}

TEST(SingleInstance, a_malformed_message_is_dropped) {
    EXPECT_FALSE(SingleInstance::decode("not json"));
    EXPECT_FALSE(SingleInstance::decode(R"({"args":[1]})"));
    auto round = SingleInstance::decode(SingleInstance::encode({{"a", "--at-login"}, "/"}));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->args, (std::vector<std::string>{"a", "--at-login"}));
}

TEST(SingleInstance, a_message_nested_too_deeply_is_dropped_even_where_the_depth_is_never_read) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(SingleInstance::decode(R"({"args":["a"],"cwd":)" + deep + "}\n"));
    EXPECT_FALSE(SingleInstance::decode(R"({"args":)" + deep + "}\n"));
}

}  // namespace
}  // namespace quorvane::shell
