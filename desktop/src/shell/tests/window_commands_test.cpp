// The shell's window commands through the dispatcher: a caller's page name
// travels on in an event only when it can be a settings page's id.
#include <gtest/gtest.h>

#include "shell/headless/headless_platform.hpp"
#include "shell/windows/app.hpp"
#include "shell/windows/commands.hpp"
#include "shell/windows/labels.hpp"
#include "test_support/dispatch_fixture.hpp"

namespace quorvane::shell {
namespace {

using dispatch::testing::parsed;

class WindowCommands : public dispatch::testing::DispatchTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(register_commands(dispatcher));
        WindowSpec main;
        main.label = kMain;
        ASSERT_TRUE(platform.create_window(main));
        states.manage(app);
    }
    headless::HeadlessPlatform platform;
    std::shared_ptr<AppHandle> app = std::make_shared<AppHandle>(platform, states, events, std::vector<std::string>{});
};

TEST_F(WindowCommands, a_page_name_longer_than_any_page_id_is_refused_before_any_event) {
    platform.clear_calls();
    const auto sent = send("show_main_settings", nlohmann::json{{"page", std::string(1 << 20, 'p')}}.dump());
    ASSERT_FALSE(sent.reply.ok);
    EXPECT_EQ(parsed(sent.reply)["kind"], "invalidArgument");
    EXPECT_LT(sent.reply.json.size(), 400u);
    EXPECT_TRUE(platform.calls().empty());

    ASSERT_TRUE(send("show_main_settings", R"({"page":"dictation-typing"})").reply.ok);
    EXPECT_EQ(platform.calls().back(), R"(emit voice:open-settings main "dictation-typing")");
}

}  // namespace
}  // namespace quorvane::shell
