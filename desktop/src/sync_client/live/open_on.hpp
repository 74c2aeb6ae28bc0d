// The request that opens the live stream: GET "/v1/sync/live?device=ID" on
// the relay with the header set of every relay request (the bearer token,
// the client's headers and the device proof), asking for
// "text/event-stream", through the one HTTP exchange. A 200 of that type is
// read as it arrives; a 401 is answered by one renewal of the session unless
// the relay says the device is unknown or cut off.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync_client/live/live_host.hpp"

namespace quorvane::sync::live {

// What the stream needs of the relay client it opens on. The relay client
// implements it for its session; a test implements it over the service
// fake's sign-in.
class LiveClient {
public:
    struct Issued {
        std::string token;
        std::uint64_t epoch = 0;
    };
    enum class Renewal { Renewed, CannotRenew, RenewFailed };

    virtual ~LiveClient() = default;
    // The service's base address; trailing "/" characters are ignored.
    virtual std::string base() const = 0;
    // A CA file to trust in place of the system's store; empty: the store.
    virtual std::string ca_file() const { return {}; }
    // The token the client holds now and its session's epoch; none without a
    // session or a token.
    virtual std::optional<Issued> issued() const = 0;
    // Whether the account state still holds the client's session epoch.
    virtual bool still_bound() const = 0;
    // The device proof of a request for `method` and `path` (no query) made
    // with `token`; none when the device holds no binding key.
    virtual std::optional<std::string> proof(std::string_view method, std::string_view path,
                                             std::string_view token) const = 0;
    // Renews the session after the relay refused `token`; on Renewed the
    // client holds the new token from then on.
    virtual Renewal renew(const std::string& token) = 0;
};

inline constexpr std::string_view kLivePath = "/v1/sync/live";

// The stream's address: the base without its trailing "/", the path, and
// "?device=" with the relay device id as it is.
std::string live_url(std::string_view base, std::string_view device);

// The request's header lines, in the order every relay request sends them.
std::vector<std::string> live_headers(std::string_view token, const std::optional<std::string>& proof);

// Whether a "content-type" value opens a stream: printable ASCII (a tab
// allowed) beginning with "text/event-stream", byte for byte.
bool is_event_stream(std::string_view content_type);

// Whether a 401's body says the device is unknown or cut off (its "error",
// trimmed, in any ASCII case), which no renewal mends.
bool device_refused(std::string_view body);

// Opens the stream of `target` on `client` and hands its body to `body`;
// `stop` raised ends the exchange within about 100 ms.
LiveOpen open_on(LiveClient& client, const Target& target, StreamBody& body, const std::atomic<bool>* stop = nullptr);

}  // namespace quorvane::sync::live
