// Both pairing machines against the in-memory relay (the library never
// speaks a transport; the relay's misbehaviour is played through the fake's
// session editor), from session checks to the handed-over key.
#include "quorvane_sync/pairing/handover.hpp"

#include <gtest/gtest.h>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "quorvane_sync/crypto/label.hpp"
#include "relay_hooks.hpp"
#include "relay_test_names.hpp"

namespace quorvane_sync::testing {
namespace {

using pairing::Authorizing;
using pairing::Joining;
using pairing::PairError;
using pairing::PairMode;
using EKind = PairError::Kind;
using Bytes = std::vector<std::uint8_t>;

// The two sides get different seeds so that they never start from the same entropy. The replay
// test takes a third value, 0x71, for its second authorizing device for the same reason.
const std::array<std::uint8_t, 32> kJoinEntropy = counting32(0x11);
const std::array<std::uint8_t, 32> kAuthEntropy = counting32(0x61);

// Turns a result that should have failed into its error, so a test can compare kind or message in
// one expression. On an unexpected success it records a non-fatal failure and returns a Code
// error, since a successful result has no error() to read. The calling test then carries on and
// its own comparison fails as well.
template <class T>
PairError failed(const pairing::PairResult<T>& result) {
    EXPECT_FALSE(result) << "expected a failure";
    return result ? PairError::of(EKind::Code) : result.error();
}

// Holds one relay, one account and a clock that the tests read through now(). The helpers drive
// the two machines to a known point, and the tests then take the remaining steps by hand.
class PairingOnRelay : public ::testing::Test {
protected:
    // The order of these members matters: the relay is built from the clock's source and the
    // account from the relay, and C++ initialises members in declaration order.
    ManualClock clock;
    FakeRelay relay{clock.source()};
    FakeAccountRelay account = relay.account(fixture_account().text());
    AccountKey account_key = fixture_key(0x01);

    // Runs after each test of the fixture, whatever its subject, so tests that provoke refusals or
    // races must also leave this count at zero.
    void TearDown() override { EXPECT_EQ(relay.second_bodies(), 0u); }
    std::int64_t now() const { return clock.now(); }
    // Throws instead of asserting because the ASSERT macros can only be used in functions
    // returning void. GoogleTest reports the exception as a failure of the running test.
    Joining start(PairMode mode, std::string_view label = "Anna's laptop") {
        auto joining = Joining::start(account, mode, fixture_account(), kJoinEntropy, label);
        if (!joining) throw std::runtime_error(joining.error().debug());
        return std::move(*joining);
    }
    // Answers whichever session the account reports as open, so start() must have run first. Leave
    // `scanned` empty for a short-code session and pass the joining side's secret for a QR one;
    // begin refuses the other pairings.
    Authorizing begin(const std::optional<std::array<std::uint8_t, 16>>& scanned = std::nullopt) {
        auto open = account.open_session();
        if (!open || !*open) throw std::runtime_error("no open session");
        auto authorizing = Authorizing::begin(account, fixture_account(), kAuthEntropy, **open, scanned, now());
        if (!authorizing) throw std::runtime_error(authorizing.error().debug());
        return std::move(*authorizing);
    }
    // Plays the camera: takes the secret out of the encoded QR payload. It starts after 4 bytes of
    // magic, 1 of version and 16 of session id, so at offset 21, and the remaining 37 - 21 = 16
    // bytes fill the array exactly. The payload is dereferenced unchecked, so the joining side
    // must have been started in Qr mode.
    static std::array<std::uint8_t, 16> scanned_secret(const Joining& joining) {
        const auto payload = joining.qr_payload()->encode();
        std::array<std::uint8_t, 16> secret{};
        std::copy(payload.begin() + 21, payload.end(), secret.begin());
        return secret;
    }
    // A short-code attempt up to both sides showing their digits.
    std::pair<Joining, Authorizing> agreed_sas() {
        // The joining side has to call peer_key first. That call finds the authorizing key
        // published by begin() and reveals the joining key, which until then the relay holds only
        // as a commitment. With the two calls swapped, the authorizing side would get an empty
        // value and this helper would throw.
        Joining joining = start(PairMode::Sas);
        Authorizing authorizing = begin();
        auto j = joining.peer_key(account, now());
        auto a = authorizing.peer_key(account, now());
        if (!j || !*j || !a || !*a || **j != **a) throw std::runtime_error("no agreement");
        return {std::move(joining), std::move(authorizing)};
    }
    // The label is sealed under the fixture's account_key, whichever key a test releases. The
    // wrong-account test depends on that difference. A failed ASSERT here leaves only this helper,
    // not the calling test.
    void register_labelled_device() {
        auto sealed = crypto::label::seal_device_label(account_key, fixture_authorizer(), "Desk");
        ASSERT_TRUE(sealed);
        ASSERT_TRUE(account.register_device(*sealed));
    }
};

TEST_F(PairingOnRelay, a_qr_session_hands_the_account_key_over_proved) {
    Joining joining = start(PairMode::Qr);
    // An empty success means "not yet": no authorizing key has been published, and the caller is
    // expected to ask again later. It must stay distinct from an error, which would end the
    // attempt.
    EXPECT_EQ(joining.peer_key(account, now()).value(), std::nullopt);
    Authorizing authorizing = begin(scanned_secret(joining));
    // In a QR session the joining key is in the session from the start, so the authorizing side
    // can agree first. The short-code mode does not allow this order.
    const auto shown = authorizing.peer_key(account, now());
    const auto seen = joining.peer_key(account, now());
    ASSERT_TRUE(shown && *shown && seen && *seen);
    EXPECT_EQ(**shown, **seen);
    // Before the release there is no response to open, so accept also answers with an empty
    // success. No confirm is needed on this path: the scanned secret takes the place of comparing
    // digits.
    EXPECT_EQ(joining.accept(account, nullptr, now()).value(), std::nullopt);

    ASSERT_TRUE(authorizing.release(account, account_key, fixture_account(), now()));
    // The device has to be registered before collect_proof runs, because its sealed label is what
    // the received key is tried against.
    register_labelled_device();
    const auto proof = pairing::collect_proof(account);
    ASSERT_TRUE(proof && *proof);
    const auto accepted = joining.accept(account, &**proof, now());
    ASSERT_TRUE(accepted && *accepted) << (accepted ? "" : accepted.error().debug());
    EXPECT_EQ((*accepted)->key, account_key);
    // The flag records that the key was tested against the proof, not merely that a response was
    // opened. The short-code test below passes no proof, gets the same key and sees false here.
    EXPECT_TRUE((*accepted)->proved);
}

TEST_F(PairingOnRelay, a_short_code_session_releases_only_after_the_joining_user_confirmed) {
    Joining joining = start(PairMode::Sas);
    // Confirming before the digits exist is refused, but it does not end the attempt: the same
    // object goes on to agree and confirm below.
    EXPECT_EQ(failed(joining.confirm(account, now())), PairError::session("no key agreement yet"));
    EXPECT_EQ(joining.peer_key(account, now()).value(), std::nullopt);
    Authorizing authorizing = begin();
    EXPECT_EQ(authorizing.peer_key(account, now()).value(), std::nullopt);  // not revealed yet
    // This call has a side effect the next one needs: it reveals the joining key. The authorizing
    // side, which came back empty just above, can now check that key against the commitment and
    // compute its digits.
    const auto seen = joining.peer_key(account, now());
    const auto shown = authorizing.peer_key(account, now());
    ASSERT_TRUE(seen && *seen && shown && *shown);
    EXPECT_EQ(**seen, **shown);
    EXPECT_EQ(crypto::pair::Sas::format(**seen).size(), 9u);

    // Both sides hold the gate on their own: accept refuses until the joining user confirmed, and
    // release refuses until the relay's session says so. Neither early call spoils the attempt, as
    // the same two calls succeed after confirm.
    EXPECT_EQ(failed(joining.accept(account, nullptr, now())).kind, EKind::NotConfirmed);
    EXPECT_EQ(failed(authorizing.release(account, account_key, fixture_account(), now())).kind, EKind::NotConfirmed);
    ASSERT_TRUE(joining.confirm(account, now()));
    ASSERT_TRUE(authorizing.release(account, account_key, fixture_account(), now()));
    const auto accepted = joining.accept(account, nullptr, now());
    ASSERT_TRUE(accepted && *accepted);
    EXPECT_EQ((*accepted)->key, account_key);
    EXPECT_FALSE((*accepted)->proved);
}

TEST_F(PairingOnRelay, session_checks_refuse_with_the_first_fault) {
    const std::string id = "5A1E5510-0FA4-4E11-8F00-000000000001";
    const Bytes key32(32, 7), key31(31, 7);
    // The optional fields tell an absent key from one of the wrong length, which are different
    // faults with different messages.
    struct Case {
        const char* what;
        std::string id;
        std::uint64_t mode;
        std::string label;
        std::optional<Bytes> pk_j, commitment, pk_a;
        std::string_view refusal;  // empty: passes
    };
    // Modes 0 and 2 are the QR and short-code sessions, and 1 is refused. The rows sit on the
    // edges of the rules: a 32-byte label passes and a 33-byte one does not, and the misplaced
    // dash keeps the id at 36 characters, so it is the position that is refused and not the
    // length.
    const Case cases[] = {
        {"qr", id, 0, "Laptop", key32, std::nullopt, std::nullopt, ""},
        {"lower-case id", "5a1e5510-0fa4-4e11-8f00-00000000000a", 2, "", std::nullopt, key32, key32, ""},
        {"a dash at 9", "5A1E5510--FA4-4E11-8F00-000000000001", 0, "", key32, std::nullopt, std::nullopt,
         "the session id is not a UUID"},
        {"35 characters", id.substr(1), 0, "", key32, std::nullopt, std::nullopt, "the session id is not a UUID"},
        {"not hex", "5A1E5510-0FA4-4E11-8F00-00000000000G", 0, "", key32, std::nullopt, std::nullopt,
         "the session id is not a UUID"},
        {"mode 1", id, 1, "", key32, std::nullopt, std::nullopt, "unknown pairing mode"},
        {"a 32-byte label", id, 0, std::string(32, 'x'), key32, std::nullopt, std::nullopt, ""},
        {"a 33-byte label", id, 0, std::string(33, 'x'), key32, std::nullopt, std::nullopt,
         "the session label is over the cap"},
        {"qr with a commitment", id, 0, "", key32, key32, std::nullopt, "a qr session carries no commitment"},
        {"qr without the joining key", id, 0, "", std::nullopt, std::nullopt, std::nullopt,
         "a qr session needs the joining key"},
        {"sas without commitment", id, 2, "", std::nullopt, std::nullopt, std::nullopt,
         "a sas session needs the commitment"},
        {"sas with a short commitment", id, 2, "", std::nullopt, key31, std::nullopt, "a commitment is not 32 bytes"},
        {"a short joining key", id, 2, "", key31, key32, std::nullopt, "a public key is not 32 bytes"},
        {"a short authorizing key", id, 0, "", key32, std::nullopt, key31, "a public key is not 32 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last three arguments are the same for all rows. The passing rows show that they go
        // through unjudged: a two-byte body is accepted, and an expiry of 99 is handed back
        // without being compared with a clock.
        const auto view = pairing::validate_session(c.id, c.mode, c.label, c.pk_j, c.commitment, c.pk_a, true,
                                                    Bytes{1, 2}, 99);
        if (c.refusal.empty()) {
            ASSERT_TRUE(view) << view.error().debug();
            // The parsed id is printed in lower case whatever case came in, so 5A1E5510-... comes
            // back as 5a1e5510-.... The cast to unsigned char is needed because tolower is
            // undefined for negative values.
            std::string lower = c.id;
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(pairing::session_id_text(view->session_id), lower);
            EXPECT_EQ(view->expires_at, 99);
            EXPECT_TRUE(view->j_confirmed);
        } else {
            ASSERT_FALSE(view);
            EXPECT_EQ(view.error(), PairError::session(c.refusal));
            EXPECT_EQ(view.error().message(), "pairing session: " + std::string(c.refusal));
        }
    }
}

// begin must check the view against its mode itself, since a SessionView can be built or changed
// without passing through validate_session.
TEST_F(PairingOnRelay, begin_refuses_a_view_that_does_not_fit_its_mode) {
    Joining qr = start(PairMode::Qr);
    Joining sas = start(PairMode::Sas);
    const std::array<std::uint8_t, 16> secret = scanned_secret(qr);
    // These are copies, so clearing a field leaves the joining machines and the relay's stored
    // sessions intact for the other rows.
    pairing::SessionView qr_without_key = qr.session();
    qr_without_key.pk_j.reset();
    pairing::SessionView sas_without_commitment = sas.session();
    sas_without_commitment.commitment.reset();
    struct Case {
        const char* what;
        pairing::SessionView view;
        std::optional<std::array<std::uint8_t, 16>> scanned;
        std::string message;
    };
    // The faults surface at two levels: a scanned code given to a short-code session is reported
    // as a crypto error, while the other three are session errors. The full message is compared so
    // that the two are not confused.
    const Case cases[] = {
        {"short code with a scanned code", sas.session(), secret,
         "crypto: pairing response: a sas session carries no scanned code"},
        {"short code without commitment", sas_without_commitment, std::nullopt,
         "pairing session: a sas session needs the commitment"},
        {"qr without a scanned code", qr.session(), std::nullopt, "pairing session: a qr session needs the scanned code"},
        {"qr without the joining key", qr_without_key, secret, "pairing session: a qr session needs the joining key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto begun = Authorizing::begin(account, fixture_account(), kAuthEntropy, c.view, c.scanned, now());
        EXPECT_EQ(failed(begun).message(), c.message);
    }
    // None of them published a key.
    EXPECT_FALSE(relay.pair_session(fixture_account().text(), qr.session().session_id)->pk_a);
    EXPECT_FALSE(relay.pair_session(fixture_account().text(), sas.session().session_id)->pk_a);
}

// The pairing relay with the created session altered on its way back.
class AlteringPairRelay : public relay::PairRelay {
public:
    // Keeps the inner relay by reference, so that relay must outlive this object, while the
    // altering function is held by value.
    AlteringPairRelay(const relay::PairRelay& inner, std::function<void(pairing::SessionView&)> alter)
        : inner_(inner), alter_(std::move(alter)) {}
    relay::RelayResult<pairing::SessionView> create_session(const pairing::CreateSession& request) const override {
        auto created = inner_.create_session(request);
        // Only the returned view is changed; the inner relay keeps the session as it was sent. The
        // difference can therefore be noticed only by a joining side that compares the answer with
        // its own request. A failed creation is passed on untouched, as there is no view to alter.
        if (created) alter_(*created);
        return created;
    }
    // From here on the calls are forwarded unchanged, so a refusal seen through this relay comes
    // from the altered creation alone.
    relay::RelayResult<std::optional<pairing::SessionView>> open_session() const override { return inner_.open_session(); }
    relay::RelayResult<pairing::SessionView> session(const pairing::PairSessionId& id) const override {
        return inner_.session(id);
    }
    relay::RelayResult<void> publish_key(const pairing::PairSessionId& id, const pairing::PairKey& k) const override {
        return inner_.publish_key(id, k);
    }
    relay::RelayResult<void> reveal(const pairing::PairSessionId& id, const pairing::PairKey& k) const override {
        return inner_.reveal(id, k);
    }
    relay::RelayResult<void> confirm(const pairing::PairSessionId& id) const override { return inner_.confirm(id); }
    relay::RelayResult<void> respond(const pairing::PairSessionId& id, std::span<const std::uint8_t> b) const override {
        return inner_.respond(id, b);
    }
    relay::RelayResult<relay::Cancelled> cancel(const pairing::PairSessionId& id) const override { return inner_.cancel(id); }

private:
    const relay::PairRelay& inner_;
    std::function<void(pairing::SessionView&)> alter_;
};

TEST_F(PairingOnRelay, a_session_the_relay_altered_is_refused_on_either_side) {
    struct Case {
        const char* what;
        PairMode mode;
        std::function<void(pairing::SessionView&)> alter;
    };
    // Mode, joining key and commitment must come back exactly as sent, and a short-code session
    // must not gain a joining key before the reveal. The label is not compared, so a changed one
    // still starts.
    const Case cases[] = {
        {"another mode", PairMode::Qr, [](pairing::SessionView& v) { v.mode = PairMode::Sas; }},
        {"another joining key", PairMode::Qr, [](pairing::SessionView& v) { v.pk_j->at(3) ^= 1; }},
        {"a joining key added", PairMode::Sas, [](pairing::SessionView& v) { v.pk_j = pairing::PairKey{}; }},
        {"another commitment", PairMode::Sas, [](pairing::SessionView& v) { v.commitment->at(0) ^= 1; }},
        {"the label changed is fine", PairMode::Sas, [](pairing::SessionView& v) { v.label = "x"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AlteringPairRelay altering(account, c.alter);
        const auto joining = Joining::start(altering, c.mode, fixture_account(), kJoinEntropy, "Laptop");
        // The expected outcome is read from the end of the row's name, so renaming the "is fine"
        // row would turn its expectation round.
        if (std::string_view(c.what).ends_with("is fine")) {
            EXPECT_TRUE(joining);
        } else {
            EXPECT_EQ(failed(joining), PairError::session("the relay altered the session it was given"));
        }
    }

    // Now the authorizing side: it begins on an honest view, and the stored mode changes only
    // afterwards. peer_key must therefore compare the session it fetches with the one it began on.
    Joining joining = start(PairMode::Sas);
    Authorizing authorizing = begin();
    ASSERT_TRUE(relay.edit_pair_session(fixture_account().text(), joining.session().session_id,
                                        [](pairing::SessionView& v) { v.mode = PairMode::Qr; }));
    // Counted from here because the refused starts above used the same account, so the total need
    // not be zero.
    const auto cancels = relay.pair_cancels(fixture_account().text());
    EXPECT_EQ(failed(authorizing.peer_key(account, now())), PairError::session("the relay altered the session it was given"));
    // The second call repeats the first error, and the count below rises by one over both calls:
    // the failure is remembered and the session is cancelled once.
    EXPECT_EQ(failed(authorizing.peer_key(account, now())), PairError::session("the relay altered the session it was given"));
    EXPECT_EQ(relay.pair_cancels(fixture_account().text()), cancels + 1);
}

TEST_F(PairingOnRelay, a_session_replayed_to_a_second_authorizing_device_is_refused) {
    Joining joining = start(PairMode::Sas);
    // Fetched before the first device answers, so this view still shows no authorizing key.
    // Nothing in it tells the second device that it is late; the refusal has to come from the
    // relay when the key is published.
    const pairing::SessionView first_seen = (*account.open_session()).value();
    Authorizing authorizing = begin();
    const auto again = Authorizing::begin(account, fixture_account(), counting32(0x71), first_seen, std::nullopt, now());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, EKind::Relay);
    EXPECT_EQ(again.error().relay.kind, relay::RelayError::Kind::PairSessionAnswered);
    // The first device's attempt goes on.
    EXPECT_TRUE(joining.peer_key(account, now()).value());
    EXPECT_TRUE(authorizing.peer_key(account, now()).value());
}

TEST_F(PairingOnRelay, a_small_order_authorizing_key_is_a_non_contributory_exchange) {
    Joining joining = start(PairMode::Sas);
    // The key is put in through the editor, so the joining side meets it as it would an ordinary
    // answer. It has to refuse the exchange before revealing its own key.
    ASSERT_TRUE(relay.edit_pair_session(fixture_account().text(), joining.session().session_id,
                                        [](pairing::SessionView& v) { v.pk_a = pairing::PairKey{}; }));
    EXPECT_EQ(failed(joining.peer_key(account, now())).kind, EKind::NonContributory);
    // Nothing was revealed and nothing agreed.
    EXPECT_FALSE(relay.pair_session(fixture_account().text(), joining.session().session_id)->pk_j);
    // The confirm reports a missing agreement, not the earlier failure. This differs from a
    // DigitsDiffer failure, which later calls keep returning.
    EXPECT_EQ(failed(joining.confirm(account, now())), PairError::session("no key agreement yet"));
}

TEST_F(PairingOnRelay, the_label_goes_to_the_relay_cut_at_a_character_boundary) {
    // 31 ASCII bytes, then a three-byte character straddling the cap, then more.
    const std::string label = std::string(31, 'a') + "\u20ac" + "bcdefg";
    // Guards the sum the test rests on: 31 + 3 + 6 = 40 bytes. It would fail if the compiler
    // encoded the literal in something other than three bytes of UTF-8.
    ASSERT_EQ(label.size(), 40u);
    Joining joining = start(PairMode::Qr, label);
    const auto held = relay.pair_session(fixture_account().text(), joining.session().session_id);
    ASSERT_TRUE(held);
    // The cap is 32 bytes. The three-byte character would take bytes 31 to 33, so it is dropped
    // whole and 31 bytes remain; a plain cut at 32 would leave its first byte behind as invalid
    // UTF-8.
    EXPECT_EQ(held->label, std::string(31, 'a'));
    // The other side of the edge: 29 + 3 = 32 fits the cap exactly, so the character stays and
    // only the "b" after it goes.
    EXPECT_EQ(pairing::label_within_cap(std::string(29, 'a') + "\u20ac" + "b"), std::string(29, 'a') + "\u20ac");
}

TEST_F(PairingOnRelay, the_qr_payload_is_the_magic_the_version_the_id_and_the_secret) {
    Joining joining = start(PairMode::Qr);
    const auto payload = joining.qr_payload();
    ASSERT_TRUE(payload);
    const auto bytes = payload->encode();
    ASSERT_EQ(bytes.size(), 37u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QVP1");
    EXPECT_EQ(bytes[4], 0x01);
    // The id travels as its 16 raw bytes, not as the 36-character text.
    EXPECT_TRUE(std::equal(bytes.begin() + 5, bytes.begin() + 21, joining.session().session_id.begin()));
    // A short-code session has nothing to scan, so the payload is empty, and code that reads it
    // has to check first.
    EXPECT_FALSE(start(PairMode::Sas).qr_payload());
}

TEST_F(PairingOnRelay, a_second_authorizing_key_poisons_the_joining_side_and_cancels_once) {
    auto [joining, authorizing] = agreed_sas();
    const auto id = joining.session().session_id;
    // The digits were computed from the first authorizing key. peer_key reads the session again
    // after the agreement, so a later key that differs by one bit is noticed.
    ASSERT_TRUE(relay.edit_pair_session(fixture_account().text(), id, [](pairing::SessionView& v) { v.pk_a->at(0) ^= 1; }));
    const auto cancels = relay.pair_cancels(fixture_account().text());
    EXPECT_EQ(failed(joining.peer_key(account, now())).kind, EKind::DigitsDiffer);
    EXPECT_EQ(failed(joining.peer_key(account, now())).kind, EKind::DigitsDiffer);
    // confirm and accept must return the stored failure too. Otherwise a user could still confirm
    // digits that belong to a key since replaced.
    EXPECT_EQ(failed(joining.confirm(account, now())).kind, EKind::DigitsDiffer);
    EXPECT_EQ(failed(joining.accept(account, nullptr, now())).kind, EKind::DigitsDiffer);
    // Four failing calls, one cancel: only the call that finds the fault tells the relay.
    EXPECT_EQ(relay.pair_cancels(fixture_account().text()), cancels + 1);
}

TEST_F(PairingOnRelay, the_authorizing_side_ends_the_attempt_on_a_key_that_breaks_the_commitment) {
    Joining joining = start(PairMode::Sas);
    Authorizing authorizing = begin();
    const auto id = joining.session().session_id;
    // The joining side has not revealed anything yet, so this planted key is the first one the
    // authorizing side sees. It does not match the commitment made at the start, which is what
    // exposes it.
    ASSERT_TRUE(relay.edit_pair_session(fixture_account().text(), id,
                                        [](pairing::SessionView& v) { v.pk_j = pairing::PairKey{9}; }));
    EXPECT_EQ(failed(authorizing.peer_key(account, now())).kind, EKind::DigitsDiffer);
    EXPECT_EQ(relay.pair_cancels(fixture_account().text()), 1u);
    // Nobody confirmed this session, yet the answer is DigitsDiffer and not NotConfirmed: release
    // looks at the stored failure before the confirmation, so an ended attempt keeps its real
    // reason.
    EXPECT_EQ(failed(authorizing.release(account, account_key, fixture_account(), now())).kind, EKind::DigitsDiffer);
    // Takes no relay, so it can answer only from what the machine remembers.
    EXPECT_EQ(failed(authorizing.refuse_if_failed()).kind, EKind::DigitsDiffer);
    EXPECT_EQ(relay.pair_cancels(fixture_account().text()), 1u);
}

TEST_F(PairingOnRelay, at_the_expiry_every_timed_step_is_expired) {
    auto [joining, authorizing] = agreed_sas();
    // Time is moved through the argument and not the clock, so the machines can be asked about two
    // instants without changing the fixture. The expiry itself is already too late; the last valid
    // instant is one unit before it.
    const std::int64_t at = joining.session().expires_at;
    EXPECT_EQ(failed(joining.peer_key(account, at)).kind, EKind::Expired);
    EXPECT_EQ(failed(joining.confirm(account, at)).kind, EKind::Expired);
    // The joining user has not confirmed, so accept could also answer NotConfirmed. Expired shows
    // that the time is checked first, and the same goes for release below.
    EXPECT_EQ(failed(joining.accept(account, nullptr, at)).kind, EKind::Expired);
    EXPECT_EQ(failed(authorizing.peer_key(account, at)).kind, EKind::Expired);
    EXPECT_EQ(failed(authorizing.release(account, account_key, fixture_account(), at)).kind, EKind::Expired);
    // This session has already been answered, so a begin that reached the relay would get
    // PairSessionAnswered. Expired shows that the time is judged before a key is published.
    EXPECT_EQ(failed(Authorizing::begin(account, fixture_account(), kAuthEntropy, joining.session(), std::nullopt, at))
                  .kind,
              EKind::Expired);
    // Works on the same object that has just returned Expired three times: expiry is judged afresh
    // on each call and is not stored as a failure.
    EXPECT_TRUE(joining.peer_key(account, at - 1));
}

TEST_F(PairingOnRelay, a_response_that_is_altered_or_names_another_account_is_refused) {
    const AccountId other = *AccountId::parse("7F1C2B3A-0000-4000-8000-0000000000B2");
    struct Case {
        const char* what;
        std::function<void(Bytes&)> alter;
        const AccountId* sealed_for;
        std::string message;
    };
    // The rows reach different layers. A shortened response fails the length check before any
    // decryption, a flipped bit keeps the length and fails authentication, and a response sealed
    // for another account opens but names the wrong one.
    const Case cases[] = {
        {"another account", [](Bytes&) {}, &other, "crypto: pairing response: the response names another account"},
        {"a flipped bit", [](Bytes& b) { b[10] ^= 0x20; }, nullptr, "crypto: sealed blob did not authenticate"},
        {"truncated", [](Bytes& b) { b.pop_back(); }, nullptr,
         "crypto: pairing response: the response is not the fixed length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row runs a whole attempt of its own and cancels it at the end, so the next start
        // does not meet an unfinished session.
        auto [joining, authorizing] = agreed_sas();
        ASSERT_TRUE(joining.confirm(account, now()));
        ASSERT_TRUE(authorizing.release(account, account_key, c.sealed_for ? *c.sealed_for : fixture_account(), now()));
        // The edit has to follow the release, since only then does the session hold a sealed
        // response to dereference.
        ASSERT_TRUE(relay.edit_pair_session(fixture_account().text(), joining.session().session_id,
                                            [&](pairing::SessionView& v) { c.alter(*v.sealed); }));
        const auto accepted = joining.accept(account, nullptr, now());
        ASSERT_FALSE(accepted);
        EXPECT_EQ(accepted.error().kind, EKind::Crypto);
        EXPECT_EQ(accepted.error().message(), c.message);
        (void)joining.cancel(account);
    }
}

TEST_F(PairingOnRelay, a_key_that_does_not_open_the_accounts_proof_is_the_wrong_account) {
    auto [joining, authorizing] = agreed_sas();
    ASSERT_TRUE(joining.confirm(account, now()));
    // Key 0x02 is released while the device label is sealed under the fixture's key 0x01. The
    // response itself is sound, so only the proof can show that the key belongs elsewhere.
    ASSERT_TRUE(authorizing.release(account, fixture_key(0x02), fixture_account(), now()));
    register_labelled_device();
    const auto proof = pairing::collect_proof(account);
    ASSERT_TRUE(proof && *proof);
    EXPECT_EQ(failed(joining.accept(account, &**proof, now())).kind, EKind::WrongAccount);
    EXPECT_EQ(PairError::of(EKind::WrongAccount).message(), "the key received is not this account's");
}

TEST_F(PairingOnRelay, publish_wrap_adds_this_devices_wrap_or_gives_up_after_three_races) {
    const DeviceKey device_key = DeviceKey::of(counting32(0x40));
    // With no keyset stored the call reports a session error and creates none: publishing a wrap
    // only adds to a keyset that exists.
    EXPECT_EQ(failed(pairing::publish_wrap(account, account_key, fixture_device(), device_key)),
              PairError::session("the relay holds no keyset for this account"));
    auto created = crypto::keyset::Keyset::create(fixture_account(), fixture_entropy());
    // The first put expects generation 0, meaning that nothing is stored yet.
    ASSERT_TRUE(account.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));

    HookedRelay racing(account);
    // Runs in place of each put made through `racing`. A rival wrap is stored first, so the
    // original put, which still expects the generation it fetched, is refused. The rival writes
    // straight to `account`; going through `racing` would call this hook again without end.
    racing.on_put = [&](const relay::SealedKeyset& keyset, std::uint64_t expect) {
        // Another device adds its wrap first.
        const auto held = *account.fetch_keyset();
        auto rival = *crypto::keyset::Keyset::decode(held->body);
        rival.add_device_wrap(created.account_key, fixture_authorizer(), DeviceKey::of(counting32(0x50)));
        EXPECT_TRUE(account.put_keyset({rival.generation, rival.encode()}, held->generation));
        return account.put_keyset(keyset, expect);
    };
    const auto raced = pairing::publish_wrap(racing, created.account_key, fixture_device(), device_key);
    // The rival wins each round, so the call fetches and tries again until its third attempt is
    // lost, then returns the number of attempts instead of looping on.
    EXPECT_EQ(failed(raced), PairError::keyset_raced(3));
    EXPECT_EQ(raced.error().message(), "the keyset changed under 3 attempts");
    EXPECT_EQ(racing.puts, 3);

    // Giving up left the stored keyset usable: the same call without the hook succeeds on top of
    // the rival's wraps.
    const auto wrap = pairing::publish_wrap(account, created.account_key, fixture_device(), device_key);
    ASSERT_TRUE(wrap) << wrap.error().debug();
    EXPECT_EQ(*wrap, crypto::keyset::WrapId::for_device(fixture_device()));
    const auto stored = crypto::keyset::Keyset::decode((*account.fetch_keyset())->body);
    ASSERT_TRUE(stored);
    // Reading the stored body back and opening it with the device key proves that the wrap reached
    // the relay and holds the account key, beyond the returned id being right.
    EXPECT_EQ(stored->open_with_device(fixture_device(), device_key).value(), created.account_key);
}

}  // namespace
}  // namespace quorvane_sync::testing
