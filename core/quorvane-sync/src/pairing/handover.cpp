/*
 * Runs both ends of a pairing session through the relay, so that a joining device receives the
 * account key sealed under keys the two sides agreed on. Joining creates the session, polls
 * peer_key for digits, confirms, then polls accept for the sealed key. Authorizing publishes its
 * own key in begin, agrees there in Qr mode or in peer_key in Sas mode, and seals the account key
 * in release. An empty optional means the other side has not acted yet, so the caller asks again.
 * collect_proof finds an item to test a received key against, and publish_wrap adds a device's
 * wrap to the keyset.
 */
#include "quorvane_sync/pairing/handover.hpp"

#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto/label.hpp"
#include "quorvane_sync/crypto/secret_bytes.hpp"

namespace quorvane_sync::pairing {

namespace {

using crypto::pair::Commitment;
using crypto::pair::Ephemeral;
using crypto::pair::PairSecret;
using crypto::pair::SessionKeys;
using quorvane_support::fail;
using relay::RelayError;

constexpr std::string_view kAltered = "the relay altered the session it was given";
constexpr std::string_view kNoAgreement = "no key agreement yet";

bool same_key(const PairKey& a, const PairKey& b) { return crypto::equal_in_constant_time(a, b); }

// Two absent keys match, while one present and one absent do not. A value the relay added or
// dropped therefore counts as a difference.
bool same_optional_key(const std::optional<PairKey>& a, const std::optional<PairKey>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same_key(*a, *b);
}

PairError pairing_relay_failure(RelayError error) { return PairError::from_relay(std::move(error)); }

// The non-contributory case keeps its own kind, so callers can tell it from other refusals, which
// travel as crypto errors with their text.
PairError agreement_failure(const crypto::pair::AgreeRefusal& refusal) {
    if (refusal.non_contributory()) return PairError::of(PairError::Kind::NonContributory);
    return PairError::from_crypto(crypto::CryptoError::pair(refusal.text));
}

crypto::pair::SessionId pairing_session_of(const SessionView& view) { return crypto::pair::SessionId{view.session_id}; }

// The end is exclusive: with expires_at 100 the session is usable at 99 and expired at 100.
bool expired(const SessionView& view, std::int64_t now) { return now >= view.expires_at; }

}  // namespace

// ---- Proof -------------------------------------------------------------

PairResult<void> Proof::open(const AccountKey& key) const {
    // Only whether the sealed item opens under the key matters here; the opened content is
    // discarded. A failure of either form is reported as WrongAccount.
    const bool opened = manifest_ ? static_cast<bool>(crypto::envelope::open_snapshot_manifest(key, sealed_))
                                  : static_cast<bool>(crypto::label::open_device_label(key, sealed_));
    if (!opened) return fail(PairError::of(PairError::Kind::WrongAccount));
    return {};
}

// Prefers the snapshot manifest and falls back to the first device with a non-empty label. An
// account with neither yields an empty optional, which is not an error, and relay failures pass
// through unchanged.
relay::RelayResult<std::optional<Proof>> collect_proof(const relay::SyncRelay& relay) {
    auto manifest = QV_TRY(relay.fetch_snapshot_manifest());
    if (manifest) return std::optional<Proof>(Proof::manifest(std::move(manifest->manifest)));
    auto listed = QV_TRY(relay.devices());
    for (auto& device : listed)
        if (!device.label.empty()) return std::optional<Proof>(Proof::label(std::move(device.label)));
    return std::optional<Proof>{};
}

// ---- Joining -----------------------------------------------------------

PairResult<Joining> Joining::start(const PairRelay& relay, PairMode mode, const AccountId& account,
                                   std::span<const std::uint8_t, 32> entropy, std::string_view label) {
    // The key pair and the Qr secret both derive from the same account and entropy, so equal
    // inputs give an equal pair.
    Ephemeral ephemeral = Ephemeral::derive(account, entropy);
    PairSecret secret = PairSecret::derive(account, entropy);
    CreateSession request;
    request.label = label_within_cap(label);
    request.mode = mode;
    // Qr sends the public key at once. Sas sends only a commitment to it, and the key itself
    // follows in peer_key once the other side's key is known.
    if (mode == PairMode::Qr) {
        request.pk_j = ephemeral.public_key();
    } else {
        request.commitment = Commitment::of(ephemeral.public_key()).bytes;
    }
    auto created = relay.create_session(request);
    if (!created) return fail(pairing_relay_failure(std::move(created).error()));
    // The relay must echo the request exactly, absences included: a Qr reply that carries a
    // commitment is refused just like one with a different pk_j.
    if (created->mode != mode || !same_optional_key(created->pk_j, request.pk_j) ||
        !same_optional_key(created->commitment, request.commitment)) {
        return fail(PairError::session(kAltered));
    }
    return Joining(account, std::move(*created), std::move(ephemeral), std::move(secret));
}

// Gate for peer_key, confirm and accept. Poisoning is tested before expiry, so an attempt that
// ended on differing digits keeps reporting that after its time runs out.
PairResult<void> Joining::usable(std::int64_t now) const {
    if (poisoned_) return fail(PairError::of(PairError::Kind::DigitsDiffer));
    if (expired(view_, now)) return fail(PairError::of(PairError::Kind::Expired));
    return {};
}

PairResult<std::optional<Digits>> Joining::peer_key(const PairRelay& relay, std::int64_t now) {
    QV_TRY_VOID(usable(now));
    auto fetched = relay.session(view_.session_id);
    if (!fetched) return fail(pairing_relay_failure(std::move(fetched).error()));
    const SessionView& now_view = *fetched;
    const PairKey& own = ephemeral_.public_key();

    if (view_.mode == PairMode::Sas) {
        // Once a peer key has been seen it may neither change nor vanish. This runs before the
        // cached digits are returned, so each Sas poll checks the relay's current answer.
        if (seen_pk_a_ && (!now_view.pk_a || !same_key(*now_view.pk_a, *seen_pk_a_))) {
            // Both devices would show different digits: this attempt is over.
            poisoned_ = true;
            (void)relay.cancel(view_.session_id);
            return fail(PairError::of(PairError::Kind::DigitsDiffer));
        }
        // Past this test pk_a is present: either it has just appeared or it matched the one seen
        // earlier. The dereference below relies on that.
        if (!seen_pk_a_ && !now_view.pk_a) {
            view_.j_confirmed = now_view.j_confirmed;
            return std::optional<Digits>{};
        }
        if (keys_) return std::optional<Digits>(keys_->sas());
        const PairKey pk_a = *now_view.pk_a;
        // view_.commitment is set in Sas mode because start compared the relay's echo with the
        // commitment it had sent.
        const Commitment commitment{*view_.commitment};
        auto agreed = crypto::pair::agree(crypto::pair::Mode::Sas, pairing_session_of(view_), own, pk_a,
                                          ephemeral_.secret(), pk_a, nullptr, &commitment);
        if (!agreed) return fail(agreement_failure(agreed.error()));
        seen_pk_a_ = pk_a;
        view_.pk_a = pk_a;
        // The own key is revealed only after pk_a is in hand, so the other side had to publish its
        // key while knowing just the commitment. If the reveal fails, keys_ stays empty while
        // seen_pk_a_ is set, and the next call agrees again with that same key and repeats the
        // reveal.
        if (auto revealed = relay.reveal(view_.session_id, own); !revealed)
            return fail(pairing_relay_failure(std::move(revealed).error()));
        keys_.emplace(std::move(*agreed));
        return std::optional<Digits>(keys_->sas());
    }

    // In Qr mode a missing peer key just means waiting. There is no reveal step, since pk_j went
    // out when the session was created.
    if (!now_view.pk_a) {
        view_.j_confirmed = now_view.j_confirmed;
        return std::optional<Digits>{};
    }
    const PairKey pk_a = *now_view.pk_a;
    // Qr passes the secret and no commitment; the Sas call above does the reverse.
    auto agreed = crypto::pair::agree(crypto::pair::Mode::Qr, pairing_session_of(view_), own, pk_a,
                                      ephemeral_.secret(), pk_a, &qr_secret_, nullptr);
    if (!agreed) return fail(agreement_failure(agreed.error()));
    seen_pk_a_ = pk_a;
    view_.pk_a = pk_a;
    view_.sealed = now_view.sealed;
    keys_.emplace(std::move(*agreed));
    return std::optional<Digits>(keys_->sas());
}

PairResult<void> Joining::confirm(const PairRelay& relay, std::int64_t now) {
    QV_TRY_VOID(usable(now));
    // Sas confirmation needs digits to have been computed first, so peer_key must have succeeded
    // before this.
    if (view_.mode == PairMode::Sas && !keys_) return fail(PairError::session(kNoAgreement));
    if (auto confirmed = relay.confirm(view_.session_id); !confirmed)
        return fail(pairing_relay_failure(std::move(confirmed).error()));
    // Set only after the relay took the confirmation. If that call fails, accept keeps refusing in
    // Sas mode and confirm can be called again.
    confirmed_ = true;
    return {};
}

PairResult<std::optional<Accepted>> Joining::accept(const PairRelay& relay, const Proof* proof, std::int64_t now) {
    QV_TRY_VOID(usable(now));
    // Sas requires a successful confirm on this object; Qr goes straight on to fetching the
    // answer.
    if (view_.mode == PairMode::Sas && !confirmed_) return fail(PairError::of(PairError::Kind::NotConfirmed));
    auto fetched = relay.session(view_.session_id);
    if (!fetched) return fail(pairing_relay_failure(std::move(fetched).error()));
    // No sealed answer yet is a normal wait, and it is tested before keys_, so polling early in Qr
    // mode does not fail for lack of an agreement.
    if (!fetched->sealed) return std::optional<Accepted>{};
    if (!keys_) return fail(PairError::session(kNoAgreement));
    auto key = keys_->open_response(*fetched->sealed, account_);
    if (!key) return fail(PairError::from_crypto(std::move(key).error()));
    // Without a proof the key is still returned, with false marking that it was not tested against
    // anything of the account's.
    if (proof == nullptr) return std::optional<Accepted>(Accepted{std::move(*key), false});
    // A key that does not open the account's own sealed item is dropped
    // (and wiped) here.
    if (!proof->open(*key)) return fail(PairError::of(PairError::Kind::WrongAccount));
    return std::optional<Accepted>(Accepted{std::move(*key), true});
}

relay::RelayResult<relay::Cancelled> Joining::cancel(const PairRelay& relay) const { return relay.cancel(view_.session_id); }

std::optional<QrPayload> Joining::qr_payload() const {
    if (view_.mode != PairMode::Qr) return std::nullopt;
    QrPayload payload;
    std::copy(view_.session_id.begin(), view_.session_id.end(), payload.bytes.begin());
    const auto secret = qr_secret_.bytes();
    // The secret follows the 16 session id bytes, so a scanner gets both which session to join and
    // the secret that begin expects as its scanned argument.
    std::copy(secret.begin(), secret.end(), payload.bytes.begin() + 16);
    return payload;
}

// ---- Authorizing -------------------------------------------------------

PairResult<Authorizing> Authorizing::begin(const PairRelay& relay, const AccountId& account,
                                           std::span<const std::uint8_t, 32> entropy, SessionView view,
                                           const std::optional<std::array<std::uint8_t, 16>>& scanned,
                                           std::int64_t now) {
    // Expiry and the fields each mode needs are checked before anything is sent, so a session
    // refused here never gets a key published. The namespace is spelled out because the member
    // named fail hides the free function inside this class.
    if (expired(view, now)) return quorvane_support::fail(PairError::of(PairError::Kind::Expired));
    if (view.mode == PairMode::Sas) {
        if (scanned) return quorvane_support::fail(PairError::from_crypto(crypto::CryptoError::pair("a sas session carries no scanned code")));
        if (!view.commitment) return quorvane_support::fail(PairError::session("a sas session needs the commitment"));
    } else {
        if (!scanned) return quorvane_support::fail(PairError::session("a qr session needs the scanned code"));
        if (!view.pk_j) return quorvane_support::fail(PairError::session("a qr session needs the joining key"));
    }
    Ephemeral ephemeral = Ephemeral::derive(account, entropy);
    if (auto published = relay.publish_key(view.session_id, ephemeral.public_key()); !published)
        return quorvane_support::fail(pairing_relay_failure(std::move(published).error()));
    view.pk_a = ephemeral.public_key();
    // view and ephemeral are moved into the machine, so the code below must read them through it.
    Authorizing machine(std::move(view), std::move(ephemeral));
    if (machine.view_.mode == PairMode::Qr) {
        const PairSecret secret = PairSecret::of(*scanned);
        // Present in Qr mode because of the check above. Both keys and the scanned secret are
        // known, so the agreement can finish before begin returns.
        const PairKey pk_j = *machine.view_.pk_j;
        auto agreed = crypto::pair::agree(crypto::pair::Mode::Qr, pairing_session_of(machine.view_), pk_j,
                                          machine.ephemeral_.public_key(), machine.ephemeral_.secret(), pk_j,
                                          &secret, nullptr);
        if (!agreed) return quorvane_support::fail(agreement_failure(agreed.error()));
        machine.keys_.emplace(std::move(*agreed));
        machine.seen_pk_j_ = pk_j;
    }
    return machine;
}

PairResult<void> Authorizing::refuse_if_failed() const {
    if (failure_) return quorvane_support::fail(*failure_);
    return {};
}

// Ends the session for good: the first error is stored and the session cancelled once. Later calls
// to peer_key or release then get that stored error from refuse_if_failed. The cancel result is
// ignored, so the caller sees the original cause.
PairError Authorizing::fail(const PairRelay& relay, PairError error) {
    if (!failure_) {
        failure_ = error;
        (void)relay.cancel(view_.session_id);
    }
    return error;
}

PairResult<std::optional<Digits>> Authorizing::peer_key(const PairRelay& relay, std::int64_t now) {
    QV_TRY_VOID(refuse_if_failed());
    // begin already filled keys_ in Qr mode, so no relay call is needed.
    if (view_.mode == PairMode::Qr) return std::optional<Digits>(keys_->sas());
    if (expired(view_, now)) return quorvane_support::fail(PairError::of(PairError::Kind::Expired));
    auto fetched = relay.session(view_.session_id);
    if (!fetched) return quorvane_support::fail(pairing_relay_failure(std::move(fetched).error()));
    // A reply for another session or another mode is treated as tampering and goes through the
    // member fail, which makes the refusal permanent.
    if (!crypto::equal_in_constant_time(fetched->session_id, view_.session_id) || fetched->mode != view_.mode)
        return quorvane_support::fail(fail(relay, PairError::session(kAltered)));
    if (seen_pk_j_ && (!fetched->pk_j || !same_key(*fetched->pk_j, *seen_pk_j_)))
        return quorvane_support::fail(fail(relay, PairError::of(PairError::Kind::DigitsDiffer)));
    // Not revealed yet, so the caller polls again. After this test and the one above, pk_j is
    // known to be present, which the dereference below needs.
    if (!seen_pk_j_ && !fetched->pk_j) return std::optional<Digits>{};
    if (keys_) return std::optional<Digits>(keys_->sas());

    const PairKey pk_j = *fetched->pk_j;
    const Commitment commitment{*view_.commitment};
    // The revealed key must match the commitment made before this device's key was published.
    // Otherwise the joining side could have picked its key after seeing ours. A mismatch ends the
    // session as differing digits.
    if (!commitment.opens(pk_j)) return quorvane_support::fail(fail(relay, PairError::of(PairError::Kind::DigitsDiffer)));
    auto agreed = crypto::pair::agree(crypto::pair::Mode::Sas, pairing_session_of(view_), pk_j,
                                      ephemeral_.public_key(), ephemeral_.secret(), pk_j, nullptr, &commitment);
    if (!agreed) return quorvane_support::fail(agreement_failure(agreed.error()));
    // Pins the key for later polls, which compare against it before returning the cached digits.
    seen_pk_j_ = pk_j;
    view_.pk_j = pk_j;
    keys_.emplace(std::move(*agreed));
    return std::optional<Digits>(keys_->sas());
}

PairResult<void> Authorizing::release(const PairRelay& relay, const AccountKey& account_key, const AccountId& account,
                                      std::int64_t now) {
    QV_TRY_VOID(refuse_if_failed());
    if (expired(view_, now)) return quorvane_support::fail(PairError::of(PairError::Kind::Expired));
    if (!keys_) return quorvane_support::fail(PairError::session(kNoAgreement));
    if (view_.mode == PairMode::Sas) {
        // The confirmation is set from the other device through Joining::confirm, so it is read
        // afresh from the relay rather than from the stored view. NotConfirmed is not recorded as
        // a failure, so release can be tried again later.
        auto fetched = relay.session(view_.session_id);
        if (!fetched) return quorvane_support::fail(pairing_relay_failure(std::move(fetched).error()));
        if (!fetched->j_confirmed) return quorvane_support::fail(PairError::of(PairError::Kind::NotConfirmed));
    }
    const auto sealed = keys_->seal_response(account_key, account);
    if (auto answered = relay.respond(view_.session_id, sealed); !answered)
        return quorvane_support::fail(pairing_relay_failure(std::move(answered).error()));
    return {};
}

relay::RelayResult<relay::Cancelled> Authorizing::cancel(const PairRelay& relay) const { return relay.cancel(view_.session_id); }

// ---- publish_wrap ------------------------------------------------------

PairResult<crypto::keyset::WrapId> publish_wrap(const relay::SyncRelay& relay, const AccountKey& account_key,
                                                const DeviceId& device, const DeviceKey& device_key) {
    // Conflicts on attempts 1 and 2 followed by a success on 3 return the third id; three
    // conflicts end in KeysetRaced with attempts 3.
    constexpr std::uint32_t kAttempts = 3;
    for (std::uint32_t attempt = 1; attempt <= kAttempts; ++attempt) {
        auto fetched = relay.fetch_keyset();
        if (!fetched) return fail(pairing_relay_failure(std::move(fetched).error()));
        if (!*fetched) return fail(PairError::session("the relay holds no keyset for this account"));
        auto keyset = crypto::keyset::Keyset::decode((*fetched)->body);
        if (!keyset) return fail(PairError::from_crypto(std::move(keyset).error()));
        // The wrap is added to a freshly fetched keyset on every attempt, so an update that won
        // the race is kept instead of overwritten. The id returned belongs to the attempt that was
        // stored.
        const crypto::keyset::WrapId id = keyset->add_device_wrap(account_key, device, device_key);
        auto put = relay.put_keyset({keyset->generation, keyset->encode()}, (*fetched)->generation);
        if (put) return id;
        // Only a generation conflict leads to another round; any other relay error ends the loop
        // at once.
        if (put.error().kind != RelayError::Kind::GenerationConflict)
            return fail(pairing_relay_failure(std::move(put).error()));
    }
    return fail(PairError::keyset_raced(kAttempts));
}

}  // namespace quorvane_sync::pairing
