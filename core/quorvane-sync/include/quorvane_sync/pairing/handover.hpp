// Device pairing: handing the account key from an enrolled device to a new
// device of the same account through the relay, which never sees the key.
//
//   joining (new device)                  authorizing (enrolled device)
//   Joining::start  -> session, QR/digits
//                                         Authorizing::begin(open session)
//   Joining::peer_key -> digits           Authorizing::peer_key -> digits
//   Joining::confirm (short-code mode)    Authorizing::release (owner said yes)
//   collect_proof, Joining::accept -> the account key, proved
//   publish_wrap (the new device's wrap in the keyset)
//
// The host owns the timing: it polls, passes the wall clock in ms (`now`) to
// every timed step, and keeps one machine per attempt in memory, behind its
// own lock. Every secret here is wiped when it goes; no step logs one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/crypto/pair.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/pairing/error.hpp"
#include "quorvane_sync/pairing/session.hpp"
#include "quorvane_sync/wire/pair_relay.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"

namespace quorvane_sync::pairing {

template <class T>
using PairResult = quorvane_support::Result<T, PairError>;

// Eight decimal digits, below 100,000,000 (crypto::pair::Sas::format shows them).
using Digits = std::uint32_t;

// Something of the account sealed with its key that the joining device
// fetched itself: the snapshot manifest or a device's label.
class Proof {
public:
    static Proof manifest(std::vector<std::uint8_t> sealed) { return Proof(true, std::move(sealed)); }
    static Proof label(std::vector<std::uint8_t> sealed) { return Proof(false, std::move(sealed)); }
    // WrongAccount unless it opens with the key.
    PairResult<void> open(const AccountKey& key) const;

private:
    Proof(bool manifest, std::vector<std::uint8_t> sealed) : manifest_(manifest), sealed_(std::move(sealed)) {}
    bool manifest_;
    std::vector<std::uint8_t> sealed_;
};

// The account's snapshot manifest, else the first device label that is not
// empty, else none.
relay::RelayResult<std::optional<Proof>> collect_proof(const relay::SyncRelay& relay);

struct Accepted {
    AccountKey key;
    bool proved = false;
};

class Joining {
public:
    static PairResult<Joining> start(const PairRelay& relay, PairMode mode, const AccountId& account,
                                     std::span<const std::uint8_t, 32> entropy, std::string_view label);

    // None while the authorizing key has not arrived.
    PairResult<std::optional<Digits>> peer_key(const PairRelay& relay, std::int64_t now);
    // The joining user confirmed the digits (short-code mode).
    PairResult<void> confirm(const PairRelay& relay, std::int64_t now);
    // None while the response is not there.
    PairResult<std::optional<Accepted>> accept(const PairRelay& relay, const Proof* proof, std::int64_t now);
    relay::RelayResult<relay::Cancelled> cancel(const PairRelay& relay) const;

    const SessionView& session() const noexcept { return view_; }
    // QR mode: the id and the secret to draw; none in short-code mode.
    std::optional<QrPayload> qr_payload() const;

private:
    Joining(AccountId account, SessionView view, crypto::pair::Ephemeral ephemeral, crypto::pair::PairSecret secret)
        : account_(std::move(account)), view_(std::move(view)), ephemeral_(std::move(ephemeral)),
          qr_secret_(std::move(secret)) {}
    PairResult<void> usable(std::int64_t now) const;

    AccountId account_;
    SessionView view_;
    std::optional<crypto::pair::SessionKeys> keys_;
    crypto::pair::Ephemeral ephemeral_;
    crypto::pair::PairSecret qr_secret_;
    std::optional<PairKey> seen_pk_a_;
    bool confirmed_ = false;
    bool poisoned_ = false;
};

class Authorizing {
public:
    // `scanned`: the QR secret read from the joining device's code; none in
    // short-code mode.
    static PairResult<Authorizing> begin(const PairRelay& relay, const AccountId& account,
                                         std::span<const std::uint8_t, 32> entropy, SessionView view,
                                         const std::optional<std::array<std::uint8_t, 16>>& scanned,
                                         std::int64_t now);

    // None while the joining key has not been revealed.
    PairResult<std::optional<Digits>> peer_key(const PairRelay& relay, std::int64_t now);
    // Seals the account key for the joining device and answers the session.
    PairResult<void> release(const PairRelay& relay, const AccountKey& account_key, const AccountId& account,
                             std::int64_t now);
    relay::RelayResult<relay::Cancelled> cancel(const PairRelay& relay) const;
    PairResult<void> refuse_if_failed() const;
    // Records the first failure (and cancels the session then); gives back
    // `error`.
    PairError fail(const PairRelay& relay, PairError error);

    const SessionView& session() const noexcept { return view_; }

private:
    Authorizing(SessionView view, crypto::pair::Ephemeral ephemeral)
        : view_(std::move(view)), ephemeral_(std::move(ephemeral)) {}

    SessionView view_;
    std::optional<crypto::pair::SessionKeys> keys_;
    std::optional<PairError> failure_;
    crypto::pair::Ephemeral ephemeral_;
    std::optional<PairKey> seen_pk_j_;
};

// Adds the new device's wrap of the account key to the keyset, retrying a
// concurrent change twice; KeysetRaced(3) after the third.
PairResult<crypto::keyset::WrapId> publish_wrap(const relay::SyncRelay& relay, const AccountKey& account_key,
                                                const DeviceId& device, const DeviceKey& device_key);

}  // namespace quorvane_sync::pairing
