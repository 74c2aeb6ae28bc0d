// The key step against the service fake's relay: a stored account key the
// keyset does not give, the candidate that may replace it, and the room
// check, where a merge back does not count this device's own row.
#include "sync_client/moves/tests/move_fixture.hpp"

#include <quorvane_sync/crypto.hpp>

#include "auth/key_slots.hpp"
#include "sync/candidate.hpp"

namespace quorvane::sync_client::moves::testing {
namespace {

using quorvane_sync::AccountKey;
using quorvane_sync::DeviceId;
using quorvane_sync::DeviceKey;

// Both the device the keyset holds a wrap for and the identity installed in the notebook; the two
// must agree for the keyset to open here.
constexpr const char* kKeysetDevice = "0ABC0000-1111-4222-8333-444455556666";

// Counts up from the given byte: 0x40 gives 0x40 to 0x5F. The starts used here, 0x10, 0x40 and
// 0x70, lie more than 32 apart, so no two of the arrays share a byte. The cast wraps past 0xFF.
std::array<std::uint8_t, 32> filled(std::uint8_t first) {
    std::array<std::uint8_t, 32> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

// Runs the key step alone, with keychain, candidate file and relay model prepared by hand, and
// then looks at what it left in each.
class KeyStepTest : public MoveTest {
protected:
    const DeviceKey device_key = DeviceKey::of(filled(0x40));
    // Empty until account_with_keyset() runs; tests that read it must call that first.
    std::optional<AccountKey> account_key;

    // The account's keyset at the relay, wrapping its key for this device's
    // installed identity, and this device's notebook bound to the account.
    void account_with_keyset() {
        auto created = quorvane_sync::crypto::keyset::Keyset::create(account, *quorvane_sync::Entropy32::make(filled(0x10)));
        // Has to come before encode() below, or the copy at the relay would hold no wrap for this
        // device.
        created.keyset.add_device_wrap(created.account_key, *DeviceId::parse(kKeysetDevice), device_key);
        // The trailing 0 is the generation expected at the relay, which holds no keyset yet.
        ASSERT_TRUE(relay_model().account(auth::testing::kUser).put_keyset({created.keyset.generation, created.keyset.encode()}, 0));
        account_key.emplace(created.account_key);
        state::IdentityInstaller installer(kKeysetDevice);
        ASSERT_TRUE(notebook->with_engine_slot(
            [&](sync::EngineSlot& slot, state::Connection& w) { return notebook->install_on_slot(slot, w, installer); }));
        bind_to(notebook->session()->get());
        // Together with the installed id this opens the wrap. No account key is stored here, so
        // each test chooses what the keychain holds.
        ASSERT_TRUE(auth::store_device_key(state->keychain(), account, device_key));
    }
    // The code slot is local and dropped on return, so tests tell whether something was minted
    // from the relay model and the candidate, not from the code.
    MoveResult<Keys> step(Door& d) {
        const relay::HttpStepRelay steps(service.base());
        const auto sources = session_sources(*state, service.base(), d.ticket.epoch, steps);
        auto first = client();
        CodeSlot code;
        return d.key_step(first, sources, std::nullopt, code);
    }
    // A failed read is reported at once and also comes back as empty, so it doesn't pass for a
    // stored key in the comparisons.
    std::optional<AccountKey> stored_key() {
        auto read = auth::load_account_key(state->keychain(), account);
        EXPECT_TRUE(read);
        return read ? *read : std::nullopt;
    }
};

TEST_F(KeyStepTest, AKeptAccountKeyTheKeysetDoesNotGiveNeedsAJoin) {
    account_with_keyset();
    // A valid key, but not the one inside the keyset, which is what makes the two disagree.
    const AccountKey other = AccountKey::of(filled(0x70));
    ASSERT_TRUE(auth::store_account_key(state->keychain(), account, other));
    Door d = door(MoveKind::Merge);
    auto keys = step(d);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error(), Stop::word(outcome::kNeedsJoin));
    EXPECT_EQ(stored_key(), other) << "the kept key stays";
    const auto joined = sync->moves().moving_for(auth::testing::kUser, d.ticket.epoch);
    ASSERT_TRUE(joined) << "the pairing that follows finds the move's slot";
    EXPECT_TRUE(DeviceId::parse(joined->key));
    EXPECT_FALSE(joined->opened);

    // Unattended, the same key needs the person and leaves the slot alone.
    sync->moves().keep_join(std::nullopt);
    Door unattended = door(MoveKind::MergeBack, true);
    auto refused = step(unattended);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Stop::word(outcome::kNeedsPerson));
    // The slot was emptied before this second step, so finding none shows that the unattended move
    // put nothing there.
    EXPECT_FALSE(sync->moves().moving_for(auth::testing::kUser, d.ticket.epoch));
}

TEST_F(KeyStepTest, TheCandidatesOwedCodeLetsTheKeysetsKeyReplaceTheKeptOne) {
    account_with_keyset();
    ASSERT_TRUE(auth::store_account_key(state->keychain(), account, AccountKey::of(filled(0x70))));
    ASSERT_TRUE(sync::candidate::remember_minting(notebook->path(), auth::testing::kUser, kKeysetDevice));
    auto owed = sync::candidate::entry(notebook->path(), auth::testing::kUser);
    // The owed code is the one difference from the test before; without it the kept key would stay
    // and the move would ask for a join.
    ASSERT_TRUE(owed && *owed && (*owed)->code_owed);

    Door d = door(MoveKind::Merge);
    auto keys = step(d);
    ASSERT_TRUE(keys) << keys.error().outcome;
    EXPECT_EQ(stored_key(), *account_key) << "the keyset's key replaced the kept one";
    EXPECT_TRUE(keys->account_key == *account_key);
    // The candidate is the identity installed now, so a new one was enrolled
    // and published into the keyset.
    EXPECT_NE(keys->device, kKeysetDevice);
    // Read back from the relay, so the new wrap is proven to be published and not just present in
    // the returned keys.
    auto sealed = relay_model().keyset(auth::testing::kUser);
    ASSERT_TRUE(sealed);
    auto keyset = quorvane_sync::crypto::keyset::Keyset::decode(sealed->body);
    ASSERT_TRUE(keyset);
    EXPECT_TRUE(keyset->open_with_device(*DeviceId::parse(keys->device), keys->device_key));
    EXPECT_TRUE(sync::candidate::code_unsaved(notebook->path(), auth::testing::kUser)) << "its code is still owed";
}

TEST_F(KeyStepTest, AFullAccountHasNoRoomButAMergeBackDoesNotCountItsOwnRow) {
    auto direct = relay_model().account(auth::testing::kUser);
    const std::vector<std::uint8_t> label{1, 2, 3};
    auto row = direct.register_device(label);
    ASSERT_TRUE(row);
    quorvane::testing::RelayLimits limits;
    // One registered row against a limit of 1 makes the account full for a newcomer.
    limits.device_limit = 1;
    relay_model().set_limits(auth::testing::kUser, limits);
    install_engine();
    // Makes that row this device's own. The merge counts it, 1 of 1, and finds no room; the merge
    // back leaves it out, 0 of 1, and goes on.
    enrol(row->value);

    Door merge = door(MoveKind::Merge);
    auto full = step(merge);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().outcome, outcome::kDeviceLimit);
    EXPECT_EQ(full.error().limit, 1u);
    // The room check comes before minting, so a refused move leaves no keyset behind at the relay.
    EXPECT_FALSE(relay_model().keyset(auth::testing::kUser)) << "nothing minted";

    Door back = door(MoveKind::MergeBack);
    auto room = step(back);
    ASSERT_TRUE(room) << room.error().outcome;
    EXPECT_TRUE(relay_model().keyset(auth::testing::kUser)) << "the person's merge back minted the keyset";
}

TEST_F(KeyStepTest, AKeysetThatDoesNotDecodeStopsTheMoveOnceLogged) {
    foreign_notebook(1);
    // The relay takes the bytes without reading them, so the failure appears when the move decodes
    // the keyset.
    const std::vector<std::uint8_t> garbage{0x01, 0x02, 0x03};
    ASSERT_TRUE(relay_model().account(auth::testing::kUser).put_keyset({1, garbage}, 0));
    // Goes through the whole move instead of step(), so the single log record is counted across
    // all the layers that could report it.
    const Json dto = run(MoveKind::Merge);
    EXPECT_EQ(dto["outcome"], "failed") << dto.dump();
    EXPECT_EQ(dto["failure"], "other");
    EXPECT_EQ(logged_count("sync.move_stopped"), 1u);
    EXPECT_FALSE(sync::move_marks::moving(notebook->path()));
}

}  // namespace
}  // namespace quorvane::sync_client::moves::testing
