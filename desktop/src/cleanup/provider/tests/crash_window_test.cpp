/*
 * Stops saves, removals and wipes partway and checks what is left of the setup file, the key item
 * and the marker for an owed key removal. A step is made to fail by refusing a keychain operation
 * or by putting a folder where a file should go. Later checks mostly call make() again, so they
 * see what was stored rather than what the stopped object remembers. Together the tests pin the
 * order of steps: a save or a removal deals with the key before the file, and an owed removal
 * comes before either.
 */
#include "cleanup/provider/tests/provider_fixture.hpp"
#include "durable/durable.hpp"

namespace quorvane::cleanup::provider::testing {
namespace {

using CrashWindow = ProviderTest;
using quorvane::testing::write_file;

// Where a whole-file write of `path` stages its bytes; a folder there makes
// the write fail before the target is touched.
void block_writes_of(const fs::path& path) {
    // The child keeps the folder from being empty, so a plain remove cannot clear it out of the
    // way.
    fs::create_directories(durable::sibling_of(path) / "in-the-way");
}
void unblock_writes_of(const fs::path& path) {
    fs::remove_all(durable::sibling_of(path));
}

// Compared as text with the stored item, so it has to match stored_key_text exactly: compact, with
// "origin" first.
const std::string kKeyB = R"({"origin":"http://127.0.0.1:9090","key":"sk-b"})";

class CrashWindowSaved : public CrashWindow {
protected:
    void SetUp() override {
        CrashWindow::SetUp();
        // The starting point is a setup on port 8080 without a key. The tests then move to port
        // 9090, which is a different origin.
        auto first =
            make()->save(form(ProviderId::Custom, "http://127.0.0.1:8080/v1", "m"), std::nullopt);
        ASSERT_TRUE(first && first->kind == ProviderAnswer::Kind::Done);
    }
    Form move_with_key() const {
        return form(ProviderId::Custom, "http://127.0.0.1:9090/v1", "m", "sk-b");
    }
};

TEST_F(CrashWindowSaved, ASaveStoppedAtTheKeyChangesNothing) {
    refuse(KeychainOp::Set);
    EXPECT_EQ(json_of(make()->save(move_with_key(), std::nullopt)), problem("key", "keychain"));
    keychain().clear_failures();
    EXPECT_EQ(saved(*make())["url"], "http://127.0.0.1:8080/v1");
    // With the key refused, neither record has changed, so the file cannot have been written
    // first.
    EXPECT_FALSE(item());
}

TEST_F(CrashWindowSaved, ASaveStoppedAtTheFileLeavesTheNewKeyBesideTheOldSetup) {
    block_writes_of(setup_path());
    const auto stopped = make()->save(move_with_key(), std::nullopt);
    // A file that cannot be written is an error result, while a refused keychain is an ordinary
    // answer that names the "key" field.
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), "storage");
    EXPECT_TRUE(stopped.error().display().find("the AI provider setup wasn't saved: ") !=
                std::string::npos);
    // The save further down needs the staging place free again.
    unblock_writes_of(setup_path());
    // The key is bound to the new origin, so the old setup has none.
    EXPECT_EQ(item(), kKeyB);
    const auto after = saved(*make());
    EXPECT_EQ(after["url"], "http://127.0.0.1:8080/v1");
    EXPECT_EQ(after["hasKey"], false);
    // Saving the new origin again finds its key: no new one is needed.
    EXPECT_EQ(json_of(make()->save(form(ProviderId::Custom, "http://127.0.0.1:9090/v1", "m"),
                                   std::nullopt))["status"]["saved"]["hasKey"],
              true);
    EXPECT_EQ(item(), kKeyB);
}

TEST_F(CrashWindowSaved, ARemovalStoppedAtTheKeyKeepsTheSetupAndItsKey) {
    ASSERT_TRUE(make()->save(move_with_key(), std::nullopt));
    refuse(KeychainOp::Delete);
    EXPECT_EQ(json_of(make()->remove()), problem("key", "keychain"));
    keychain().clear_failures();
    EXPECT_EQ(saved(*make())["hasKey"], true);
}

TEST_F(CrashWindowSaved, ARemovalStoppedAtTheFileHasAlreadyDeletedTheKey) {
    ASSERT_TRUE(make()->save(move_with_key(), std::nullopt));
    fs::remove(setup_path());
    // A folder with something in it now stands where the setup file was, so deleting the file
    // fails after the key has gone. In this order a stopped removal cannot leave a key behind
    // without its setup.
    fs::create_directories(setup_path() / "in-the-way");
    const auto stopped = make()->remove();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), "storage");
    EXPECT_TRUE(stopped.error().display().find("the AI provider setup wasn't removed: ") !=
                std::string::npos);
    EXPECT_FALSE(item());
}

TEST_F(CrashWindowSaved, AWipeThatCannotMarkStillRemovesTheSetupAndClearsTheKey) {
    ASSERT_TRUE(make()->save(move_with_key(), std::nullopt));
    // Only the marker is blocked. The wipe reports that failure but still carries out its other
    // steps.
    block_writes_of(owed_path());
    const auto stopped = make()->wipe(true);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), "storage");
    EXPECT_TRUE(stopped.error().display().find("the AI provider key wasn't marked for removal: ") !=
                std::string::npos);
    EXPECT_FALSE(fs::exists(setup_path()));
    EXPECT_FALSE(item());
}

TEST_F(CrashWindowSaved, AWipeWhoseKeyDeletionIsRefusedLeavesTheMarkerForTheNextStatus) {
    ASSERT_TRUE(make()->save(move_with_key(), std::nullopt));
    refuse(KeychainOp::Delete);
    auto state = make();
    EXPECT_FALSE(state->wipe(true));
    EXPECT_FALSE(fs::exists(setup_path()));
    EXPECT_TRUE(fs::exists(owed_path()));
    EXPECT_EQ(item(), kKeyB);
    // While the deletion keeps failing, the marker stays and a save stops.
    EXPECT_EQ(saved(*make()), nullptr);
    EXPECT_TRUE(fs::exists(owed_path()));
    // This form brings no key, yet the save still stops, because the old key has to go first.
    EXPECT_EQ(json_of(make()->save(form(ProviderId::Ollama, std::nullopt, "m"), std::nullopt)),
              problem("key", "keychain"));
    EXPECT_FALSE(fs::exists(setup_path()));
    keychain().clear_failures();
    // With the keychain working again, this status call alone finishes the removal and clears the
    // marker.
    EXPECT_EQ(saved(*make()), nullptr);
    EXPECT_FALSE(fs::exists(owed_path()));
    EXPECT_FALSE(item());
}

TEST_F(CrashWindowSaved, AnOwedRemovalIsFinishedBeforeASaveOrARemoval) {
    for (bool by_save : {true, false}) {
        SCOPED_TRACE(by_save ? "save" : "removal");
        // Set up anew on each pass, as the pass before has used up the marker and may have changed
        // the key.
        put_item(kKeyB);
        write_file(owed_path(), "");
        auto state = make();
        // If the owed deletion ran after the save's own write, it would take the new key with it.
        const auto answer = by_save ? state->save(move_with_key(), std::nullopt) : state->remove();
        ASSERT_TRUE(answer && answer->kind == ProviderAnswer::Kind::Done);
        EXPECT_FALSE(fs::exists(owed_path()));
        if (by_save)
            EXPECT_EQ(item(), kKeyB);  // deleted, then the new one written
        else
            EXPECT_FALSE(item());
    }
}

TEST_F(CrashWindow, AWipeAtLaunchRepairKeepsTheKeyUntilTheOwedRemoval) {
    put_item(kKeyB);
    write_file(setup_path(),
               R"({"provider":"custom","url":"http://127.0.0.1:9090/v1","model":"m"})");
    // With false, the wipe leaves the key alone even though the keychain would allow the deletion,
    // and records it as owed.
    ASSERT_TRUE(make()->wipe(false));
    EXPECT_FALSE(fs::exists(setup_path()));
    EXPECT_TRUE(fs::exists(owed_path()));
    EXPECT_EQ(item(), kKeyB);

    refuse(KeychainOp::Delete);
    // A refused deletion keeps the marker, and the warning in the log is the other trace of it.
    make()->finish_owed_removal();
    EXPECT_TRUE(fs::exists(owed_path()));
    const auto log = log_text();
    if (log) {
        EXPECT_NE(log->find("WARN cleanup.owed_key_removal_failed"), std::string::npos) << *log;
    }

    keychain().clear_failures();
    // The marker goes once the key is deleted, so an interrupted removal can be repeated.
    make()->finish_owed_removal();
    EXPECT_FALSE(fs::exists(owed_path()));
    EXPECT_FALSE(item());
}

}  // namespace
}  // namespace quorvane::cleanup::provider::testing
