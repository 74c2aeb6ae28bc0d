// Devices of one account for the settings-sync tests: each a notebook with
// the sync library's engine, a settings store and a bridge, meeting through
// one in-memory relay on one hand-moved clock. A cycle is what the sync
// client does around a pass: the note before it, the pass, then settling.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <quorvane_storage/categories.hpp>
#include <quorvane_sync/sync.hpp>

#include "diag/log.hpp"
#include "fake_relay.hpp"
#include "settings_sync/bridge.hpp"
#include "settings_sync/core.hpp"
#include "state/notebook_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::settings_sync::devices_testing {

using quorvane_storage::Connection;
using quorvane_storage::domain::Timestamp;
using quorvane_sync::RegisterValue;

inline constexpr const char* kAccount = "3D2C1B0A-0000-4000-8000-0000000000E7";

inline const SyncedSetting& setting(std::string_view wire) { return *of_wire(wire); }
inline Value text(const char* t) { return Value::text(t); }

inline std::string settings_log() {
    std::ifstream in(diag::installed()->folder() / "diagnostic.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Device {
    quorvane::testing::TempFolder folder;
    std::unique_ptr<state::NotebookState> notebook;
    std::shared_ptr<quorvane_sync::backup::SessionCell> cell = std::make_shared<quorvane_sync::backup::SessionCell>();
    std::optional<quorvane_sync::engine::Engine> engine;
    std::shared_ptr<SettingsStore> store = SettingsStore::open(folder.path());
    SettingsBridge bridge;
    quorvane::testing::ManualClock& clock;
    std::optional<std::string> account = std::string(kAccount);
    std::function<void()> between;  // runs after each drive's work, outside every lock
    int nudges = 0;

    Device(const char* device, quorvane::testing::ManualClock& shared_clock) : clock(shared_clock) {
        auto opened = state::NotebookState::open(folder.path() / "quorvane.db");
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().display());
        notebook = std::move(*opened);
        cell->set(quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kAccount), "apple",
                                                            std::nullopt));
        notebook->with_conn([&](Connection& conn) {
            ASSERT_TRUE(quorvane_sync::store::schema::create(conn));
            auto installed = quorvane_sync::engine::Engine::install_with(conn, device, cell);
            ASSERT_TRUE(installed) << installed.error().message();
            engine.emplace(std::move(*installed));
        });
        store->adopt_cache(nlohmann::json::object());
        bridge.told(*store, true, kAccount);
    }

    std::uint64_t now() const { return static_cast<std::uint64_t>(clock.now()); }
    RegisterDrive drive() {
        return [this](const RegisterWork& work) {
            notebook->with_conn([&](Connection& conn) { work(*engine, conn); });
            if (between) between();
            return true;
        };
    }
    BridgeContext context() {
        return BridgeContext{*store, *notebook, [this] { ++nudges; }, [this] { return account; }, now(), kAccount,
                             drive()};
    }

    // The person writes a setting here at `ms` (now when not given) and the
    // write is handed on, as "settings_set" does.
    void write(std::string_view wire, Value value, std::optional<std::int64_t> ms = std::nullopt) {
        ASSERT_TRUE(store->user_write(setting(wire), value, ms.value_or(clock.now())));
        bridge.on_user_write(context(), setting(wire));
    }
    // A write that stays here until the next cycle settles it.
    void write_unsent(std::string_view wire, Value value, std::int64_t ms) {
        ASSERT_TRUE(store->user_write(setting(wire), value, ms));
    }
    void category(const char* id, const char* shortcut) {
        notebook->with_conn([&](Connection& conn) {
            quorvane_storage::categories::Category c{*quorvane_storage::domain::Uuid::parse(id), id, shortcut,
                                                     "#336699", ""};
            ASSERT_TRUE(quorvane_storage::categories::upsert(conn, c));
        });
    }
    void pass(const quorvane_sync::relay::SyncRelay& relay, const quorvane_sync::AccountKey& key) {
        quorvane_sync::relay::PassOptions options;
        options.label = "desk";
        const Timestamp at{std::chrono::milliseconds{clock.now()}};
        notebook->with_conn([&](Connection& conn) {
            auto driven = quorvane_sync::relay::drive_until_caught_up(*engine, conn, relay, key, at, options, 8);
            ASSERT_TRUE(driven) << driven.error().debug();
        });
    }
    void cycle(const quorvane_sync::relay::SyncRelay& relay, const quorvane_sync::AccountKey& key,
               bool caught_up = true) {
        bridge.before_cycle(*store, [this] { return now(); });
        pass(relay, key);
        bridge.after_cycle(context(), caught_up, kAccount);
    }
    Shown shown() { return bridge.shown_for(account); }
    std::optional<Value> in_register(std::string_view wire) {
        auto all = notebook->with_conn([&](Connection& conn) { return *quorvane_sync::engine::settings(conn); });
        for (const auto& [name, value] : all)
            if (name == wire) {
                if (const auto* t = std::get_if<std::string>(&value.value)) return Value::text(*t);
                if (const auto* b = std::get_if<bool>(&value.value)) return Value::boolean(*b);
            }
        return std::nullopt;
    }
    // What another device left in a register, written straight into this
    // device's engine.
    void hold(std::string_view name, RegisterValue value) {
        notebook->with_conn([&](Connection& conn) {
            ASSERT_TRUE(write_register(*engine, conn, name, value, Timestamp{std::chrono::milliseconds{clock.now()}}));
        });
    }
};

// Two or three devices of one account and the relay between them.
class SettingsDevices : public ::testing::Test {
protected:
    void SetUp() override {
        static quorvane::testing::TempFolder log_folder;  // outlives every test of the program
        if (!diag::installed()) diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
        diag::installed()->forget_counts_for_tests();
        for (std::size_t i = 0; i < key_bytes.size(); ++i) key_bytes[i] = static_cast<std::uint8_t>(0x40 + i);
    }

    // Every device joined against the account, in turn.
    void join_all(std::initializer_list<Device*> devices) {
        for (Device* d : devices) {
            tick();
            d->cycle(relay, key());
            ASSERT_TRUE(d->store->joined());
        }
    }
    void tick(std::int64_t ms = 1'000) { clock.advance(ms); }
    quorvane_sync::AccountKey key() const { return quorvane_sync::AccountKey::of(key_bytes); }

    quorvane::testing::ManualClock clock{1'767'225'600'000};
    quorvane::testing::FakeRelay fake{clock.source()};
    quorvane::testing::FakeAccountRelay relay = fake.account(kAccount);
    std::array<std::uint8_t, 32> key_bytes{};
    Device a{"00000000-0000-4000-8000-0000000000A1", clock};
    Device b{"00000000-0000-4000-8000-0000000000B2", clock};
};

}  // namespace quorvane::settings_sync::devices_testing
