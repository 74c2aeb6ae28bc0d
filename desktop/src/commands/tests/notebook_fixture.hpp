// A notebook in a temporary folder, a dispatcher with the notebook commands
// registered, and a helper that sends one call and waits for its reply.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/register.hpp"
#include "dispatch/dispatcher.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::commands::testing {

struct Sent {
    bool ok = false;
    nlohmann::ordered_json value;  // the reply's JSON (an error object when !ok)
};

class NotebookTest : public ::testing::Test {
protected:
    std::filesystem::path folder;
    std::shared_ptr<state::NotebookState> notebook;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};

    void SetUp() override {
        char pattern[] = "/tmp/quorvane-commands-XXXXXX";
        folder = ::mkdtemp(pattern);
        auto opened = state::NotebookState::open(folder / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        notebook = std::move(opened).value();
        states.manage(notebook);
        ASSERT_TRUE(register_notebook_commands(dispatcher));
    }

    void TearDown() override {
        notebook.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    Sent send(std::string command, const nlohmann::json& args = nlohmann::json::object(),
              std::string window = "main") {
        auto promise = std::make_shared<std::promise<dispatch::Reply>>();
        auto reply = promise->get_future();
        dispatch::Responder responder([promise](dispatch::Reply r) { promise->set_value(std::move(r)); });
        dispatch::guarded(dispatcher, dispatch::Call{std::move(command), dispatch::Payload::json(args.dump()),
                                                     std::move(window), responder});
        responder = dispatch::Responder([](dispatch::Reply) {});
        Sent sent;
        if (reply.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the call was never answered";
            return sent;
        }
        const auto r = reply.get();
        sent.ok = r.ok;
        sent.value = nlohmann::ordered_json::parse(r.json);
        return sent;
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
