// The sealed forms of fixed inputs against the committed golden vectors,
// worked out apart from this code: other devices and stored blobs rely on
// every byte, so no change may move one.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "crypto_fixtures.hpp"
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
using quorvane_sync::testing::fixture_authorizer;
using quorvane_sync::testing::fixture_device;
using quorvane_sync::testing::fixture_entropy;
using quorvane_sync::testing::to_hex;

// Recomputes every sealed or derived form from fixed inputs and compares it with a text file of
// named values. The file is read into one map and the results are collected in a second under the
// same names, so the two can be checked against each other in both directions. Order matters in
// the middle of the test, because the keyset changes as wraps are added and its fields must be
// recorded at the right moment. At the end some of the values are opened again with the reading
// code.
std::map<std::string, std::string> golden_values() {
    std::ifstream in(std::string(QUORVANE_SYNC_TEST_DATA) + "/crypto_golden.txt");
    std::map<std::string, std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        // Lines that are empty or start with '#' are skipped.
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find(" = ");
        // Splits at the first " = " and skips its three characters, so a later one stays in the
        // value. A repeated name keeps its last value, and the count check in the test would then
        // come out short.
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return out;
}

std::vector<std::uint8_t> golden_bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(GoldenVectors, EveryConstructionSealsToTheCommittedBytes) {
    const auto golden = golden_values();
    // A file that cannot be opened yields an empty map, and the comparison loop would then pass
    // over nothing. The fixed count stops the test first, and has to be raised together with any
    // new vector.
    ASSERT_EQ(golden.size(), 29u) << "the golden file could not be read whole";
    std::map<std::string, std::string> ours;

    const auto account = fixture_account();
    keyset::Created made = keyset::Keyset::create(account, fixture_entropy());
    // A reference into made, not a copy. The steps below change only made.keyset, so the key stays
    // the same throughout.
    const AccountKey& key = made.account_key;
    ours["account_key"] = to_hex(key.bytes());

    const auto record = *RecordId::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const Op op{0x00018F0012340007, fixture_device(), record, DocType::note(), true, {}};
    ours["op_encoding"] = to_hex(op.encode());
    const auto sealed_op = envelope::seal_op(key, op);
    ours["op_idem"] = to_hex(sealed_op.idem);
    ours["op_body"] = to_hex(sealed_op.body);

    const auto snapshot = golden_bytes("an encoded snapshot, opaque to the salt");
    const auto salt = envelope::snapshot_chunked_salt(7, 1'048'560, snapshot);
    ours["snapshot_salt"] = to_hex(salt);
    ours["chunk_sealed"] = to_hex(
        envelope::seal_snapshot_chunk(key, salt, 3, golden_bytes("the plain bytes of chunk three")));
    ours["manifest_sealed"] = to_hex(envelope::seal_snapshot_manifest(
                                         key, 7, 1'048'560, snapshot,
                                         golden_bytes("an encoded manifest"))
                                         .sealed);

    ours["recovery_code"] = to_hex(made.code.bytes());
    ours["recovery_text"] = made.code.format();
    ours["recovery_wrap"] = to_hex(made.keyset.recovery_wrap);
    const DeviceKey device_key = DeviceKey::enroll(fixture_device(), counting32(0x40));
    ours["device_key"] = to_hex(device_key.bytes());
    // Must come before the wrap and the whole keyset are recorded, since device_wraps is empty
    // until then and at(0) would throw. Adding the wrap also raises the generation, which is part
    // of the encoding.
    made.keyset.add_device_wrap(key, fixture_device(), device_key);
    ours["wrap_id"] = to_hex(made.keyset.device_wraps.at(0).id.bytes);
    ours["device_wrap"] = to_hex(made.keyset.device_wraps.at(0).sealed);
    ours["keyset"] = to_hex(made.keyset.encode());
    // The new code is made on a copy. made.keyset has to keep its first recovery wrap, because the
    // end of the test opens that wrap with the golden recovery text.
    keyset::Keyset regenerated = made.keyset;
    const auto code2 = regenerated.regenerate_recovery(account, key, counting32(0x60));
    ours["regenerated_code"] = to_hex(code2.bytes());
    ours["regenerated_wrap"] = to_hex(regenerated.recovery_wrap);

    event::AccountEvent e;
    e.kind = event::EventKind::RecoveryReplaced;
    for (std::uint8_t i = 0; i < 16; ++i) e.key[i] = static_cast<std::uint8_t>(0xD0 + i);
    e.label = "Work laptop";
    e.at = 1'734'400'000'123;
    // The optional must hold an array before the loop writes through it.
    e.session.emplace();
    for (std::uint8_t i = 0; i < 16; ++i) (*e.session)[i] = static_cast<std::uint8_t>(0xE0 + i);
    ours["event_sealed"] = to_hex(*event::seal_account_event(key, e));
    ours["label_sealed"] = to_hex(*label::seal_device_label(key, fixture_device(), "Work laptop"));

    const auto joining = pair::Ephemeral::derive(fixture_device(), counting32(0x80));
    const auto authorizing = pair::Ephemeral::derive(fixture_authorizer(), counting32(0xA0));
    ours["joining_public"] = to_hex(joining.public_key());
    ours["authorizing_public"] = to_hex(authorizing.public_key());
    // Derived from the same device and entropy as the joining key pair, so the joining side can
    // produce both from one input.
    const auto qr = pair::PairSecret::derive(fixture_device(), counting32(0x80));
    ours["qr_secret"] = to_hex(qr.bytes());
    const auto commitment = pair::Commitment::of(joining.public_key());
    ours["commitment"] = to_hex(commitment.bytes);
    pair::SessionId session;
    for (std::uint8_t i = 0; i < 16; ++i) session.bytes[i] = i;
    // The joining public key comes first and the authorizing one second, whichever side calls.
    // After them come the caller's own secret and the other side's public key. This call takes the
    // joining side and passes the QR secret without a commitment.
    auto qr_keys = pair::agree(pair::Mode::Qr, session, joining.public_key(),
                               authorizing.public_key(), joining.secret(),
                               authorizing.public_key(), &qr, nullptr);
    // Here the authorizing side calls, so the last two keys change places while the first two do
    // not. This mode passes the commitment and no QR secret.
    auto sas_keys = pair::agree(pair::Mode::Sas, session, joining.public_key(),
                                authorizing.public_key(), authorizing.secret(),
                                joining.public_key(), nullptr, &commitment);
    ASSERT_TRUE(qr_keys && sas_keys);
    ours["qr_transcript"] = to_hex(qr_keys->transcript());
    ours["qr_session_key"] = to_hex(qr_keys->key().bytes());
    // Written as a plain number, so leading zeros do not appear in the golden value.
    ours["qr_digits"] = std::to_string(qr_keys->sas());
    ours["sas_transcript"] = to_hex(sas_keys->transcript());
    ours["sas_session_key"] = to_hex(sas_keys->key().bytes());
    ours["sas_digits"] = std::to_string(sas_keys->sas());
    ours["qr_response"] = to_hex(qr_keys->seal_response(key, account));

    for (const auto& [name, value] : golden) {
        // Checked before ours[name] is read, because operator[] would insert an empty entry for an
        // unknown name and upset the size comparison after the loop.
        ASSERT_TRUE(ours.count(name)) << name << " is not computed here";
        EXPECT_EQ(ours[name], value) << name;
    }
    // The loop walks only the golden names. Equal sizes then prove that nothing computed here is
    // absent from the file.
    EXPECT_EQ(ours.size(), golden.size());

    // And each opens back with the code that reads it.
    EXPECT_EQ(*envelope::open_op(key, sealed_op), op);
    auto reopened = keyset::Keyset::decode(made.keyset.encode());
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->open_with_device(fixture_device(), device_key).value() == key);
    // Parses the text from the file, not the one formatted above, so reading the printed form of
    // the code is tested as well.
    auto typed = recovery::RecoveryCode::parse(golden.at("recovery_text"));
    ASSERT_TRUE(typed);
    EXPECT_TRUE(reopened->open_with_recovery(account, *typed).value() == key);
}

}  // namespace
