// The sync client's state: the runtime status and its generation rule, the
// slots, the ticket of a user-started flow and the one spawn of its threads.
#include "sync_client/hub/sync_state.hpp"

#include <dirent.h>

#include <fstream>
#include <string>

#include "dispatch/events.hpp"
#include "shell/windows/app.hpp"
#include "sync_client/hub/health.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync_client {
namespace {

using testing::ClientTest;

// Covers the sync state's rules one part at a time: pass results, halts, moves, prompts, the held
// key, tickets and threads. Results are settled with the generation read from starts(), and
// clear_halt moves that number on, so a result from an earlier start is dropped. Tickets and kept
// joins follow the same idea, being good only for the notebook, account or epoch they were made
// with.
DriveFailure failure(const char* word, std::optional<std::string> detail = std::nullopt) {
    return DriveFailure{word, BridgeError::sync("x"), std::move(detail), std::nullopt};
}

TEST_F(ClientTest, a_result_of_an_older_generation_changes_nothing) {
    const std::uint64_t noted = sync->starts();
    // Moves the generation on even though nothing is halted, which makes the noted number one too
    // old for both calls below.
    sync->clear_halt();
    EXPECT_FALSE(sync->settle_failure(noted, failure(health::kOffline)));
    EXPECT_FALSE(sync->settle_landing(noted, Landing{health::kOk, false}));
    EXPECT_EQ(sync->runtime().health, "");
    EXPECT_FALSE(sync->runtime().last_synced_ms);

    // With the current generation "notDriven" answers true and records nothing.
    EXPECT_TRUE(sync->settle_failure(sync->starts(), failure(health::kNotDriven)));
    EXPECT_EQ(sync->runtime().health, "");
}

TEST_F(ClientTest, clear_halt_lifts_a_halt_but_keeps_a_word_that_does_not_halt) {
    // Offline is a failure that does not halt, so its word and detail outlive clear_halt.
    ASSERT_TRUE(sync->settle_failure(sync->starts(), failure(health::kOffline, "Relay.Transport")));
    sync->clear_halt();
    EXPECT_EQ(sync->runtime().health, health::kOffline);
    EXPECT_EQ(sync->runtime().detail, "Relay.Transport");
    EXPECT_FALSE(sync->runtime().halted);

    // One number serves the three results below because settling does not move the generation;
    // only the clear_halt after them does, to before + 1.
    const std::uint64_t before = sync->starts();
    ASSERT_TRUE(sync->settle_failure(before, DriveFailure{health::kDeviceLimit, BridgeError::sync("x"), std::nullopt, 5}));
    EXPECT_TRUE(sync->runtime().halted);
    EXPECT_EQ(sync->runtime().limit, 5u);
    // The flag in the landing is false, so the full storage can only come from the health word.
    ASSERT_TRUE(sync->settle_landing(before, Landing{health::kQuotaExceeded, false}));
    EXPECT_TRUE(sync->storage_full()) << "the word alone says the storage is full";
    // The landing replaced the device limit word, so the failure is settled again to give
    // clear_halt a halt to lift.
    ASSERT_TRUE(sync->settle_failure(before, DriveFailure{health::kDeviceLimit, BridgeError::sync("x"), std::nullopt, 5}));
    sync->clear_halt();
    const Runtime cleared = sync->runtime();
    EXPECT_EQ(cleared.generation, before + 1);
    EXPECT_FALSE(cleared.halted);
    EXPECT_FALSE(cleared.storage_full);
    EXPECT_EQ(cleared.health, "");
    EXPECT_FALSE(cleared.limit);
}

TEST_F(ClientTest, only_a_stop_on_the_device_limit_is_started_again) {
    // This word halts the loop too, but a freed device place does not cure it, so the restart must
    // leave it alone.
    ASSERT_TRUE(sync->settle_failure(sync->starts(), failure(health::kUnauthorized)));
    const std::uint64_t nudges = sync->nudges();
    sync->start_if_stopped_on_the_limit();
    EXPECT_TRUE(sync->runtime().halted);
    EXPECT_EQ(sync->nudges(), nudges);

    ASSERT_TRUE(sync->settle_failure(sync->starts(), DriveFailure{health::kDeviceLimit, BridgeError::sync("x"), std::nullopt, 3}));
    sync->start_if_stopped_on_the_limit();
    EXPECT_FALSE(sync->runtime().halted);
    EXPECT_EQ(sync->nudges(), nudges + 1);
}

TEST_F(ClientTest, moves_and_their_keys_are_kept_per_run_and_epoch) {
    // The returned run is the lock on moving: while it is held a second begin yields nothing, and
    // dropping it frees the place.
    auto run = sync->moves().begin();
    ASSERT_TRUE(run);
    EXPECT_FALSE(sync->moves().begin()) << "a run is under way";
    run.reset();
    EXPECT_TRUE(sync->moves().begin());

    // Kept for account "A" at epoch 7. A lookup must match both, so "A" at 8 and "B" at 7 find
    // nothing.
    sync->moves().keep_join(MoveJoin{"A", "key", 7, false});
    EXPECT_FALSE(sync->moves().moving_for("A", 8));
    EXPECT_FALSE(sync->moves().moving_for("B", 7));
    // Takes no account: it marks the join that is being kept, whose opened field began as false.
    sync->moves().key_opened();
    ASSERT_TRUE(sync->moves().moving_for("A", 7));
    EXPECT_TRUE(sync->moves().moving_for("A", 7)->opened);
}

TEST_F(ClientTest, a_session_change_cancels_an_open_lock_prompt) {
    // The flag is shared, so this copy sees the change. The next call hands out another flag,
    // still down, so a later prompt does not start out cancelled.
    Flag prompt = sync->pairing().lock_prompt_cancel();
    sync->note_compaction_size(10'485'760);
    sync->session_changed();
    EXPECT_TRUE(prompt->load());
    EXPECT_FALSE(sync->pairing().lock_prompt_cancel()->load());
    EXPECT_FALSE(sync->runtime().too_large);
}

TEST_F(ClientTest, the_account_key_is_read_once_and_then_held) {
    sign_in();
    auto account = account_id(*state);
    ASSERT_TRUE(account);
    auto none = sync->keys().account_key(*state);
    // Two layers: the read succeeded, and the inner value is empty because no key is stored. That
    // empty answer is not held, as the read after the store finds the key.
    ASSERT_TRUE(none) << none.error().display();
    EXPECT_FALSE(*none);

    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(7);
    ASSERT_TRUE(auth::store_account_key(state->keychain(), *account, AccountKey::of(bytes)));
    auto read = sync->keys().account_key(*state);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, AccountKey::of(bytes));
    ASSERT_TRUE(sync->keys().holds_account_key(*state, *account));
    EXPECT_TRUE(*sync->keys().holds_account_key(*state, *account));

    // Ending the session empties the slot the account state was handed.
    state->adopt_sync_cache(sync->keys().account_cache());
    state->sign_out_locally();
    // The cached key is guarded by the slot's own lock, so it is taken before looking inside.
    std::lock_guard lock(sync->keys().account_cache()->lock);
    EXPECT_FALSE(sync->keys().account_cache()->key);
}

TEST_F(ClientTest, a_ticket_fails_once_the_notebook_was_emptied_and_reopened) {
    sign_in();
    const EntryTicket ticket = EntryTicket::take(*notebook, *state);
    EXPECT_TRUE(ticket.still_good(*notebook, *state));
    {
        // The door stays closed for as long as this value lives, and opens at the end of the
        // block.
        auto door = notebook->close_door();
        ASSERT_TRUE(door);
        auto closed = ticket.still_good(*notebook, *state);
        ASSERT_FALSE(closed);
        EXPECT_EQ(closed.error().display(), BridgeError::busy(kLeavingOrEmptied).display());
    }
    // Open again, the same user still signed in: the door moved on.
    EXPECT_FALSE(ticket.still_good(*notebook, *state));
    // Only the old ticket is spent; one taken after the reopening is good at once.
    EXPECT_TRUE(EntryTicket::take(*notebook, *state).still_good(*notebook, *state));
}

// Threads of this process whose kernel name is `name` (15 bytes at most).
int threads_named(const std::string& name) {
    // Answers -1 when the task folder cannot be opened, which no real count can be.
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        // Adds 1 on an exact match only, so "quorvane-sync" does not count "quorvane-sync-l",
        // which is just 15 bytes long. A thread that ends during the walk leaves the line empty
        // and adds 0.
        count += line == name;
    }
    ::closedir(tasks);
    return count;
}

TEST_F(ClientTest, a_second_spawn_starts_no_thread_and_installs_no_hook) {
    // The threads outlive the test, so what they reach is kept for the
    // program's life.
    static auto* own_platform = new shell::headless::HeadlessPlatform;
    static auto* registry = new dispatch::StateRegistry;
    static auto* events = new dispatch::RecordingEventSink;
    static auto* app = new shell::AppHandle(*own_platform, *registry, *events, {});
    registry->manage(notebook);
    registry->manage(sync);
    // Registers the same sync state a second time under its interface type, so a lookup by either
    // type reaches one object.
    registry->manage<sync::DriveSeam>(sync);
    registry->manage(auth::AuthState::with_owed(owed, *own_platform, "", "linux"));
    // Counted beforehand because other tests in this process may have left such threads running;
    // the checks look for one more, not for one.
    const int loops = threads_named("quorvane-sync");
    const int lives = threads_named("quorvane-sync-l");
    ASSERT_TRUE(sync->spawn(*app, ""));
    // A new thread takes its name some time after spawn returns, so the counts are polled.
    ASSERT_TRUE(quorvane::testing::eventually(
        [&] { return threads_named("quorvane-sync") == loops + 1 && threads_named("quorvane-sync-l") == lives + 1; }));
    sync->hooks().announce_notices_changed();
    EXPECT_EQ(events->named("sync:notices").size(), 1u);

    EXPECT_FALSE(sync->spawn(*app, ""));
    sync->hooks().announce_notices_changed();
    // One event per announcement makes two in all; a second hook would have sent two the second
    // time, making three.
    EXPECT_EQ(events->named("sync:notices").size(), 2u) << "the hook was not installed twice";
    EXPECT_EQ(threads_named("quorvane-sync"), loops + 1);
    EXPECT_EQ(threads_named("quorvane-sync-l"), lives + 1);
}

}  // namespace
}  // namespace quorvane::sync_client
