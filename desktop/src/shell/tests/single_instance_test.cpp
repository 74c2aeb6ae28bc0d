/*
 * Exercises the lock, the socket and the message format of the single instance within one process,
 * using a temporary folder wherever files are needed. The result of acquire has three outcomes
 * that the tests tell apart: an error, a value holding the instance, and an empty value once the
 * arguments went to the running copy. Handed-over launches reach the callback given to listen,
 * which shares its list with the test thread through a mutex and a condition variable.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"
#include "shell/services/single_instance.hpp"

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

    // The quotes and the line break must come through encoding and decoding unchanged, which the
    // comparison with second.args checks.
    SecondLaunch second{{"quorvane", "quorvane-alert://open/x", "a \"quoted\"\nline"}, "/somewhere"};
    auto handed = SingleInstance::acquire(folder.path(), second);
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_FALSE(*handed);  // not the instance: the caller ends

    std::unique_lock lock(mutex);
    // The predicate covers a launch that arrived before this wait began, whose notification nobody
    // was waiting for.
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
    // The first object is still alive here, so release itself has to give up the lock, not the
    // destructor.
    auto next = SingleInstance::acquire(folder.path(), {});
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(*next);
}

TEST(SingleInstance, with_its_socket_deleted_the_running_copy_still_takes_a_later_launch) {
    TempFolder folder;
    auto first = SingleInstance::acquire(folder.path(), {});
    ASSERT_TRUE(first && *first);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SecondLaunch> seen;
    (*first)->listen([&](SecondLaunch launch) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(launch));
        arrived.notify_all();
    });
    // Only the socket's name goes; the lock file stays, so the later launch must not become the
    // instance. A false result would mean there was no socket to delete.
    ASSERT_TRUE(std::filesystem::remove(folder.path() / "instance.sock"));

    auto second = SingleInstance::acquire(folder.path(), {{"quorvane", "--at-login"}, "/"});
    // Never a second instance: forwarded (the socket is bound again) or refused.
    if (second) {
        EXPECT_FALSE(*second);
    }
    // Required for both outcomes above: even when acquire reports an error, the launch must have
    // reached the callback.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].args, (std::vector<std::string>{"quorvane", "--at-login"}));
}

TEST(SingleInstance, while_another_holds_the_lock_a_launch_that_cannot_hand_over_is_refused) {
    TempFolder folder;
    // A holder with no socket at all: the lock alone says a copy is running.
    const int held = ::open((folder.path() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file description, so this one conflicts with a lock taken
    // through another open of the file, even in the same process.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto refused = SingleInstance::acquire(folder.path(), {});
    ::close(held);
    // An error rather than an empty value, which would tell the caller that its arguments had been
    // delivered.
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("another copy is running"), std::string::npos) << refused.error();
}

TEST(SingleInstance, a_lock_file_that_is_a_symlink_is_refused_and_its_target_untouched) {
    TempFolder folder;
    const auto target = folder.path() / "elsewhere.txt";
    quorvane::testing::write_file(target, "precious");
    std::filesystem::create_symlink(target, folder.path() / "instance.lock");

    auto refused = SingleInstance::acquire(folder.path(), {});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("symbolic link"), std::string::npos) << refused.error();
    EXPECT_EQ(quorvane::testing::read_file(target), "precious");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "instance.sock"));
    // Nothing holds a lock on the target either.
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Had acquire followed the link and kept its lock, this non-blocking attempt would return -1.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST(SingleInstance, a_runtime_folder_that_is_a_symlink_is_refused) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "real");
    std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "link");
    EXPECT_FALSE(SingleInstance::acquire(folder.path() / "link", {}));
    // Neither a lock file nor a socket was created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "real"));
}

TEST(SingleInstance, a_malformed_message_is_dropped) {
    EXPECT_FALSE(SingleInstance::decode("not json"));
    EXPECT_FALSE(SingleInstance::decode(R"({"args":[1]})"));
    // A round trip as the counterpart: decode does accept a well-formed message.
    auto round = SingleInstance::decode(SingleInstance::encode({{"a", "--at-login"}, "/"}));
    ASSERT_TRUE(round);
    EXPECT_EQ(round->args, (std::vector<std::string>{"a", "--at-login"}));
}

TEST(SingleInstance, a_message_nested_too_deeply_is_dropped_even_where_the_depth_is_never_read) {
    // The brackets balance, so this is valid JSON 100,000 levels deep, enough to exhaust the stack
    // of a parser that recurses per level.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(SingleInstance::decode(R"({"args":["a"],"cwd":)" + deep + "}\n"));
    EXPECT_FALSE(SingleInstance::decode(R"({"args":)" + deep + "}\n"));
}

}  // namespace
}  // namespace quorvane::shell
