/*
 * Connects the page's browse commands to the bridge functions. Each handler reads its arguments,
 * looks up the registered states it needs, runs the bridge call through off_thread and passes the
 * result to reply. A bad argument or missing state returns early through QV_TRY, before any work
 * is started.
 */
#include "browse/commands.hpp"

#include "browse/bridge.hpp"
#include "offload/off_thread.hpp"
#include "state/registered.hpp"

namespace quorvane::browse {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using quorvane_support::fail;
using quorvane_support::Result;

Result<dto::TopicScopeDto, std::string> scope_arg(const nlohmann::json& value) {
    auto scope = dto::read_topic_scope(value);
    // Argument readers report a plain text, so just the message of the read error is kept.
    if (!scope) return fail(std::move(scope).error().message);
    return std::move(*scope);
}

Answer reply(Bridged<nlohmann::ordered_json> done) {
    // An error here is a failed command. Outcomes such as "cancelled" are values and reach the
    // page as a successful answer.
    if (!done) return done.error();
    return Answer::value(std::move(*done));
}

Answer entries_search(Invocation& call) {
    auto query = QV_TRY(call.arg<std::string>("query"));
    auto notebook = QV_TRY(state::registered_notebook(call.states()));
    auto ask = QV_TRY(call.state<ask::AskState>("ask"));
    // The lambda borrows the locals above. That holds because reply needs the finished result, so
    // they are still in scope while the work runs.
    return reply(offload::off_thread([&] { return search(*notebook, *ask, query); }));
}

Answer browse_topic(Invocation& call) {
    auto scope = QV_TRY(call.arg_with<dto::TopicScopeDto>("scope", scope_arg));
    auto notebook = QV_TRY(state::registered_notebook(call.states()));
    auto ask = QV_TRY(call.state<ask::AskState>("ask"));
    return reply(offload::off_thread([&] { return topic(*notebook, *ask, scope); }));
}

Answer browse_topic_page(Invocation& call) {
    auto scope = QV_TRY(call.arg_with<dto::TopicScopeDto>("scope", scope_arg));
    auto ids = QV_TRY(call.arg<std::vector<std::string>>("ids"));
    auto notebook = QV_TRY(state::registered_notebook(call.states()));
    // No AskState is looked up: a page is read by ids and needs no models.
    return reply(offload::off_thread([&] { return topic_page(*notebook, scope, ids); }));
}

}  // namespace

Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    // Stops at the first name the dispatcher refuses; commands registered before it are not taken
    // back here.
    QV_TRY_VOID(dispatcher.register_command("entries_search", entries_search));
    QV_TRY_VOID(dispatcher.register_command("browse_topic", browse_topic));
    return dispatcher.register_command("browse_topic_page", browse_topic_page);
}

}  // namespace quorvane::browse
