/*
 * Fetches the news text in one bounded request and shapes the command's answer. A reply that is
 * missing, not 200, cut short, too long or not UTF-8 ends as no text rather than an error.
 */
#include "news/news.hpp"

#include "app_context/context.hpp"
#include "net/exchange.hpp"
#include "net/user_agent.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::news {

std::string user_agent() { return net::user_agent(); }

std::optional<std::string> read_from(std::string_view base, Limits limits) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    // A base of slashes alone is empty by now and would leave a URL without a host.
    if (base.empty()) return std::nullopt;
    net::Request request;
    request.url = std::string(base) + "/v1/news";
    request.headers = {"user-agent: " + user_agent(), "accept: application/json"};
    request.limits.connect = limits.connect;
    request.limits.total = limits.total;
    request.follow_redirects = true;
    // One byte past the limit tells a body that is too long.
    request.body_cap = kBodyLimit + 1;
    const net::Response r = net::exchange(request);
    if (r.outcome != net::Outcome::Replied || r.head.status != 200) return std::nullopt;
    // A body of exactly kBodyLimit bytes passes; one byte more is refused here.
    if (r.body.size() > kBodyLimit || !r.complete) return std::nullopt;
    // The JSON library by default throws when it writes out a string that is not UTF-8, so such
    // text must not get that far.
    if (!quorvane_support::utf8::is_valid(r.body)) return std::nullopt;
    return r.body;
}

nlohmann::ordered_json news_read_answer(const std::optional<std::string>& body) {
    nlohmann::ordered_json out;
    out["body"] = body ? nlohmann::ordered_json(*body) : nlohmann::ordered_json(nullptr);
    out["appVersion"] = std::string(app_context::compiled_version());
    return out;
}

}  // namespace quorvane::news
