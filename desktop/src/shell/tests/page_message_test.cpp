/*
 * Feeds page messages as JSON text to the reader and checks the command and arguments it returns,
 * or that it refuses them.
 */
#include "shell/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::shell {
namespace {

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(PageMessage, a_call_names_its_command_and_carries_its_arguments_as_written) {
    // The deepest message accepted: the message object, the arguments object and 254 arrays make
    // 256 levels.
    auto call = read_page_message(R"({"name":"entry_get","args":{"id":"7","deep":)" +
                                  nested_arrays(254) + "}}");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "entry_get");
    // The arguments come back with their keys sorted, "deep" ahead of "id", and the values
    // unchanged.
    EXPECT_EQ(call->args_json, R"({"deep":)" + nested_arrays(254) + R"(,"id":"7"})");

    auto bare = read_page_message(R"({"name":"data_wipe"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args_json, "{}");
}

TEST(PageMessage, a_message_too_deep_malformed_ambiguous_or_nameless_is_refused) {
    // The first has the message object around 256 arrays, 257 levels, just one too many.
    const std::string refused[] = {
        R"({"name":"entry_get","args":)" + nested_arrays(256) + "}",
        R"({"name":"entry_get","args":)" + nested_arrays(100000) + "}",
        R"({"name":"entry_get","args":{)",
        R"({"name":"entry_get","name":"data_wipe"})",
        R"({"args":{}})",
        R"({"name":7})",
        R"(["entry_get"])",
        "null",
    };
    for (const auto& text : refused) EXPECT_FALSE(read_page_message(text)) << text.substr(0, 40);
}

}  // namespace
}  // namespace quorvane::shell
