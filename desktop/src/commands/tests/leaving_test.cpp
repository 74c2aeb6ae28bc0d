/*
 * Sends raw JSON payloads to the leaving commands through the dispatcher and checks which kind of
 * error comes back. The fixture registers the commands on the inherited dispatcher but manages no
 * state there, so a payload whose arguments read goes on to the work and ends as "panicked", while
 * the rest stop earlier as "args". One table drives every case through the same helper.
 */
#include <gtest/gtest.h>

#include "commands/leaving.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::sync_client::leaving {
namespace {

using dispatch::testing::parsed;

class LeavingCommands : public dispatch::testing::DispatchTest {
protected:
    void SetUp() override { ASSERT_TRUE(register_commands(dispatcher)); }
    // An error object without a "kind" gives an empty string, which matches no row of the table. A
    // successful reply fails the test but does not stop the remaining rows.
    std::string kind_of(const std::string& command, const std::string& payload) {
        const auto sent = send(command, payload);
        EXPECT_FALSE(sent.reply.ok) << command << " " << payload;
        // An argument refusal is the shell's text; an error of the work
        // travels as its wire form.
        const nlohmann::json error = parsed(sent.reply);
        // rfind from position 0 can match only at the start, so a refusal that merely mentions
        // "invalid args" later on counts as "text".
        if (error.is_string()) return error.get<std::string>().rfind("invalid args", 0) == 0 ? "args" : "text";
        return error.value("kind", std::string());
    }
};

// Arguments are checked before any work, and without a notebook's states
// the work answers Panicked rather than acting on nothing.
TEST_F(LeavingCommands, bad_arguments_are_refused_and_missing_states_panic) {
    // 4294967296 is 2^32, one more than 32 unsigned bits hold, so that row is refused while its
    // other fields read. The confirmed counts may come as an object or as a pair: [2,3] gets
    // through to the work, and [0,0] is refused only because its epoch is absent. An extra key
    // such as "shown" is ignored.
    const struct {
        const char* command;
        const char* payload;
        const char* kind;
    } cases[] = {
        {"sign_out_remove", R"({"sessionEpoch":-1,"shownChanges":0})", "args"},
        {"sign_out_remove", R"({"sessionEpoch":1})", "args"},
        {"sync_damaged_remove", R"({"sessionEpoch":"1"})", "args"},
        {"sign_out_remove", R"({"sessionEpoch":1,"shownChanges":5})", "panicked"},
        {"sync_damaged_remove", R"({"sessionEpoch":1})", "panicked"},
        {"sign_out_question", "{}", "panicked"},
        {"sync_account_look", "{}", "panicked"},
        {"sync_start_over_ask", "{}", "panicked"},
        {"sync_start_over_confirmed", R"({"epoch":1,"confirmed":{"categories":4294967296,"inJoin":0}})", "args"},
        {"sync_start_over_confirmed", R"({"epoch":1,"confirmed":{"categories":1}})", "args"},
        {"sync_start_over_confirmed", R"({"epoch":1,"confirmed":true})", "args"},
        {"sync_start_over_confirmed", R"({"confirmed":[0,0]})", "args"},
        {"sync_start_over_confirmed", R"({"epoch":1,"confirmed":[2,3]})", "panicked"},
        {"sync_start_over_confirmed", R"({"epoch":1,"confirmed":{"categories":2,"inJoin":3,"shown":1}})", "panicked"},
        {"sync_start_backup_over", "{}", "panicked"},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_of(c.command, c.payload), c.kind) << c.command << " " << c.payload;
}

}  // namespace
}  // namespace quorvane::sync_client::leaving
