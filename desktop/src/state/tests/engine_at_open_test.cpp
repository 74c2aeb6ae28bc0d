/*
 * Checks that a sync engine outlives the closing of its notebook: one opening installs it and
 * saves an entry through it, and a second opening of the same path must find it in the slot with
 * its clock and queue as they were. Both openings go through the fixture, whose temporary folder
 * lasts for the whole test, so what the second one sees can only have come from disk.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/sync.hpp>

#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/direct_writes_owed.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::state {
namespace {

constexpr const char* kDevice = "5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";

class EngineAtOpen : public ::testing::Test {
protected:
    quorvane::testing::TempFolder dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    std::filesystem::path path = dir.path() / "quorvane.db";

    std::unique_ptr<NotebookState> open() {
        auto opened = NotebookState::open(path);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().display());
        return opened ? std::move(opened).value() : nullptr;
    }
};

TEST_F(EngineAtOpen, AnInstalledEngineIsResumedWithItsClockAndWritesQueueOps) {
    quorvane_sync::Hlc clock = 0;
    {
        auto notebook = open();
        ASSERT_TRUE(notebook);
        IdentityInstaller installer(kDevice);
        auto installed = notebook->with_engine_slot(
            [&](sync::EngineSlot& slot, Connection& writer) { return notebook->install_on_slot(slot, writer, installer); });
        ASSERT_TRUE(installed) << installed.error().display();
        // A second install finds the engine in place and changes nothing.
        IdentityInstaller other("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
        ASSERT_TRUE(notebook->with_engine_slot(
            [&](sync::EngineSlot& slot, Connection& writer) { return notebook->install_on_slot(slot, writer, other); }));
        notebook->with_engine_slot([&](sync::EngineSlot& slot, Connection& writer) {
            ASSERT_TRUE(slot);
            auto entry = quorvane_storage::repository::Entry::make(
                *quorvane_storage::domain::Uuid::parse("0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20"), "kept",
                quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
            ASSERT_TRUE(quorvane_storage::write(writer, [&](Connection& conn) {
                return sync::NotebookEngine(*slot).save_entry(conn, entry, entry.updatedAt);
            }, [](quorvane_storage::StorageError e) { return sync::SyncFailure{false, e.to_string()}; }));
            // Read after the save, so that it takes in whatever the save did to the clock. It is
            // kept outside the block because the slot it comes from is gone by the second opening.
            clock = slot->clock().last();
            EXPECT_EQ(slot->clock().device().text(), kDevice);
        });
        notebook->close_at_exit();
    }
    auto notebook = open();
    ASSERT_TRUE(notebook);
    EXPECT_EQ(notebook->sync_standing(), SyncStanding::Readable);
    EXPECT_FALSE(std::filesystem::exists(sync::direct_writes::marker_beside(path)));
    notebook->with_engine_slot([&](sync::EngineSlot& slot, Connection& writer) {
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->clock().last(), clock);
        // One entry was saved, so one op waits; opening again has neither sent it off nor queued
        // it twice.
        EXPECT_EQ(*quorvane_sync::store::outbox::len(writer), 1u);
    });
}

}  // namespace
}  // namespace quorvane::state
