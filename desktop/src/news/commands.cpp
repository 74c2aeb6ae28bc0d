/*
 * Answers the news command by fetching through off_thread and wrapping whatever came back; a
 * missing source, a failed call and unusable news all give the same null body.
 */
#include "news/commands.hpp"

#include "news/news.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::news {

namespace {

dispatch::Answer news_read(dispatch::Invocation& call) {
    auto source = call.states().get<NewsSource>();
    // With no source registered the version is still answered.
    if (!source) return dispatch::Answer::value(news_read_answer(std::nullopt));
    auto body = offload::off_thread(
        [source]() -> quorvane_support::Result<std::optional<std::string>, error::BridgeError> {
            return read_from(source->base, source->limits);
        });
    return dispatch::Answer::value(news_read_answer(body ? *body : std::nullopt));
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("news_read", news_read);
}

}  // namespace quorvane::news
