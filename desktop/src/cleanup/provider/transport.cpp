#include "cleanup/provider/transport.hpp"

#include "net/exchange.hpp"
#include "net/user_agent.hpp"

namespace quorvane::cleanup::provider {

namespace {

bool success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

Exchange post(const std::string& url, const std::vector<std::string>& headers,
              const std::string& body, std::chrono::milliseconds limit, bool loopback) {
    net::Request request;
    request.method = net::Method::Post;
    request.url = url;
    request.headers = headers;
    request.headers.emplace_back(net::user_agent_header());
    request.body = body;
    request.limits.connect = limit;
    request.limits.total = limit;
    // Proxies come from the environment as libcurl reads it; a server on this
    // computer is always reached directly.
    request.direct = loopback;
    // Keeps a 2xx body up to the limit. Any other status is decided by its
    // code alone, so its body is not read at all; a body past the limit ends
    // the transfer.
    std::string kept;
    request.sink = [&kept](const net::Head& head, std::string_view piece) {
        if (!success(head.status) || piece.size() > kReplyLimit - kept.size()) return false;
        kept.append(piece);
        return true;
    };
    const net::Response got = net::exchange(request);

    Exchange out;
    out.status = got.head.status;
    if (got.complete) {
        out.ending = Exchange::Ending::Complete;
        out.body = std::move(kept);
    } else if (got.stopped == net::Stopped::TimeLimit) {
        out.ending = Exchange::Ending::TimedOut;
    }
    return out;
}

}  // namespace quorvane::cleanup::provider
