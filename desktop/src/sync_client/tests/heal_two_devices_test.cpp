// Deletions made while no engine ran on one device reach the other once
// the first heals and both pass: a note moved to the trash, a note deleted
// for good, a category removed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_sync/engine.hpp>

#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync_client/direct_writes.hpp"
#include "sync_client/drive/loop.hpp"
#include "sync_client/tests/two_device_fixture.hpp"

namespace quorvane::sync_client {
namespace {

namespace repository = quorvane_storage::repository;
namespace categories = quorvane_storage::categories;
namespace trash = quorvane_storage::trash;
using quorvane_storage::domain::Uuid;

const Uuid kTrashed = *Uuid::parse("1A8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A21");
const Uuid kPurged = *Uuid::parse("2B8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A22");
const Uuid kCategory = *Uuid::parse("3C8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A23");

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class HealTwoDevicesTest : public testing::TwoDeviceTest {
protected:
    static void seed(Device& device) {
        device.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
            ASSERT_TRUE(slot && slot->library_engine());
            const auto at = quorvane_storage::domain::Timestamp(std::chrono::milliseconds(wall_ms() - 3'600'000));
            auto done = slot->library_engine()->mutate(conn, at, [&](quorvane_sync::engine::Mutation& m)
                                                                     -> quorvane_sync::engine::SyncResult<void> {
                for (const auto& id : {kTrashed, kPurged}) {
                    if (auto saved = m.save_entry(repository::Entry::make(id, "shared", at)); !saved)
                        return quorvane_support::fail(saved.error());
                }
                if (auto saved = m.save_category(categories::Category{kCategory, "Errands", "e", "", ""}, 0); !saved)
                    return quorvane_support::fail(saved.error());
                return {};
            });
            ASSERT_TRUE(done) << done.error().message();
        });
    }
    template <class Read>
    static auto read(Device& device, Read&& body) {
        return device.notebook->with_conn([&](state::Connection& conn) { return body(conn); });
    }
};

TEST_F(HealTwoDevicesTest, deletions_made_without_an_engine_reach_the_other_device) {
    bring_up(a, "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
    bring_up(b, "7C3D4E5F-6071-4283-9495-B6C7D8E9FA0B");
    ASSERT_TRUE(drive(b));
    seed(a);
    ASSERT_TRUE(drive(a));
    ASSERT_TRUE(drive(b));
    ASSERT_TRUE(read(b, [](state::Connection& conn) { return repository::count(conn); }).value_or(0) == 2);

    // A's engine cannot run: the writes go straight to the notebook.
    a.notebook->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) { slot.reset(); });
    ASSERT_TRUE(sync::direct_writes::stamp(a.notebook->path()));
    const std::int64_t now = wall_ms();
    ASSERT_TRUE(read(a, [&](state::Connection& conn) { return trash::trash(conn, kTrashed, now, now); }));
    ASSERT_TRUE(read(a, [&](state::Connection& conn) { return trash::trash(conn, kPurged, now, now); }));
    ASSERT_TRUE(read(a, [&](state::Connection& conn) { return trash::forget(conn, kPurged); }));
    ASSERT_TRUE(read(a, [&](state::Connection& conn) { return categories::remove(conn, kCategory); }));

    a.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
        auto resumed = state::resume_engine(conn, a.notebook->session());
        ASSERT_TRUE(resumed && resumed->engine);
        slot = std::move(resumed->engine);
    });
    auto healed = direct_writes::heal(*a.notebook);
    ASSERT_TRUE(healed) << healed.error().display();
    auto pushed = drive(a);
    ASSERT_TRUE(pushed) << pushed.error().health << " " << pushed.error().error.display();
    EXPECT_EQ(pushed->unpushed, 0u);
    auto pulled = drive(b);
    ASSERT_TRUE(pulled) << pulled.error().health << " " << pulled.error().error.display();

    read(b, [&](state::Connection& conn) {
        EXPECT_EQ(repository::count(conn).value_or(-1), 0);
        auto in_trash = trash::fetch(conn, kTrashed);
        EXPECT_TRUE(in_trash && *in_trash) << "moved to the trash there too";
        auto purged = trash::fetch(conn, kPurged);
        EXPECT_TRUE(purged && !*purged) << "forgotten there too";
        auto kept = categories::all(conn);
        EXPECT_TRUE(kept && kept->empty());
        return 0;
    });
}

}  // namespace
}  // namespace quorvane::sync_client
