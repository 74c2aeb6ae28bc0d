// Deletions made while no engine ran on one device reach the other once
// the first heals and both pass: a note moved to the trash, a note deleted
// for good, a category removed, and a note brought back from the trash,
// edited and trashed again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_sync/sync.hpp>

#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync_client/hub/direct_writes.hpp"
#include "sync_client/drive/loop.hpp"
#include "sync_client/tests/two_device_fixture.hpp"

namespace quorvane::sync_client {
namespace {

namespace repository = quorvane_storage::repository;
namespace categories = quorvane_storage::categories;
namespace trash = quorvane_storage::trash;
using quorvane_storage::domain::Uuid;

// The first test needs both notes to start the same and end differently: this one stays readable
// in the trash, while kPurged must be found neither among the notes nor in the trash. The second
// test uses this one alone.
const Uuid kTrashed = *Uuid::parse("1A8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A21");
const Uuid kPurged = *Uuid::parse("2B8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A22");
const Uuid kCategory = *Uuid::parse("3C8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A23");

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Adds the steps both tests share: filling device A through its engine, taking that engine away,
// then bringing it back, healing and passing. The order matters, since seed needs an engine in the
// slot and heal_and_pass expects the direct writes to be done already.
class HealTwoDevicesTest : public testing::TwoDeviceTest {
protected:
    static void seed(Device& device) {
        device.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
            ASSERT_TRUE(slot);
            // An hour back (3,600,000 ms), so whatever a test does later carries a later time. In
            // the second test, run at 12:00, the seed is stamped 11:00, the delete through the
            // engine 11:30 and the direct writes 12:00.
            const auto at = quorvane_storage::domain::Timestamp(std::chrono::milliseconds(wall_ms() - 3'600'000));
            auto done = slot->mutate(conn, at, [&](quorvane_sync::engine::Mutation& m)
                                                                     -> quorvane_sync::SyncResult<void> {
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
    // A's engine cannot run: the writes go straight to the notebook.
    void drop_engine_of_a() {
        // Empties the slot first, then stamps the notebook's path; both tests call this before
        // their first direct write.
        a.notebook->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) { slot.reset(); });
        ASSERT_TRUE(sync::direct_writes::stamp(a.notebook->path()));
    }
    // A's engine back, its heal run, then a pass of A and one of B.
    void heal_and_pass() {
        a.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
            // Resuming can succeed and still hand back no engine, so both are checked before the
            // slot is filled. The slot is filled before the heal runs.
            auto resumed = state::resume_engine(conn, a.notebook->session());
            ASSERT_TRUE(resumed && resumed->engine);
            slot = std::move(resumed->engine);
        });
        auto healed = direct_writes::heal(*a.notebook);
        ASSERT_TRUE(healed) << healed.error().display();
        auto pushed = drive(a);
        ASSERT_TRUE(pushed) << pushed.error().health << " " << pushed.error().error.display();
        // Nothing may be left on A before B passes, or a change missing on B could simply be one A
        // never sent.
        EXPECT_EQ(pushed->unpushed, 0u);
        auto pulled = drive(b);
        ASSERT_TRUE(pulled) << pulled.error().health << " " << pulled.error().error.display();
    }
    // Hands back by value whatever the body returns, so a test can wrap the call in an assertion
    // or keep the result after the connection is given back.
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
    // B must really hold both notes first; otherwise the count of 0 at the end would also hold for
    // a B that never received them. A failed count reads as 0 and stops the test here.
    ASSERT_TRUE(read(b, [](state::Connection& conn) { return repository::count(conn); }).value_or(0) == 2);

    // An ASSERT inside a helper leaves only that helper, so this wrapper is what ends the test
    // when the helper fails.
    ASSERT_NO_FATAL_FAILURE(drop_engine_of_a());
    const std::int64_t now = wall_ms();
    ASSERT_TRUE(read(a, [&](state::Connection& conn) { return trash::trash(conn, kTrashed, now, now); }));
    ASSERT_TRUE(read(a, [&](state::Connection& conn) { return trash::trash(conn, kPurged, now, now); }));
    // This note passes through the trash and is then dropped from it, so A holds no row of it in
    // either place when the heal runs.
    ASSERT_TRUE(read(a, [&](state::Connection& conn) { return trash::forget(conn, kPurged); }));
    ASSERT_TRUE(read(a, [&](state::Connection& conn) { return categories::remove(conn, kCategory); }));

    ASSERT_NO_FATAL_FAILURE(heal_and_pass());

    // Only EXPECT is used in this body: ASSERT returns without a value, which does not compile in
    // a lambda returning an int.
    read(b, [&](state::Connection& conn) {
        // A failed count becomes -1, so it cannot pass for an empty notebook.
        EXPECT_EQ(repository::count(conn).value_or(-1), 0);
        auto in_trash = trash::fetch(conn, kTrashed);
        EXPECT_TRUE(in_trash && *in_trash) << "moved to the trash there too";
        // The outer check says the read worked, the inner one that it found nothing; a failed read
        // does not count as forgotten.
        auto purged = trash::fetch(conn, kPurged);
        EXPECT_TRUE(purged && !*purged) << "forgotten there too";
        auto kept = categories::all(conn);
        EXPECT_TRUE(kept && kept->empty());
        return 0;
    });
}

TEST_F(HealTwoDevicesTest, a_text_edited_before_going_to_the_trash_again_reaches_the_other_devices_trash) {
    bring_up(a, "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
    bring_up(b, "7C3D4E5F-6071-4283-9495-B6C7D8E9FA0B");
    ASSERT_TRUE(drive(b));
    seed(a);
    ASSERT_TRUE(drive(a));
    ASSERT_TRUE(drive(b));
    // Deleted through A's engine; both trashes hold the shared text.
    a.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) {
        const auto at = quorvane_storage::domain::Timestamp(std::chrono::milliseconds(wall_ms() - 1'800'000));
        auto done = slot->mutate(conn, at, [&](quorvane_sync::engine::Mutation& m)
                                                                 -> quorvane_sync::SyncResult<void> {
            if (auto gone = m.delete_entry(kTrashed); !gone) return quorvane_support::fail(gone.error());
            return {};
        });
        ASSERT_TRUE(done) << done.error().message();
    });
    ASSERT_TRUE(drive(a));
    ASSERT_TRUE(drive(b));
    // A failed read and an absent note both give the placeholder text, so a comparison fails with
    // a readable message instead of dereferencing an empty result.
    auto text_in_trash = [](Device& device) {
        return read(device, [](state::Connection& conn) {
            auto held = trash::fetch(conn, kTrashed);
            return held && *held ? (*held)->entry.text : std::string("(not in the trash)");
        });
    };
    // B's trash holds the old text at this point, so finding the edited one there later shows that
    // the trashed copy was replaced, not just kept.
    ASSERT_EQ(text_in_trash(b), "shared");

    // On A with no engine: back from the trash, edited, trashed again.
    ASSERT_NO_FATAL_FAILURE(drop_engine_of_a());
    const auto now = quorvane_storage::domain::Timestamp(std::chrono::milliseconds(wall_ms()));
    read(a, [&](state::Connection& conn) {
        auto back = trash::restore(conn, kTrashed, now);
        EXPECT_TRUE(back && *back);
        auto edited = repository::fetch(conn, kTrashed);
        EXPECT_TRUE(edited && *edited);
        // EXPECT does not leave the lambda, so this return keeps the next line from dereferencing
        // a missing note.
        if (!edited || !*edited) return 0;
        // A full copy in which only the text changes; the id and the other fields stay as the
        // fetch gave them.
        auto later = **edited;
        later.text = "edited while no engine ran";
        EXPECT_TRUE(repository::upsert(conn, later));
        const std::int64_t at = wall_ms();
        EXPECT_TRUE(trash::trash(conn, kTrashed, at, at));
        return 0;
    });
    ASSERT_EQ(text_in_trash(a), "edited while no engine ran");

    ASSERT_NO_FATAL_FAILURE(heal_and_pass());
    EXPECT_EQ(text_in_trash(b), "edited while no engine ran");
    EXPECT_EQ(read(b, [](state::Connection& conn) { return repository::fetch(conn, kTrashed); }).value_or(std::nullopt),
              std::nullopt)
        << "in the trash only";
    // A's own heal and pass must not bring back the older "shared" text that both trashes held
    // before.
    EXPECT_EQ(text_in_trash(a), "edited while no engine ran");
}

}  // namespace
}  // namespace quorvane::sync_client
