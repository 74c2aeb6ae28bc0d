// Two devices of one account, each with its own notebook, keychain and
// binding, driven by the product's passes against the service fake's relay:
// a note saved on one reaches the other's notebook, and the other's windows
// are told its notebook changed.
#include <gtest/gtest.h>

#include <fstream>

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/write.hpp>

#include "auth/key_slots.hpp"
#include "quorvane_sync/relay.hpp"
#include "quorvane_sync/store.hpp"
#include "auth/keyring.hpp"
#include "sync_client/drive/loop.hpp"
#include "relay_routes.hpp"
#include "sync_client/tests/two_device_fixture.hpp"

namespace quorvane::sync_client {
namespace {


// Both devices read and write this one id. The parsed result is dereferenced without a check, so
// the text must stay a valid UUID, and in the same spelling that id.text() gives back, because the
// hook results are compared with it as strings.
const char* const kNoteId = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";

// Adds local access to a device's notebook on top of the fixture: these helpers send nothing, so a
// text moves between a and b only when a test drives a pass.
class TwoDevicesTest : public testing::TwoDeviceTest {
protected:
    static void save_note(Device& device, const std::string& text) {
        // The ASSERTs inside return from the lambda they stand in, which is why both the lambda
        // and save_note return void.
        device.notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            ASSERT_TRUE(slot);
            // Successive saves carry the same id and the same updatedAt, so they are edits of one
            // note that differ only in text.
            auto entry = quorvane_storage::repository::Entry::make(
                *quorvane_storage::domain::Uuid::parse(kNoteId), text,
                quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
            // The save uses the connection handed in by the write, not the outer writer. The
            // second lambda turns a StorageError of the write itself into the SyncFailure that the
            // save reports with.
            ASSERT_TRUE(quorvane_storage::write(writer, [&](state::Connection& conn) {
                return sync::NotebookEngine(*slot).save_entry(conn, entry, entry.updatedAt);
            }, [](quorvane_storage::StorageError e) { return sync::SyncFailure{false, e.to_string()}; }));
        });
    }
    // Gives 0 for a failed load, a missing row and a cursor that does not parse alike, so 0 means
    // that no usable position is stored.
    static std::uint64_t cursor_position(Device& device) {
        return device.notebook->with_conn([](state::Connection& conn) -> std::uint64_t {
            auto row = quorvane_sync::store::cursor::load(conn);
            if (!row || !*row) return 0;
            const auto cursor = quorvane_sync::relay::Cursor::parse((*row)->cursor);
            return cursor ? cursor->position : 0;
        });
    }
    // A failed fetch and a missing note both give nullopt, so an expectation on the text fails
    // cleanly instead of dereferencing nothing.
    static std::optional<std::string> note_text(Device& device) {
        return device.notebook->with_conn([](state::Connection& conn) -> std::optional<std::string> {
            auto found = quorvane_storage::repository::fetch(conn, *quorvane_storage::domain::Uuid::parse(kNoteId));
            if (!found || !*found) return std::nullopt;
            return (*found)->text;
        });
    }
};

TEST_F(TwoDevicesTest, a_note_saved_on_one_device_reaches_the_other) {
    bring_up(a, "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
    bring_up(b, "7C3D4E5F-6071-4283-9495-B6C7D8E9FA0B");
    // B makes its first pass while the relay has no note of A's. The note can then arrive only in
    // the later pass, the one the hooks below watch.
    auto first_b = drive(b);
    ASSERT_TRUE(first_b) << first_b.error().health << " " << first_b.error().error.display();

    save_note(a, "written on A");
    auto pushed = drive(a);
    ASSERT_TRUE(pushed) << pushed.error().health << " " << pushed.error().error.display();
    // Nothing may be left waiting on A, otherwise a miss on B could come from the push rather than
    // the pull.
    EXPECT_EQ(pushed->unpushed, 0u);

    int changed = 0;
    std::optional<std::vector<std::string>> told;
    // Installed after B's first pass, so that pass is not counted. A null list leaves told empty,
    // which differs from a list of one id and fails the check below.
    b.sync->hooks().install_notebook_changed([&](const AppHooks::ChangedNotes& notes) {
        ++changed;
        told.reset();
        if (!notes) return;
        told.emplace();
        for (const auto& id : *notes) told->push_back(id.text());
    });
    std::vector<std::string> embedded;
    // Ids are appended across calls, so a note reported twice would give two entries and fail the
    // comparison.
    b.sync->hooks().install_notes_written([&](state::NotebookState&, const std::vector<quorvane_storage::domain::Uuid>& ids) {
        for (const auto& id : ids) embedded.push_back(id.text());
    });
    auto pulled = drive(b);
    ASSERT_TRUE(pulled) << pulled.error().health << " " << pulled.error().error.display();
    EXPECT_EQ(note_text(b), "written on A");
    EXPECT_EQ(changed, 1) << "the windows of B are told once";
    EXPECT_EQ(told, std::vector<std::string>{kNoteId}) << "of the one note the pass wrote, not of the whole notebook";
    EXPECT_EQ(embedded, std::vector<std::string>{kNoteId}) << "the note's vector is brought up to date";
}

TEST_F(TwoDevicesTest, answers_that_are_not_whole_or_not_the_relays_never_stop_sync) {
    using quorvane::testing::RelayFault;
    using quorvane::testing::RelayRoute;
    using FaultKind = RelayFault::Kind;
    bring_up(a, "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
    bring_up(b, "7C3D4E5F-6071-4283-9495-B6C7D8E9FA0B");
    ASSERT_TRUE(drive(b));
    const PassSteps steps = product_steps(b.auth->api().base());
    struct Case {
        const char* what;
        FaultKind kind;
    };
    // The first two cases spoil the whole answer; the other four return a page whose ops are
    // missing, repeated or out of order.
    const Case cases[] = {
        {"a captive portal's page", FaultKind::Html},
        {"a body that is not JSON", FaultKind::NotJson},
        {"a page without its first op", FaultKind::DropFirstOp},
        {"a page emptied, more promised", FaultKind::EmptyPage},
        {"an op served twice", FaultKind::RepeatOp},
        {"a page reversed", FaultKind::ReversePage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        save_note(a, c.what);
        // A pushes before the fault is set, so the bad answer meets B's pull and the new text is
        // already at the relay.
        ASSERT_TRUE(drive(a));
        // A page lie meets the page read, after the check at the cursor.
        const bool page_lie = c.kind != FaultKind::Html && c.kind != FaultKind::NotJson;
        // With a cursor above 0, a page lie lets one Pull call through and hits the second; at
        // cursor 0 it hits the first. Html and NotJson hit the first call in either case.
        service.relay().fault(RelayRoute::Pull,
                              RelayFault::of(c.kind).after_calls(page_lie && cursor_position(b) > 0 ? 1 : 0));
        std::uint32_t failures = 0;
        int passes = 0;
        // Each case saves a different text, so the one left by the previous case cannot end this
        // loop early. It stops after one pass when the text has arrived.
        while (note_text(b) != std::optional<std::string>(c.what) && passes < 2) {
            loop_pass(States{b.notebook, b.sync, b.auth}, false, failures, steps);
            ++passes;
            const Runtime seen = b.sync->runtime();
            EXPECT_FALSE(seen.halted) << seen.health;
            EXPECT_NE(seen.health, health::kRelayBehind);
            EXPECT_NE(seen.health, health::kUnexpected);
        }
        EXPECT_EQ(note_text(b), c.what) << "within two passes, with nobody acting";
        // Keeps a fault that was not used up from reaching the next case or the last drive.
        service.relay().clear_faults();
    }
    // With the faults gone, an ordinary pass must succeed and report kOk, so no case may leave
    // lasting trouble behind.
    const auto last = drive(b);
    ASSERT_TRUE(last) << last.error().health;
    EXPECT_EQ(last->health, health::kOk);
}

}  // namespace
}  // namespace quorvane::sync_client
