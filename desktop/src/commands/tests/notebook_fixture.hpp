// A notebook in a temporary folder, a dispatcher with the notebook commands
// registered, and a helper that sends one call and waits for its reply.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/register.hpp"
#include "test_support/temp_folder.hpp"
#include "dispatch/dispatcher.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::commands::testing {

struct Sent {
    bool ok = false;
    nlohmann::ordered_json value;  // the reply's JSON (an error object when !ok)
};

class NotebookTest : public dispatch::testing::DispatchTest {
protected:
    quorvane::testing::TempFolder temp;
    std::filesystem::path folder = temp.path();
    std::shared_ptr<state::NotebookState> notebook;

    void SetUp() override {
        auto opened = state::NotebookState::open(folder / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        notebook = std::move(opened).value();
        states.manage(notebook);
        ASSERT_TRUE(register_notebook_commands(dispatcher));
    }

    void TearDown() override { notebook.reset(); }

    // The sync engine installed on the notebook, as turning sync on installs it.
    void install_engine() {
        state::IdentityInstaller installer("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
        ASSERT_TRUE(notebook->with_engine_slot(
            [&](sync::EngineSlot& slot, state::Connection& w) { return notebook->install_on_slot(slot, w, installer); }));
    }

    // Notebook commands run on the blocking pool and touch the file, so on a
    // loaded machine they get twice a bare dispatcher call's wait.
    Sent send(std::string command, const nlohmann::json& args = nlohmann::json::object(),
              std::string window = "main") {
        auto sent = DispatchTest::send(std::move(command), args.dump(), std::move(window), std::chrono::seconds(20));
        if (!sent.answered) return {};
        return Sent{sent.reply.ok, nlohmann::ordered_json::parse(sent.reply.json)};
    }

    // The reply's value, failing the test on an error reply.
    nlohmann::ordered_json ok(std::string command, const nlohmann::json& args = nlohmann::json::object()) {
        auto sent = send(command, args);
        EXPECT_TRUE(sent.ok) << command << ": " << sent.value.dump();
        return sent.value;
    }
};

// A valid entry record with the given id and text, written in the notebook's
// own forms.
inline nlohmann::json entry_json(const std::string& id, const std::string& text = "",
                                 const std::string& at = "2025-03-01T08:30:00.000Z") {
    return {{"id", id}, {"text", text}, {"createdAt", at}, {"updatedAt", at}};
}

inline constexpr const char* kIdA = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
inline constexpr const char* kIdB = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";
inline constexpr const char* kIdC = "2B3C4D5E-6F7A-4B2C-9D3E-4F5A6B7C8D9E";

}  // namespace quorvane::commands::testing
