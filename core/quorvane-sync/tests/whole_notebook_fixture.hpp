// A notebook with sync installed for one signed-in account of the in-memory
// relay, whose keyset carries this device's wrap: what the whole-notebook
// operations (replace, remove, start over, merge) start from.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/backup/engine_slot.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "relay_hooks.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {

namespace whole {
using quorvane::testing::FakeAccountRelay;
using quorvane::testing::FakeRelay;
using quorvane::testing::ManualClock;
using quorvane_storage::domain::Timestamp;

// The fixed present of these tests, in milliseconds. Note times are given relative to it, so
// results do not depend on the machine's clock.
constexpr std::int64_t kNowMs = 1'783'762'600'000;
inline Timestamp time_at(std::int64_t ms) { return Timestamp{std::chrono::milliseconds{ms}}; }
inline const Timestamp kNow = time_at(kNowMs);
inline AccountId other_account() { return *AccountId::parse("6F1C2B3A-0000-4000-8000-0000000000B2"); }
}  // namespace whole

// Runs a hook after the relay answered a device list or a state: where
// another device writes, or the host's session changes, between the relay
// check and the transaction.
class AfterCheck : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    // Each hook fires once: it is swapped for an empty function before it runs, so a hook that
    // asks the relay the same question again does not call itself. Set it anew for a second
    // firing.
    std::function<void()> after_devices;
    std::function<void()> after_state;
    // The inner relay answers first and the hook runs second, so the caller gets a list that
    // predates whatever the hook changed. The const_cast is there because the override is const
    // yet has to clear the hook; an AfterCheck must therefore not itself be declared const.
    relay::RelayResult<std::vector<relay::RelayDevice>> devices() const override {
        auto listed = inner().devices();
        if (after_devices) std::exchange(const_cast<AfterCheck*>(this)->after_devices, nullptr)();
        return listed;
    }
    relay::RelayResult<relay::RelayState> state() const override {
        auto state = inner().state();
        if (after_state) std::exchange(const_cast<AfterCheck*>(this)->after_state, nullptr)();
        return state;
    }
};

// SetUp leaves a signed-in session and a keyset on the relay, but no engine and no binding: a test
// adds those with install and bind_to as it needs them. The write helpers look at slot_ to choose
// their route, so the same call made before install puts down plain rows and made afterwards goes
// through an engine mutation.
class WholeNotebook : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        // The wrap has to be added before encode() on the next line, or the relay would hold a
        // keyset this device has no wrap in.
        created_.keyset.add_device_wrap(account_key(), fixture_device(), device_key_);
        auto put = account_.put_keyset({created_.keyset.generation, created_.keyset.encode()}, 0);
        ASSERT_TRUE(put) << put.error().debug();
        sign_in(fixture_account());
    }

    // Replaces the session in the cell that install also hands to the engine. A test can call it
    // again to switch accounts; the binding stored in the notebook stays as it was.
    void sign_in(const AccountId& account) { cell_->set(backup::Session::signed_in(account, "apple", std::nullopt)); }

    // The core tables and an engine under device `n`, in the slot.
    void install(int n = 1) {
        // The tables are created only when missing, so a second install, say with n = 2, puts a
        // new engine over the rows that are already there.
        if (!ok(store::schema::is_installed(conn()))) ok(store::schema::create(conn()));
        slot_.emplace(ok(engine::Engine::install_with(conn(), device(n).text(), cell_)));
    }
    // Writes the binding into the notebook only. The session in cell_ is untouched, so a test can
    // bind to one account while another is signed in.
    void bind_to(const AccountId& account, backup::BoundBy by = backup::BoundBy::Enrolled) {
        ok(backup::bind(conn(), backup::Session::signed_in(account, "apple", std::nullopt), by, whole::kNow));
    }

    static quorvane_storage::repository::Entry note_entry(int n, std::string text, std::int64_t changed_ms) {
        // The entry is made one minute before its change and updatedAt is then set apart, so the
        // two instants differ. With the default of write_note that is 61 and 60 minutes before
        // kNow.
        auto entry = quorvane_storage::repository::Entry::make(rid(n).uuid(), std::move(text),
                                                               whole::time_at(changed_ms - 60'000));
        entry.updatedAt = whole::time_at(changed_ms);
        return entry;
    }
    // Through the engine when one is installed, else straight into the rows.
    void write_note(int n, std::string text, std::int64_t changed_ms = whole::kNowMs - 3'600'000) {
        auto entry = note_entry(n, std::move(text), changed_ms);
        // The mutation runs at changed_ms rather than at kNow, so the engine sees the write at the
        // same moment the entry claims for its change.
        if (slot_) {
            ok(slot_->mutate(conn(), whole::time_at(changed_ms), [&](engine::Mutation& m) { return m.save_entry(entry); }));
        } else {
            stored(quorvane_storage::repository::upsert(conn(), entry));
        }
    }
    // `n` gives both the id and the position in the order, so categories written with rising
    // numbers are also listed in that order by position.
    void write_category(int n, std::string name, std::string shortcut) {
        const quorvane_storage::categories::Category category{rid(n).uuid(), std::move(name), std::move(shortcut), "", ""};
        if (slot_) {
            ok(slot_->mutate(conn(), whole::kNow, [&](engine::Mutation& m) { return m.save_category(category, n); }));
        } else {
            stored(quorvane_storage::categories::upsert_with_order(conn(), category, n));
        }
    }
    void trash_note(int n) {
        if (slot_) {
            ok(slot_->mutate(conn(), whole::kNow, [&](engine::Mutation& m) { return m.delete_entry(rid(n).uuid()); }));
        } else {
            // A failed ASSERT leaves only this helper, and the test goes on after it; the other
            // direct writes go through stored, which throws.
            ASSERT_TRUE(quorvane_storage::trash::trash(conn(), rid(n).uuid(), whole::kNowMs, whole::kNowMs));
        }
    }
    // A pass that pushes everything waiting and registers this device.
    relay::Driven drive(const relay::SyncRelay& through) {
        // Needs install first, as the slot is dereferenced below. `through` may be a hooked relay,
        // which lets a test step in during the pass. A failed pass throws with its debug text, so
        // only tests that expect success should use this helper.
        relay::PassOptions options;
        options.label = "desk";
        auto driven = relay::drive_until_caught_up(*slot_, conn(), through, account_key(), whole::kNow, options, 16);
        if (!driven) throw std::runtime_error(driven.error().debug());
        return std::move(driven).value();
    }
    // Another device's ops, sealed, at the next positions of the account's log.
    void account_holds(const std::vector<Op>& ops) {
        // The other device is registered on the first call and kept, so later calls push as the
        // same relay device.
        if (!other_) other_ = *account_.register_device(relay::Bytes{9});
        std::vector<relay::SealedOp> sealed;
        // Sealed under the account's own key, the one drive passes to the pass, so that this
        // notebook can open what it pulls.
        for (const auto& op : ops) sealed.push_back(crypto::envelope::seal_op(account_key(), op));
        auto pushed = account_.push({*other_, sealed, {}});
        ASSERT_TRUE(pushed) << pushed.error().debug();
    }
    static Op account_note(int n, std::string text, std::uint64_t ms, int by = 2) {
        // Adding `n` to the stamp keeps notes written at the same millisecond apart: notes 1 and 2
        // at one `ms` get stamps that differ by 1.
        return Op{at_ms(ms) + static_cast<Hlc>(n), device(by), rid(n), DocType::note(), false,
                  {RegisterWrite{1, std::nullopt, RegisterValue::text(std::move(text))}}};
    }

    // The notes as (id, text), in id order.
    std::vector<std::pair<std::string, std::string>> notes() {
        std::vector<std::pair<std::string, std::string>> out;
        const auto all = quorvane_storage::repository::all_without_vectors(conn());
        if (!all) throw std::runtime_error(all.error().to_string());
        for (const auto& entry : *all) out.emplace_back(entry.id.text(), entry.text);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::int64_t rows(const std::string& table) { return integer("SELECT COUNT(*) FROM \"" + table + "\""); }
    // An empty result stands for a missing row and for a failed read alike.
    std::optional<std::string> text_of(int n) {
        auto entry = quorvane_storage::repository::fetch(conn(), rid(n).uuid());
        if (!entry || !*entry) return std::nullopt;
        return (*entry)->text;
    }
    bool table(const std::string& name) { return ok(store::schema::table_exists(conn(), name)); }
    static void stored(quorvane_storage::StorageResult<void> done) {
        if (!done) throw std::runtime_error(done.error().to_string());
    }
    static std::optional<backup::BackupRefusal> refusal_of(const SyncError& error) {
        const auto* refused = error.get_if<SyncError::NotBackupAccount>();
        return refused ? std::optional(refused->refusal) : std::nullopt;
    }
    // Only the local layer can carry a backup refusal, so a relay or crypto error gives none.
    static std::optional<backup::BackupRefusal> refusal_in(const relay::DriveError& error) {
        const auto* local = error.get_if<relay::DriveError::Local>();
        return local ? refusal_of(local->error) : std::nullopt;
    }
    // Refused with `refusal`, or with none named by the relay's device limit.
    static void expect_refused_with(const relay::DriveError& error, std::optional<backup::BackupRefusal> refusal) {
        if (refusal) {
            EXPECT_EQ(refusal_in(error), refusal) << error.debug();
            return;
        }
        const auto* relayed = error.get_if<relay::DriveError::Relay>();
        // Must be an ASSERT: the next line dereferences the pointer, which is null for any other
        // layer.
        ASSERT_TRUE(relayed) << error.debug();
        EXPECT_EQ(relayed->error.kind, relay::RelayError::Kind::DeviceLimit);
    }

    const AccountKey& account_key() const { return created_.account_key; }

    std::shared_ptr<backup::SessionCell> cell_ = std::make_shared<backup::SessionCell>();
    backup::EngineSlot slot_;
    // The order of these three members matters, because members are initialised as declared: the
    // relay takes its time source from clock_, and account_ is obtained from fake_.
    whole::ManualClock clock_;
    whole::FakeRelay fake_{clock_.source()};
    whole::FakeAccountRelay account_ = fake_.account(fixture_account().text());
    crypto::keyset::Created created_ =
        crypto::keyset::Keyset::create(fixture_account(), fixture_entropy());
    DeviceKey device_key_ = DeviceKey::of(counting32(0x40));
    std::optional<relay::RelayDeviceId> other_;
};

}  // namespace quorvane_sync::testing
