#include "dispatch/dispatcher.hpp"

#include <mutex>

#include "offload/runtime.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::dispatch {
namespace {

Reply run_handler(const Handler& handler, const Call& call, Services services) {
    Invocation invocation(call.command, call.payload, call.window, services);
    if (auto fault = invocation.payload_fault()) return Answer(std::move(*fault)).reply();
    return handler(invocation).reply();
}

Reply not_finished(std::string_view why) {
    return Answer(error::BridgeError::busy("that request did not finish: " + std::string(why)))
        .reply();
}

}  // namespace

std::string unknown_command_text(std::string_view name) {
    return "unknown command `" +
           quorvane_support::utf8::clip(name, quorvane_support::utf8::quote_limit) + "`";
}

quorvane_support::Result<void, std::string> Dispatcher::register_command(std::string_view name,
                                                                         Handler handler) {
    if (!find_command(name))
        return quorvane_support::fail("`" + std::string(name) + "` is not a command");
    if (!handler) return quorvane_support::fail("no handler given for `" + std::string(name) + "`");
    std::unique_lock lock(mutex_);
    auto [it, inserted] =
        handlers_.emplace(std::string(name), std::make_shared<const Handler>(std::move(handler)));
    if (!inserted)
        return quorvane_support::fail("`" + std::string(name) + "` already has a handler");
    return {};
}

bool Dispatcher::has_handler(std::string_view name) const { return handler_for(name) != nullptr; }

std::shared_ptr<const Handler> Dispatcher::handler_for(std::string_view name) const {
    std::shared_lock lock(mutex_);
    auto found = handlers_.find(name);
    return found == handlers_.end() ? nullptr : found->second;
}

bool Dispatcher::dispatch(Call call) {
    const CommandInfo* info = find_command(call.command);
    if (!info) {
        // Answered at once: a call given up unanswered would leave the page
        // waiting for ever.
        call.reply.answer(Reply{false, Answer::string_json(unknown_command_text(call.command))});
        return false;
    }
    auto handler = handler_for(info->name);
    if (!handler) {
        call.reply.answer(Answer(error::BridgeError::unsupported(
                                     "the command `" + call.command + "` is not available in this build"))
                              .reply());
        return true;
    }
    if (info->kind == Kind::Sync) {
        call.reply.answer(run_handler(*handler, call, services_));
        return true;
    }

    Services services = services_;
    auto shared_call = std::make_shared<Call>(std::move(call));
    bool queued = offload::runtime().async_pool().submit([handler, shared_call, services](bool run) {
        const Call& c = *shared_call;
        if (!run) {
            c.reply.answer(not_finished("the runtime has shut down"));
            return;
        }
        try {
            c.reply.answer(run_handler(*handler, c, services));
        } catch (...) {
            // Outside the guard: the body's own stop is recorded and answered
            // like a panic in its blocking work.
            offload::report_current_panic();
            c.reply.answer(panicked_reply());
        }
    });
    if (!queued) shared_call->reply.answer(not_finished("the runtime has shut down"));
    return true;
}

bool guarded(Dispatcher& dispatcher, Call call) {
    Responder second = call.reply;
    try {
        return dispatcher.dispatch(std::move(call));
    } catch (...) {
        offload::report_current_panic();
        second.answer(panicked_reply());
        return true;
    }
}

}  // namespace quorvane::dispatch
