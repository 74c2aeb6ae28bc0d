// Two devices of one account, each a notebook with the sync library's engine,
// passing through one in-memory relay: the relay transport is a piece of its
// own, and what is checked here is that a setting written through the
// settings bridge on one device lands in the other's registers.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

#include <quorvane_sync/sync.hpp>

#include "fake_relay.hpp"
#include "settings_sync/bridge.hpp"
#include "settings_sync/core.hpp"
#include "state/notebook_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::settings_sync::across_devices {
namespace {

using quorvane_storage::Connection;
using quorvane_storage::domain::Timestamp;
using quorvane_sync::RegisterValue;

// Carries one setting from the first device's engine to the second's: a register write on the
// first, a relay pass for each, then a read of the second's registers through the bridge. Both
// devices sign in to the same account and pass with the same key. The writer has to pass first,
// because the reader gets a single drive and could not pick up anything uploaded after it.
constexpr const char* kSharedAccount = "3D2C1B0A-0000-4000-8000-0000000000E7";
// One fixed instant stamps the write and both passes; it is separate from the hand-moved clock the
// relay reads.
const Timestamp kSyncedAt{std::chrono::milliseconds{1'783'762'600'000}};

// Members are destroyed in reverse order, so the engine goes before the notebook whose connection
// it was installed on, and the folder holding the database goes last.
struct Device {
    quorvane::testing::TempFolder folder;
    std::unique_ptr<state::NotebookState> notebook;
    std::shared_ptr<quorvane_sync::backup::SessionCell> cell = std::make_shared<quorvane_sync::backup::SessionCell>();
    std::optional<quorvane_sync::engine::Engine> engine;

    explicit Device(const char* device) {
        auto opened = state::NotebookState::open(folder.path() / "quorvane.db");
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().display());
        notebook = std::move(*opened);
        // The session is set before the install below, so the engine is handed a cell that already
        // carries the signed-in account.
        cell->set(quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kSharedAccount), "apple",
                                                            std::nullopt));
        notebook->with_conn([&](Connection& conn) {
            ASSERT_TRUE(quorvane_sync::store::schema::create(conn));
            auto installed = quorvane_sync::engine::Engine::install_with(conn, device, cell);
            ASSERT_TRUE(installed) << installed.error().message();
            engine.emplace(std::move(*installed));
        });
    }
    // The returned function captures this device, so it must not outlive it. The work runs inside
    // with_conn, before the call returns.
    RegisterDrive drive() {
        return [this](const RegisterWork& work) {
            notebook->with_conn([&](Connection& conn) { work(*engine, conn); });
            return true;
        };
    }
};

TEST(RegistersAcrossDevices, ASettingWrittenOnOneDeviceIsInTheOthersRegistersAfterBothSync) {
    Device a("00000000-0000-4000-8000-0000000000A1");
    Device b("00000000-0000-4000-8000-0000000000B2");
    quorvane::testing::ManualClock clock;
    quorvane::testing::FakeRelay fake(clock.source());
    auto relay = fake.account(kSharedAccount);
    std::array<std::uint8_t, 32> key_bytes{};
    for (std::size_t i = 0; i < key_bytes.size(); ++i) key_bytes[i] = static_cast<std::uint8_t>(0x40 + i);
    const auto key = quorvane_sync::AccountKey::of(key_bytes);

    a.notebook->with_conn([&](Connection& conn) {
        ASSERT_TRUE(write_register(*a.engine, conn, "appearance", RegisterValue::text("dark"), kSyncedAt));
    });
    quorvane_sync::relay::PassOptions options;
    options.label = "desk";
    for (Device* device : {&a, &b}) {
        device->notebook->with_conn([&](Connection& conn) {
            auto driven = quorvane_sync::relay::drive_until_caught_up(*device->engine, conn, relay, key, kSyncedAt,
                                                                      options, 4);
            ASSERT_TRUE(driven) << driven.error().debug();
        });
    }
    auto store = SettingsStore::open(b.folder.path());
    auto seen = SettingsBridge::registers(*store, b.drive());
    ASSERT_TRUE(seen);
    // Compares the whole list, so a stray extra register on the second device would fail here too.
    EXPECT_EQ(*seen, (RegisterList{{"appearance", RegisterValue::text("dark")}}));
}

}  // namespace
}  // namespace quorvane::settings_sync::across_devices
