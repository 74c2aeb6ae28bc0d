// A join from a snapshot lends the notebook's writer between its slices:
// notes saved through the window's road while a 20,000-note account is
// adopted are answered before the adoption ends, and the adopted notebook
// keeps them.
//
// The account is made by the sync library on a notebook of its own and
// compacted to the in-memory relay: pushing 20,000 ops through the service
// fake would only slow the test down, and the transport is not what it is
// about (the product's passes over HTTP are tried in two_devices_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/write.hpp>
#include <quorvane_sync/sync.hpp>

#include "fake_relay.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client {
namespace join_lend {
namespace {

using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

constexpr int kNotes = 20'000;
const char* const kAccount = "6F1C2B3A-0000-4000-8000-0000000000C3";
const Timestamp kNow{std::chrono::milliseconds{1'783'762'600'000}};

std::string id_text(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

quorvane_sync::AccountKey account_key() {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(23);
    return quorvane_sync::AccountKey::of(bytes);
}

std::shared_ptr<quorvane_sync::backup::SessionCell> signed_in(const std::shared_ptr<quorvane_sync::backup::SessionCell>& cell) {
    cell->set(quorvane_sync::backup::Session::signed_in(*quorvane_sync::AccountId::parse(kAccount), "apple", std::nullopt));
    return cell;
}

quorvane_sync::relay::PassOptions options_labelled(const char* label) {
    quorvane_sync::relay::PassOptions options;
    options.label = label;
    return options;
}

// The account: kNotes notes seeded, pushed and compacted by another device.
void make_account(const std::filesystem::path& folder, const quorvane_sync::relay::SyncRelay& relay) {
    auto opened = quorvane_storage::setup::open((folder / "source.db").string(), quorvane_storage::setup::Role::Writer);
    ASSERT_TRUE(opened);
    auto& conn = *opened;
    std::vector<Entry> entries;
    for (int n = 1; n <= kNotes; ++n) {
        entries.push_back(Entry::make(*Uuid::parse(id_text(n)), "note " + std::to_string(n) + " of the account",
                                      Timestamp{kNow - std::chrono::hours(24) + std::chrono::seconds(n)}));
    }
    ASSERT_TRUE(quorvane_storage::repository::upsert_many(conn, entries));
    ASSERT_TRUE(quorvane_sync::store::schema::create(conn));
    auto engine = quorvane_sync::engine::Engine::install_with(conn, id_text(901),
                                                              signed_in(std::make_shared<quorvane_sync::backup::SessionCell>()));
    ASSERT_TRUE(engine);
    auto seeds = quorvane_sync::migrate::seed_records_from_store(conn, kNow);
    ASSERT_TRUE(seeds);
    ASSERT_TRUE(quorvane_sync::migrate::import_records(*engine, conn, *seeds, kNow));
    auto driven = quorvane_sync::relay::drive_until_caught_up(*engine, conn, relay, account_key(), kNow,
                                                              options_labelled("source"), 400);
    ASSERT_TRUE(driven && driven->caught_up);
    auto compacted = quorvane_sync::relay::compact_once(*engine, conn, relay, account_key());
    ASSERT_TRUE(compacted) << compacted.error().debug();
    ASSERT_TRUE(compacted->is<quorvane_sync::relay::Compacted::Committed>());
}

std::optional<std::string> text_of(state::NotebookState& notebook, const std::string& id) {
    return notebook.with_conn([&](state::Connection& conn) -> std::optional<std::string> {
        auto found = quorvane_storage::repository::fetch(conn, *Uuid::parse(id));
        if (!found || !*found) return std::nullopt;
        return (*found)->text;
    });
}

TEST(JoinLend, notes_saved_during_a_snapshot_join_are_answered_within_it_and_kept) {
    quorvane::testing::TempFolder dir;
    quorvane::testing::ManualClock clock;
    quorvane::testing::FakeRelay fake{clock.source()};
    auto relay = fake.account(kAccount);
    make_account(dir.path(), relay);
    if (HasFatalFailure()) return;

    auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
    ASSERT_TRUE(opened);
    std::shared_ptr<state::NotebookState> notebook = std::move(*opened);
    signed_in(notebook->session());
    state::IdentityInstaller installer(id_text(902));
    ASSERT_TRUE(notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
        return notebook->install_on_slot(slot, writer, installer);
    }));

    // Told once the first slice of the adoption is stored.
    std::promise<void> begun;
    auto begun_seen = begun.get_future();
    std::atomic<bool> told{false};
    notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection&) {
        ASSERT_TRUE(slot);
        slot->set_slice_progress([&](std::uint64_t, std::uint64_t) {
            if (!told.exchange(true)) begun.set_value();
        });
    });

    std::atomic<bool> joined{false};
    std::optional<quorvane_sync::relay::DriveResult<quorvane_sync::relay::Driven>> drove;
    std::thread join([&] {
        drove = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return quorvane_sync::relay::drive_until_caught_up(*slot, writer, relay, account_key(),
                                                               kNow, options_labelled("joiner"), 8);
        });
        joined.store(true);
    });
    // A generous bound, only so that a join that never starts fails the test.
    const bool started = begun_seen.wait_for(std::chrono::minutes(5)) == std::future_status::ready;
    if (!started) {
        join.join();
        FAIL() << "the join never stored a slice";
    }

    // A note of the account edited, and a new one, saved as the window does.
    const struct {
        std::string id;
        std::string text;
    } saves[] = {{id_text(kNotes / 2), "edited while the account was being joined"},
                 {id_text(kNotes + 1), "written while the account was being joined"}};
    std::vector<bool> within;
    for (const auto& save : saves) {
        auto entry = Entry::make(*Uuid::parse(save.id), save.text, kNow + std::chrono::seconds(1));
        auto saved = notebook->write_one_way([&](sync::EngineSlot& slot, state::Connection& conn) {
            return quorvane_storage::write(
                conn,
                [&](state::Connection& inside) {
                    return sync::NotebookEngine(*slot).save_entry(inside, entry, entry.updatedAt);
                },
                [](quorvane_storage::StorageError e) {
                    return sync::SyncFailure{false, e.to_string()};
                });
        });
        within.push_back(!joined.load());
        EXPECT_TRUE(saved) << save.id;
    }
    join.join();
    for (std::size_t i = 0; i < within.size(); ++i) EXPECT_TRUE(within[i]) << saves[i].id << " waited for the join";

    ASSERT_TRUE(drove && *drove) << (drove && !*drove ? drove->error().debug() : std::string("no drive"));
    EXPECT_TRUE((*drove)->caught_up);
    for (const auto& save : saves) EXPECT_EQ(text_of(*notebook, save.id), save.text) << save.id;
    EXPECT_EQ(text_of(*notebook, id_text(1)), "note 1 of the account");
    const auto count = notebook->with_conn([](state::Connection& conn) {
        auto all = quorvane_storage::repository::all_without_vectors(conn);
        return all ? all->size() : 0;
    });
    EXPECT_EQ(count, static_cast<std::size_t>(kNotes + 1));
    // Their ops were kept through the adoption and left the outbox only as
    // the relay took them.
    const auto waiting = notebook->with_conn([](state::Connection& conn) {
        auto left = quorvane_sync::store::outbox::len(conn);
        return left ? *left : ~std::uint64_t{0};
    });
    EXPECT_EQ(waiting, 0u);
}

}  // namespace
}  // namespace join_lend
}  // namespace quorvane::sync_client
