/*
 * Sends the accessibility commands by name through the dispatcher and checks the replies against a
 * headless platform. A test sets the access status on the platform's recorded desk, sends a
 * command and reads the answer, so the desk's state and the reply are the two ends being compared.
 */
#include "dictation/deliver/commands.hpp"

#include <gtest/gtest.h>

#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::dictation::deliver {
namespace {

using dispatch::testing::parsed;

class AccessibilityCommands : public dispatch::testing::DispatchTest {
protected:
    // The commands are registered before any send; a failed registration ends the set-up, and the
    // test body does not run.
    void SetUp() override {
        ASSERT_TRUE(register_commands(dispatcher));
        app = std::make_shared<shell::AppHandle>(platform, states, events, std::vector<std::string>{});
        states.manage(app);
    }

    shell::headless::HeadlessPlatform platform;
    std::shared_ptr<shell::AppHandle> app;
};

TEST_F(AccessibilityCommands, StatusAnswersTheDesksWord) {
    const std::pair<shell::AccessStatus, const char*> cases[] = {
        {shell::AccessStatus::Granted, "granted"},
        {shell::AccessStatus::NotGranted, "not_granted"},
        {shell::AccessStatus::Unsupported, "unsupported"},
    };
    // One platform serves all three rounds, so a status remembered from an earlier round would
    // fail the next.
    for (const auto& [status, text] : cases) {
        platform.recorded_desk().set_status(status);
        auto sent = send("dictation_accessibility_status");
        ASSERT_TRUE(sent.reply.ok) << sent.reply.json;
        EXPECT_EQ(parsed(sent.reply), text);
    }
}

TEST_F(AccessibilityCommands, RequestTurnsAccessibilityOn) {
    // Starting from NotGranted means the granted answers below can come only from the request.
    platform.recorded_desk().set_status(shell::AccessStatus::NotGranted);
    auto sent = send("dictation_accessibility_request");
    ASSERT_TRUE(sent.reply.ok) << sent.reply.json;
    EXPECT_EQ(parsed(sent.reply), "granted");
    EXPECT_EQ(parsed(send("dictation_accessibility_status").reply), "granted");
}

TEST_F(AccessibilityCommands, OpeningSettingsWithoutAProgramIsAnInvalidArgument) {
    auto sent = send("dictation_open_accessibility_settings");
    ASSERT_FALSE(sent.reply.ok);
    // Only fragments are matched, which leaves the rest of the error's JSON free to change.
    EXPECT_NE(sent.reply.json.find("accessibility"), std::string::npos) << sent.reply.json;
    EXPECT_NE(sent.reply.json.find("could not open settings: not available on this system"), std::string::npos)
        << sent.reply.json;
}

}  // namespace
}  // namespace quorvane::dictation::deliver
