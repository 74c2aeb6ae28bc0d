// A settings change the data folder cannot take (a full disk, made to fail
// at the file replacement's fault point) is answered as a storage failure
// in words and leaves the store at what the file holds.
#include <gtest/gtest.h>

#include <cerrno>

#include "quorvane_support/faults.hpp"
#include "settings_sync/commands.hpp"
#include "settings_sync/snapshot_dto.hpp"
#include "settings_sync/store.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::settings_sync::unsaved_testing {
namespace {

using dispatch::testing::parsed;

class UnsavedSetting : public dispatch::testing::DispatchTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(register_commands(dispatcher));
        store->adopt_cache(nlohmann::json::object());
        states.manage(store);
    }
    void TearDown() override { quorvane_support::faults::disarm(); }
    std::string file_text() const {
        return quorvane::testing::read_file(folder.path() / std::string(kSettingsFile));
    }

    quorvane::testing::TempFolder folder;
    std::shared_ptr<SettingsStore> store = SettingsStore::open(folder.path());
};

TEST_F(UnsavedSetting, a_full_disk_answers_a_storage_error_and_the_old_value_stays) {
    const std::string on_disk = file_text();
    const auto revision = store->snapshot().revision;
    quorvane_support::faults::Plan plan;
    plan.fail_at = 1;
    plan.fail_errno = ENOSPC;
    quorvane_support::faults::arm(plan);

    const auto sent = send("settings_set", R"({"key":"theme","value":"dark"})");
    quorvane_support::faults::disarm();
    ASSERT_FALSE(sent.reply.ok);
    EXPECT_EQ(parsed(sent.reply)["kind"], "storage");
    EXPECT_NE(parsed(sent.reply)["message"].get<std::string>().find("No space left on device"), std::string::npos)
        << sent.reply.json;
    EXPECT_EQ(store->stored(*of_storage("theme")), Value::text("system"));
    EXPECT_FALSE(store->record(*of_storage("theme"))->pending);
    EXPECT_TRUE(store->pending_uploads().empty());
    EXPECT_GT(store->snapshot().revision, revision);
    EXPECT_EQ(file_text(), on_disk);
    EXPECT_TRUE(events.named(kSettingsChanged).empty());

    // Once there is room the same change is taken and saved.
    ASSERT_TRUE(send("settings_set", R"({"key":"theme","value":"dark"})").reply.ok);
    EXPECT_EQ(SettingsStore::open(folder.path())->stored(*of_storage("theme")), Value::text("dark"));
}

}  // namespace
}  // namespace quorvane::settings_sync::unsaved_testing
