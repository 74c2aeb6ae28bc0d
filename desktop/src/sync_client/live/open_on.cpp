#include "sync_client/live/open_on.hpp"

#include <algorithm>
#include <chrono>

#include "auth/send_within.hpp"
#include "net/exchange.hpp"
#include "net/user_agent.hpp"
#include "quorvane_support/ascii.hpp"
#include "quorvane_support/strict_json.hpp"
#include "sync_client/live/reader.hpp"

namespace quorvane::sync::live {

namespace {

using std::chrono::milliseconds;

// Of a refusal's body only this much is read, to look for its reason.
constexpr std::size_t kLiveRefusalCap = 4096;

// Resolving and connecting; the whole exchange, the stream's reading
// included. Nothing else bounds a quiet stream: its reader blocks until a
// line arrives, the connection fails or the limit is over.
constexpr milliseconds kLiveConnectLimit{10'000};
constexpr milliseconds kLiveExchangeLimit{2'700'000};

bool printable_field(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u < 0x7F);
    });
}

// A field value without the white space HTTP allows around it.
std::string_view trimmed_field(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

std::uint16_t live_status(long status) {
    return static_cast<std::uint16_t>(std::clamp<long>(status, 0, 65'535));
}

// What one try saw of the answer while the exchange ran.
struct LiveTry {
    bool stream = false;   // a 200 of the stream's type: its body goes to the StreamBody
    bool refusal = false;  // a 401 whose body is kept to read its reason
    std::string refusal_body;
};

net::Response open_once(const LiveClient& client, const std::string& url, const std::string& token, StreamBody& body,
                      const std::atomic<bool>* stop, bool read_refusal, LiveTry& state) {
    net::Request request;
    request.method = net::Method::Get;
    request.url = url;
    request.headers = live_headers(token, client.proof("GET", kLivePath, token));
    request.limits.connect = kLiveConnectLimit;
    request.limits.total = kLiveExchangeLimit;
    request.read_piece = kReadPiece;
    request.ca_file = client.ca_file();
    request.cancel = stop;
    request.on_head = [&](const net::Head& head) {
        if (head.status == 200) {
            const auto type = head.header("content-type");
            if (!type || !is_event_stream(trimmed_field(*type))) return false;
            state.stream = true;
            body.opened();
            return true;
        }
        // Of any other answer the status and headers are all that is used.
        state.refusal = head.status == 401 && read_refusal;
        return state.refusal;
    };
    request.sink = [&](const net::Head&, std::string_view piece) {
        if (state.stream) return body.bytes(piece);
        if (!state.refusal) return false;
        const std::size_t room = kLiveRefusalCap - state.refusal_body.size();
        state.refusal_body.append(piece.substr(0, room));
        return state.refusal_body.size() < kLiveRefusalCap;
    };
    return net::exchange(request);
}

}  // namespace

std::string live_url(std::string_view base, std::string_view device) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string url(base);
    url.append(kLivePath).append("?device=").append(device);
    return url;
}

std::vector<std::string> live_headers(std::string_view token, const std::optional<std::string>& proof) {
    std::vector<std::string> out;
    out.push_back("authorization: Bearer " + std::string(token));
    out.push_back(net::user_agent_header());
    out.push_back("x-quorvane-client: desktop");
    out.push_back("x-quorvane-platform: linux");
    out.push_back("accept: text/event-stream");
    if (proof) out.push_back("x-quorvane-device-proof: " + *proof);
    return out;
}

bool is_event_stream(std::string_view content_type) {
    return printable_field(content_type) && content_type.starts_with("text/event-stream");
}

bool device_refused(std::string_view body) {
    auto doc = quorvane_support::json::parse_strict(body);
    if (!doc || !doc->is_object()) return false;
    const auto error = doc->find("error");
    if (error == doc->end() || !error->is_string()) return false;
    const std::string_view reason = quorvane_support::ascii::trim(error->get_ref<const std::string&>());
    return quorvane_support::ascii::equal_ignoring_case(reason, "unknown device") ||
           quorvane_support::ascii::equal_ignoring_case(reason, "device cut off");
}

LiveOpen open_on(LiveClient& client, const Target& target, StreamBody& body, const std::atomic<bool>* stop) {
    const std::optional<LiveClient::Issued> issued = client.issued();
    if (!issued || issued->epoch != target.epoch) return LiveOpen::failed();
    const std::string url = live_url(client.base(), target.device);

    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!client.still_bound()) return LiveOpen::failed();
        // After a renewal the client holds the new token.
        const std::optional<LiveClient::Issued> held = attempt == 0 ? issued : client.issued();
        if (!held) return LiveOpen::failed();
        LiveTry state;
        const net::Response response = open_once(client, url, held->token, body, stop, attempt == 0, state);
        // Transport failures are not tried again: the supervisor backs off.
        if (response.outcome != net::Outcome::Replied) return LiveOpen::failed();
        const std::uint16_t status = live_status(response.head.status);
        if (status == 200) return state.stream ? LiveOpen::streamed() : LiveOpen::failed();

        std::optional<std::uint64_t> retry_after;
        if (const auto value = response.head.header("retry-after")) retry_after = auth::retry_after_seconds(*value);
        if (status != 401 || attempt > 0) return LiveOpen::answered(status, retry_after);
        if (device_refused(state.refusal_body)) return LiveOpen::answered(401, retry_after);
        switch (client.renew(held->token)) {
            case LiveClient::Renewal::Renewed:
                continue;
            case LiveClient::Renewal::CannotRenew:
                return LiveOpen::answered(401, retry_after);
            case LiveClient::Renewal::RenewFailed:
                return LiveOpen::failed();
        }
    }
    return LiveOpen::failed();
}

}  // namespace quorvane::sync::live
