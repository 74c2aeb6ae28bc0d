/*
 * Sends five reads to the dispatcher, collects the replies against one shared deadline and joins
 * them into a script that sets a single global. It is all or nothing: one late reply discards the
 * rest.
 */
#include "app/page_start.hpp"

#include <array>
#include <future>
#include <memory>
#include <string_view>

#include "dispatch/call.hpp"
#include "shell/page_answer.hpp"

namespace quorvane::app {
namespace {

// The feed's first page as the page asks for it (its page size is 50).
constexpr std::string_view kFirstPage = R"({"filter":{"type":"all"},"afterCursor":null,"limit":50,"sortBy":")";

std::future<dispatch::Reply> ask(dispatch::Dispatcher& dispatcher, std::string_view command, std::string args) {
    // Shared with the responder, so a reply that comes after the caller stopped waiting still
    // finds a live promise to fill.
    auto promise = std::make_shared<std::promise<dispatch::Reply>>();
    auto answer = promise->get_future();
    dispatch::Call call{std::string(command), dispatch::Payload::json(std::move(args)), "main",
                        dispatch::Responder([promise](dispatch::Reply reply) { promise->set_value(std::move(reply)); })};
    dispatch::guarded(dispatcher, std::move(call));
    return answer;
}

}  // namespace

std::optional<std::string> page_start_script(dispatch::Dispatcher& dispatcher, std::chrono::milliseconds wait) {
    // One fixed point in time for all reads, not a wait for each: with 150 ms, a first reply after
    // 100 ms leaves 50 ms for the other four together.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // All asked at once; none waits on another.
    std::array<std::future<dispatch::Reply>, 5> reads{
        ask(dispatcher, "host_clock_locale", "{}"),
        ask(dispatcher, "host_languages", "{}"),
        ask(dispatcher, "notebook_open_failure", "{}"),
        ask(dispatcher, "entries_page", std::string(kFirstPage) + "created\"}"),
        ask(dispatcher, "entries_page", std::string(kFirstPage) + "updated\"}"),
    };
    std::array<std::string, 5> answers;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].wait_until(deadline) != std::future_status::ready) return std::nullopt;
        const dispatch::Reply reply = reads[i].get();
        answers[i] = shell::answer_object(reply.ok, reply.json);
    }
    // The indexes follow the order of `reads`: 3 is the page sorted by "created", 4 the one by
    // "updated". Reordering one means reordering the other.
    std::string script = "window.__QUORVANE_START__ = {\"host_clock_locale\":" + answers[0];
    script += ",\"host_languages\":" + answers[1];
    script += ",\"notebook_open_failure\":" + answers[2];
    script += ",\"entries_page\":{\"created\":" + answers[3] + ",\"updated\":" + answers[4] + "}};";
    return script;
}

}  // namespace quorvane::app
