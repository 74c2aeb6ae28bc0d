// A notebook with an installed engine, bound to and signed in as the fixture
// account, beside an in-memory relay holding that account's keyset with this
// device's wrap; helpers play the other devices (joining, replacing the
// recovery code, posting events) and run the notices check.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/backup/notices.hpp"
#include "quorvane_sync/crypto/event.hpp"
#include "quorvane_sync/crypto/keyset.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "relay_hooks.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {

// The hooked relay with the event list answered by the test when set.
class EventsHookedRelay : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    // While empty, events() falls through to the hooked relay's own answer; a test sets it to
    // return a chosen list or an error.
    std::function<relay::RelayResult<std::vector<relay::Bytes>>()> on_events;
    // Mutable because the overridden calls are const. Both counters go up before the call is
    // answered, so a call that ends in an error is counted too.
    mutable int event_reads = 0;
    mutable int posts = 0;
    relay::RelayResult<std::vector<relay::Bytes>> events() const override {
        ++event_reads;
        return on_events ? on_events() : HookedRelay::events();
    }
    // Counts only what goes through this relay object. The fixture's post() writes to
    // account_relay directly, so events played for other devices leave `posts` alone.
    relay::RelayResult<void> post_event(std::span<const std::uint8_t> e) const override {
        ++posts;
        return HookedRelay::post_event(e);
    }
};

// Members initialise in declaration order, and the relay chain depends on it: the clock feeds the
// relay, which gives the account relay, which the hooked one is built on. The engine is optional
// because it can only be installed once SetUp() has made the schema.
class NoticesOnRelay : public NotebookFile {
protected:
    // In milliseconds, while SetUp() binds at a time in seconds: 1,700,000,000 s is
    // 1,700,000,000,000 ms, so this start falls after the binding.
    static constexpr std::int64_t kStartMs = 1'780'000'000'000;
    static constexpr std::int64_t kHour = backup::notices::kNoticeHourMs;
    using AccountEvent = crypto::event::AccountEvent;
    using EventKind = crypto::event::EventKind;
    using NoticeKey = backup::notices::NoticeKey;

    quorvane::testing::ManualClock clock;
    quorvane::testing::FakeRelay relay{clock.source()};
    quorvane::testing::FakeAccountRelay account_relay = relay.account(fixture_account().text());
    EventsHookedRelay hooked{account_relay};
    crypto::keyset::Created created = crypto::keyset::Keyset::create(fixture_account(), fixture_entropy());
    DeviceKey device_key = DeviceKey::of(counting32(0x40));
    // Shared with the engine, which is installed with this same cell.
    std::shared_ptr<backup::SessionCell> cell = std::make_shared<backup::SessionCell>();
    std::optional<engine::Engine> engine_;
    crypto::keyset::Keyset keyset;  // what this test's devices last put

    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        // One session goes into both the cell and the binding, so the signed-in and the bound
        // account agree.
        const auto own = backup::Session::signed_in(fixture_account(), "google", std::nullopt);
        cell->set(own);
        ok(backup::bind(conn(), own, backup::BoundBy::Enrolled,
                        quorvane_storage::domain::Timestamp{std::chrono::seconds(1'700'000'000)}));
        engine_.emplace(ok(engine::Engine::install_with(conn(), fixture_device().text(), cell)));
        keyset = created.keyset;
        // Added to the fixture's copy; `created.keyset` stays without this device's wrap.
        keyset.add_device_wrap(created.account_key, fixture_device(), device_key);
        put_keyset();
    }

    const AccountKey& account_key() const { return created.account_key; }
    engine::Engine& engine() { return *engine_; }

    // Sends the generation the relay holds at this moment as the one being replaced, or 0 for the
    // first put. What it writes is the local `keyset`, so call reload_keyset() first if the code
    // under test has put one since.
    void put_keyset() {
        const auto held = relay.keyset(fixture_account().text());
        ASSERT_TRUE(account_relay.put_keyset({keyset.generation, keyset.encode()}, held ? held->generation : 0));
    }
    // What the relay holds now, as the next writer starts from it.
    void reload_keyset() {
        keyset = *crypto::keyset::Keyset::decode(relay.keyset(fixture_account().text())->body);
    }
    // Another device (n) joins the account.
    NoticeKey join(int n) {
        // The key is derived from n cut to 8 bits, so keep n within 0 to 255 and distinct; 64
        // (0x40) would repeat this device's own key.
        keyset.add_device_wrap(account_key(), device(n), DeviceKey::of(counting32(static_cast<std::uint8_t>(n))));
        put_keyset();
        return wrap_of(n);
    }
    // Another device makes a new recovery code; the new wrap's digest.
    NoticeKey replace_recovery(std::uint8_t seed) {
        keyset.regenerate_recovery(fixture_account(), account_key(), counting32(seed));
        put_keyset();
        return backup::notices::recovery_digest(keyset.recovery_wrap);
    }
    static NoticeKey wrap_of(int n) { return crypto::keyset::WrapId::for_device(device(n)).bytes; }
    void post(EventKind kind, const NoticeKey& key, std::string label, std::int64_t at_ms,
              std::optional<relay::PairSessionId> session = std::nullopt) {
        // The key isn't checked against the keyset, so a test can post an event about a wrap that
        // was never added.
        AccountEvent event;
        event.kind = kind;
        event.key = key;
        event.label = std::move(label);
        event.at = static_cast<std::uint64_t>(at_ms);
        event.session = session;
        auto sealed = crypto::event::seal_account_event(account_key(), event);
        ASSERT_TRUE(sealed);
        ASSERT_TRUE(account_relay.post_event(*sealed));
    }

    // Runs against `hooked`, so on_events and the counters apply. The time is only passed along;
    // the manual clock doesn't move with it.
    quorvane_support::Result<backup::notices::AccountNotices, relay::DriveError> try_check(std::int64_t now_ms) {
        return backup::notices::account_notices(engine(), conn(), hooked, fixture_account(), account_key(),
                                                device_key, now_ms);
    }
    backup::notices::AccountNotices check(std::int64_t now_ms) {
        auto answered = try_check(now_ms);
        // ASSERT macros need a void function, so a failed check throws instead, which GoogleTest
        // reports as a failure carrying the error's text.
        if (!answered) throw std::runtime_error(answered.error().debug());
        return std::move(answered).value();
    }
    static std::vector<NoticeKey> keys_of(const backup::notices::AccountNotices& answered) {
        std::vector<NoticeKey> out;
        for (const auto& notice : answered.notices) out.push_back(notice.key);
        return out;
    }
    std::vector<backup::notices::Row> stored_rows() { return ok(backup::notices::rows(conn(), fixture_account().text())); }
};

}  // namespace quorvane_sync::testing
