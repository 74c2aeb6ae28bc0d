// test_support/: helpers shared by the desktop tests of every folder; never part of the program.
// A dispatcher with its own state registry and recording event sink, and a
// helper that dispatches one call and waits for its reply.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dispatch/dispatcher.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::dispatch::testing {

struct Sent {
    bool handled = false;
    bool answered = false;  // false when no reply came within the wait
    Reply reply;
};

class DispatchTest : public ::testing::Test {
protected:
    StateRegistry states;
    RecordingEventSink events;
    Dispatcher dispatcher{Services{states, events}};

    Sent send(std::string command, std::string payload = "{}", std::string window = "main",
              std::chrono::seconds wait = quorvane::testing::kWaitLimit) {
        auto promise = std::make_shared<std::promise<Reply>>();
        auto reply = promise->get_future();
        Responder responder([promise](Reply r) { promise->set_value(std::move(r)); });
        Sent sent;
        sent.handled = guarded(dispatcher, Call{std::move(command), Payload::json(std::move(payload)),
                                                std::move(window), responder});
        responder = Responder([](Reply) {});  // drop our handle
        if (reply.wait_for(wait) != std::future_status::ready) {
            ADD_FAILURE() << "the call was never answered";
            return sent;
        }
        sent.answered = true;
        sent.reply = reply.get();
        return sent;
    }

    void handle(std::string_view name, Handler handler) {
        auto registered = dispatcher.register_command(name, std::move(handler));
        ASSERT_TRUE(registered) << registered.error();
    }
};

inline nlohmann::json parsed(const Reply& reply) { return nlohmann::json::parse(reply.json); }

}  // namespace quorvane::dispatch::testing
