/*
 * Answers the front end's two calls about the leaving notice by looking the journal up anew each
 * time, so neither handler keeps state between calls.
 */
#include "emptied/commands.hpp"

#include "emptied/owed_of.hpp"
#include "emptied/page_owed.hpp"

namespace quorvane::emptied {

namespace {

using dispatch::Answer;
using dispatch::Invocation;

Answer page_owed_command(Invocation& call) {
    auto owed = owed_of(call.states());
    // A missing account state and a journal with no notice give the same null answer.
    if (!owed) return nullptr;
    auto page = leaving_page_owed(*owed);
    if (!page) return nullptr;
    return Answer::value(std::string(wire_word(*page)));
}

Answer page_cleared_command(Invocation& call) {
    if (auto owed = owed_of(call.states())) leaving_page_cleared(*owed);
    return nullptr;
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("leaving_page_owed", page_owed_command));
    return dispatcher.register_command("leaving_page_cleared", page_cleared_command);
}

}  // namespace quorvane::emptied
