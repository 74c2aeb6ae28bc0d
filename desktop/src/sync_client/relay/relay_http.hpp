// The blocking HTTP client of the sync relay. It carries the signed-in
// session's bearer token, proves the device with a fresh signature on every
// attempt, retries what is worth retrying, renews the session once after a
// 401, caps every response body and turns the relay's statuses into
// RelayError values. The relay operations themselves (the sync log,
// snapshots, keyset, devices, events, pairing sessions and the cut-off) are
// each one `send_within` followed by a strict reading of the answer.
//
//   auto client = client_with_margin(auth, base, 60'000);   // or a BridgeError
//   if (!client) return fail(client.error());
//   auto state = client->state();                           // RelayResult<RelayState>
//
// A client is cheap and lives for one piece of work (a pass, a command, a
// pairing step) on one thread; every request blocks that thread, back-off
// sleeps included. Requests go through the one HTTP exchange (net/), a fresh
// connection per attempt; certificates are always verified.
//
// Threads: the token slot is the only state that changes (a renewal replaces
// it); its mutex is held only to copy the token out, store a renewed one, or
// read it for `issued`. The cancel flag may be raised from any thread and is
// seen before every attempt, around a renewal, within 50 ms of a back-off and
// while a transfer waits.
//
// Nothing here logs, and no error text carries a token, a proof or a sealed
// body: details quoted from the relay are cut to 200 characters.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/device_binding.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/relay.hpp"
#include "sync_client/relay/session.hpp"

namespace quorvane::auth {
class AuthState;
}

namespace quorvane::sync_client::relay {

namespace wire = quorvane_sync::relay;
using wire::RelayError;
using wire::RelayResult;
using Millis = std::chrono::milliseconds;

// The most body bytes most answers may carry, and the pull's and snapshot
// reads'.
inline constexpr std::size_t kSmallCap = 65'536;
inline constexpr std::size_t kLargeCap = 35'651'584;  // 34 MiB

enum class RelayMethod { Get, Post, Put, Delete };
// "GET", "POST", "PUT", "DELETE".
std::string_view wire_name(RelayMethod method);

// What the relay answered, whatever the status.
struct RelayResponse {
    std::uint16_t status = 0;
    std::string body;  // at most the operation's cap; empty when not UTF-8
    std::optional<std::uint64_t> retry_after;  // whole seconds
};

// Wall clock (the jitter), monotonic clock (the renewal hold-off) and sleep;
// tests inject all three.
struct RelayClock {
    std::function<std::chrono::system_clock::time_point()> wall;
    std::function<std::chrono::steady_clock::time_point()> steady;
    std::function<void(Millis)> sleep;

    static RelayClock system();
};

// Shuts another device of the account out at the relay.
class DeviceCutting {
public:
    virtual ~DeviceCutting() = default;
    virtual RelayResult<void> cut_off(const wire::RelayDeviceId& device) const = 0;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class RelayHttp final : public wire::SyncRelay, public wire::PairRelay, public DeviceCutting {
public:
    // A client of `api_base` with the client defaults: 30 s per request, four
    // retries, no renewal hold-off, no cancel flag. `platform` is the word of
    // the client headers the set-up gave the account client ("linux").
    // Without a session the client never renews; without a token every
    // request fails Unauthorized.
    RelayHttp(std::string api_base, std::string platform, std::optional<auth::DeviceBinding> binding,
              std::optional<std::string> token, std::unique_ptr<RelaySession> session,
              RelayClock clock = RelayClock::system());
    RelayHttp(RelayHttp&&) noexcept;
    RelayHttp& operator=(RelayHttp&&) noexcept;
    ~RelayHttp() override;

    // The same client with no retries and no renewal for the next 60 s, for
    // flows that answer the user promptly or handle a 401 themselves.
    RelayHttp without_retries() &&;
    RelayHttp with_timeout(Millis timeout) &&;
    RelayHttp with_retries(std::uint32_t retries) &&;
    RelayHttp with_cancel(CancelFlag flag) &&;
    // A certificate file to trust instead of the system's store (tests).
    RelayHttp with_ca_file(std::string path) &&;

    Millis timeout() const noexcept { return timeout_; }
    std::uint32_t retries() const noexcept { return retries_; }
    const std::string& api_base() const noexcept { return api_base_; }

    // The token the client now holds and its session's epoch; none without
    // a session or a token.
    std::optional<std::pair<std::string, std::uint64_t>> issued() const;

    // The base without trailing "/", the path, and "?" and the query when
    // given: the client encodes nothing.
    std::string url(std::string_view path, std::optional<std::string_view> query) const;
    // The request's header lines in the order they are sent, the proof made
    // afresh over the method, the path alone and `token`. The live stream
    // opens with the same set.
    std::vector<std::string> request_headers(RelayMethod method, std::string_view path, const std::string& token,
                                             std::optional<std::uint64_t> if_match) const;
    // The token for the next request, read once under the slot's mutex.
    std::optional<std::string> current_token() const;
    // The relay's clock as the Date header of its latest answer showed it,
    // carried on to now by the monotonic clock; none before an answer with
    // a Date. Whole seconds: the header has no finer grain.
    std::optional<std::chrono::system_clock::time_point> relay_now() const;

    // One relay request: attempts, back-off, one renewal, the body cap.
    // Statuses are answers; only a missing token, a cancel, a lost session, a
    // failed transport, an oversized body and a failed renewal are errors.
    RelayResult<RelayResponse> send_within(RelayMethod method, std::string_view path,
                                           std::optional<std::string_view> query,
                                           std::optional<std::uint64_t> if_match,
                                           std::optional<std::string_view> body, Millis limit,
                                           std::size_t cap) const;

    // Waits between attempts: the jittered exponential wait, or exactly the
    // Retry-After when that is longer; sliced into 50 ms waits with a cancel
    // flag.
    void backoff(std::uint32_t attempt, std::optional<std::uint64_t> retry_after, bool slow) const;

    // The sync log, snapshots, keyset, devices and events.
    RelayResult<std::uint64_t> push(const wire::PushRequest& request) const override;
    RelayResult<wire::PullResponse> pull(const wire::PullRequest& request) const override;
    RelayResult<std::vector<wire::StagedChunk>> staged_snapshot_chunks(std::uint64_t expect_generation) const override;
    RelayResult<void> put_snapshot_chunk(std::uint64_t expect_generation,
                                         const wire::SealedSnapshotChunk& chunk) const override;
    RelayResult<std::uint64_t> commit_snapshot(const wire::CommitSnapshotRequest& request) const override;
    RelayResult<std::optional<wire::RelayManifest>> fetch_snapshot_manifest() const override;
    RelayResult<wire::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t generation,
                                                                std::uint32_t index) const override;
    RelayResult<std::optional<wire::SealedKeyset>> fetch_keyset() const override;
    RelayResult<std::uint64_t> put_keyset(const wire::SealedKeyset& keyset,
                                          std::uint64_t expect_generation) const override;
    RelayResult<wire::RelayDeviceId> register_device(std::span<const std::uint8_t> sealed_label) const override;
    RelayResult<std::vector<wire::RelayDevice>> devices() const override;
    RelayResult<wire::Removed> remove_device(const wire::RelayDeviceId& device) const override;
    RelayResult<wire::RelayState> state() const override;
    RelayResult<void> post_event(std::span<const std::uint8_t> sealed_event) const override;
    RelayResult<std::vector<wire::Bytes>> events() const override;

    // The pairing sessions.
    RelayResult<wire::SessionView> create_session(const wire::CreateSession& request) const override;
    RelayResult<std::optional<wire::SessionView>> open_session() const override;
    RelayResult<wire::SessionView> session(const wire::PairSessionId& id) const override;
    RelayResult<void> publish_key(const wire::PairSessionId& id, const wire::PairKey& pk_a) const override;
    RelayResult<void> reveal(const wire::PairSessionId& id, const wire::PairKey& pk_j) const override;
    RelayResult<void> confirm(const wire::PairSessionId& id) const override;
    RelayResult<void> respond(const wire::PairSessionId& id, std::span<const std::uint8_t> sealed) const override;
    RelayResult<wire::Cancelled> cancel(const wire::PairSessionId& id) const override;

    RelayResult<void> cut_off(const wire::RelayDeviceId& device) const override;

private:
    struct TokenSlot {
        mutable std::mutex mutex;
        std::optional<std::string> token;
    };
    struct RelayTime {
        mutable std::mutex mutex;
        std::optional<std::chrono::sys_seconds> date;
        std::chrono::steady_clock::time_point seen{};
    };

    bool cancelled() const;
    bool may_renew() const;
    // The session's renewal of `token`, kept for the next request: the new
    // bearer, none when the session cannot renew.
    RelayResult<std::optional<std::string>> renewed_bearer(const std::string& token) const;

    std::string api_base_;
    std::string platform_;
    Millis timeout_{30'000};
    std::optional<std::chrono::steady_clock::time_point> no_renewal_until_;
    std::optional<auth::DeviceBinding> binding_;
    std::unique_ptr<TokenSlot> token_;
    std::unique_ptr<RelayTime> relay_time_;
    std::unique_ptr<RelaySession> session_;
    CancelFlag cancel_flag_;
    std::uint32_t retries_ = 4;
    RelayClock clock_;
    std::string ca_file_;
};

// The wait before the attempt after `attempt`: the jitter of `wall_now`
// (nanoseconds within the second, modulo a million, over a million, at most
// 0.999) times a ceiling of 400 ms (2,000 ms when slow) doubled per attempt
// up to ten times and capped at 30 s; exactly the Retry-After when that is
// longer than the jittered wait's whole seconds.
Millis backoff_wait(std::uint32_t attempt, std::optional<std::uint64_t> retry_after, bool slow,
                    std::chrono::system_clock::time_point wall_now);

// The time limit of each pull attempt: the wait plus 20 s (saturating) when
// the pull waits, else 30 s whatever the client's own limit.
Millis pull_time_limit(std::optional<Millis> wait);
// A chunk upload's: the client's limit plus one second for every whole
// 65,536 bytes of its JSON body (saturating).
Millis chunk_time_limit(Millis timeout, std::size_t body_bytes);

// The RelayError of an unsuccessful status; `pairing` for the pairing routes.
RelayError map_status(std::uint16_t status, std::string_view body, std::optional<std::uint64_t> retry_after,
                      bool pairing);

// A client of the signed-in session whose token stays valid for at least
// `margin_ms`, for the base the set-up chose. SyncGated "sign in to sync"
// when nobody is signed in; SessionNotRenewed or Offline when a renewal was
// needed and failed.
quorvane_support::Result<RelayHttp, error::BridgeError> client_with_margin(auth::AuthState& auth,
                                                                           std::string api_base,
                                                                           std::int64_t margin_ms,
                                                                           RelayClock clock = RelayClock::system());

}  // namespace quorvane::sync_client::relay
