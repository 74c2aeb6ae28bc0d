// Seeded mutations of every sealed format and of typed recovery codes: each
// opener answers a value or its own error and never crashes, and a mutated
// sealed record never opens to anything but its original.
#include <gtest/gtest.h>

#include "crypto_fixtures.hpp"
#include "mutation_inputs.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto/event.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/crypto/label.hpp"
#include "quorvane_sync/crypto/pair.hpp"

namespace {

using namespace quorvane_sync;
using namespace quorvane_sync::crypto;
using quorvane_sync::testing::counting32;
using quorvane_sync::testing::fixture_account;
using quorvane_sync::testing::fixture_device;
using quorvane_sync::testing::fixture_entropy;
using quorvane_sync::testing::fuzz_input_count;
using quorvane_sync::testing::mutate;

// Runs `open` over mutations of `seed` (an eighth of QUORVANE_FUZZ_INPUTS,
// at least 100): it must never crash, and may only succeed on an input equal
// to the seed when `only_seed_opens`.
template <class Open>
void mut_run(const char* what, const std::vector<std::uint8_t>& seed, std::uint64_t rng_seed,
             bool only_seed_opens, Open&& open) {
    // The output sequence of mt19937_64 is fixed by the standard, so with a constant seed a rerun
    // gives mutate the same draws, and the input index in a failure message can be traced back.
    std::mt19937_64 rng(rng_seed);
    // The floor keeps a small setting meaningful: a fuzz_input_count of 400 gives 50, which is
    // raised to 100, while 8000 gives 1000.
    const std::size_t count = std::max<std::size_t>(fuzz_input_count() / 8, 100);
    std::size_t opened = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto input = mutate(seed, rng);
        // A successful open is not a failure by itself, because the input may still equal the
        // seed. For sealed formats the comparison below decides; for plain parsers the success is
        // only counted.
        if (open(input)) {
            ++opened;
            if (only_seed_opens) {
                // ASSERT_EQ returns from this void function only, so the first forged input ends
                // this format's run and the calling test goes on with the next format.
                ASSERT_EQ(input, seed) << what << " input " << i;
            }
        }
    }
    // At least one input must be refused. Without this, an opener that accepts everything would
    // pass whenever only_seed_opens is false; with 100 inputs, 99 opens pass and 100 fail.
    EXPECT_LT(opened, count) << what;
}

TEST(CryptoMutation, EveryOpenerRefusesMutatedInputsWithoutCrashing) {
    const auto account = fixture_account();
    keyset::Created made = keyset::Keyset::create(account, fixture_entropy());
    const AccountKey& key = made.account_key;
    const auto record = *RecordId::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const Op op{42 << 16, fixture_device(), record, DocType::note(), false,
                {{1, std::nullopt, RegisterValue::text("a body")}}};
    const auto sealed_op = envelope::seal_op(key, op);

    // Only the body varies; the id stays the one it was sealed with. The next run does the
    // reverse, so a failure shows which half of the SealedOp was accepted wrongly.
    mut_run("op body", sealed_op.body, 0x930001, true, [&](const std::vector<std::uint8_t>& in) {
        auto got = envelope::open_op(key, envelope::SealedOp{in, sealed_op.idem});
        if (!got) {
            EXPECT_FALSE(got.error().message().empty());
        }
        return bool(got);
    });
    std::vector<std::uint8_t> idem(sealed_op.idem.begin(), sealed_op.idem.end());
    mut_run("op id", idem, 0x930002, true, [&](const std::vector<std::uint8_t>& in) {
        // The copy below writes in.size() bytes into the fixed-size idem, so another length must
        // be turned away first. Such inputs count as refused without reaching open_op.
        if (in.size() != 16) return false;
        // A fresh copy per input keeps the genuine body and stops one mutated id from carrying
        // over into the next.
        envelope::SealedOp moved = sealed_op;
        std::copy(in.begin(), in.end(), moved.idem.begin());
        return bool(envelope::open_op(key, moved));
    });

    const std::vector<std::uint8_t> snapshot(300, 0x21);
    const auto salt = envelope::snapshot_chunked_salt(3, 4080, snapshot);
    const auto chunk = envelope::seal_snapshot_chunk(key, salt, 1, std::vector<std::uint8_t>(64, 9));
    // Key, salt and chunk index 1 are the ones used for sealing, so a refusal can only come from
    // the changed bytes and not from a wrong context.
    mut_run("chunk", chunk, 0x930003, true, [&](const std::vector<std::uint8_t>& in) {
        return bool(envelope::open_snapshot_chunk(key, salt, 1, in));
    });
    const auto manifest =
        envelope::seal_snapshot_manifest(key, 3, 4080, snapshot, std::vector<std::uint8_t>(50, 7));
    mut_run("manifest", manifest.sealed, 0x930004, true, [&](const std::vector<std::uint8_t>& in) {
        return bool(envelope::open_snapshot_manifest(key, in));
    });

    // The wraps must be added before encode, so that the encoded seed holds three device entries,
    // with ids ending in 1, 2 and 3, for the mutations to hit.
    for (char d : {'1', '2', '3'}) {
        const auto device = *DeviceId::parse(std::string("0ABC0000-1111-2222-3333-44445555666") + d);
        made.keyset.add_device_wrap(key, device, DeviceKey::enroll(device, counting32(0x40)));
    }
    const auto encoded = made.keyset.encode();
    // decode takes no key, so a changed byte can still give a well-formed keyset, and
    // only_seed_opens is false. The rule checked instead is that decoding loses nothing: encoding
    // the result must give back the input exactly.
    mut_run("keyset", encoded, 0x930005, false, [&](const std::vector<std::uint8_t>& in) {
        auto got = keyset::Keyset::decode(in);
        if (!got) {
            EXPECT_EQ(got.error().kind, CryptoError::Kind::Keyset);
            return false;
        }
        // Whatever decodes encodes back to the same bytes.
        EXPECT_EQ(got->encode(), in);
        return true;
    });

    const std::string code_text = made.code.format();
    // Several spellings parse to one code, for instance lower case or a text without dashes, so a
    // mutated text may rightly parse and only_seed_opens is false.
    mut_run("recovery code", std::vector<std::uint8_t>(code_text.begin(), code_text.end()), 0x930006,
            false, [&](const std::vector<std::uint8_t>& in) {
                auto got = recovery::RecoveryCode::parse(std::string(in.begin(), in.end()));
                if (!got) {
            EXPECT_FALSE(got.error().message().empty());
        }
                return bool(got);
            });

    // Both ephemerals use the same device id, so their second arguments, 0x80 and 0xA0, are what
    // sets the two key pairs apart. The scanned secret takes the joining side's inputs.
    const auto joining = pair::Ephemeral::derive(fixture_device(), counting32(0x80));
    const auto authorizing = pair::Ephemeral::derive(fixture_device(), counting32(0xA0));
    const auto qr = pair::PairSecret::derive(fixture_device(), counting32(0x80));
    pair::SessionId session;
    auto keys = pair::agree(pair::Mode::Qr, session, joining.public_key(), authorizing.public_key(),
                            joining.secret(), authorizing.public_key(), &qr, nullptr);
    ASSERT_TRUE(keys);
    const auto response = keys->seal_response(key, account);
    // The same keys object seals and opens, which leaves the response bytes as the only variable.
    // Agreement between two separate sides is tested in crypto_pair_test.cpp.
    mut_run("pairing response", response, 0x930007, true, [&](const std::vector<std::uint8_t>& in) {
        return bool(keys->open_response(in, account));
    });

    event::AccountEvent e;
    e.label = "Desk";
    e.at = 99;
    const auto sealed_event = *event::seal_account_event(key, e);
    mut_run("event", sealed_event, 0x930008, true, [&](const std::vector<std::uint8_t>& in) {
        return event::open_account_event(key, in).has_value();
    });
    const auto sealed_label = *label::seal_device_label(key, fixture_device(), "Desk");
    mut_run("label", sealed_label, 0x930009, true, [&](const std::vector<std::uint8_t>& in) {
        return bool(label::open_device_label(key, in));
    });
}

}  // namespace
