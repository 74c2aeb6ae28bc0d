#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <chrono>
#include <functional>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "file_counts.hpp"
#include "quorvane_storage/deferred_log_sync.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/backup/lending_relay.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/crypto/label.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "store/held.hpp"
#include "store/pushed.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "relay_hooks.hpp"
#include "relay_test_names.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {


constexpr const char* kPushAccount = "6F1C2B3A-0000-4000-8000-0000000000A1";
constexpr std::int64_t kPushNowMs = 1'783'762'600'000;
const Timestamp kPushNow{std::chrono::milliseconds{kPushNowMs}};

template <class T>
T pushed_ok(quorvane_support::Result<T, DriveError> result) {
    if (!result) throw std::runtime_error(result.error().debug());
    return std::move(result).value();
}

template <class T>
DriveError push_refused(quorvane_support::Result<T, DriveError> result) {
    if (result) throw std::runtime_error("expected a failure");
    return std::move(result).error();
}

std::optional<RelayError::Kind> push_relay_kind(const DriveError& error) {
    const auto* failure = error.get_if<DriveError::Relay>();
    return failure ? std::optional(failure->error.kind) : std::nullopt;
}

class PassSteps : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        cell_->set(backup::Session::signed_in(*AccountId::parse(kPushAccount), "apple", std::nullopt));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), cell_)));
    }

    relay::PassContext pass(const relay::SyncRelay& through) {
        return relay::PassContext{*engine_, through, key_, cell_->get(), kPushNow};
    }
    relay::RelayDeviceId registered() {
        auto id = pushed_ok(relay::register_as(pass(account_), conn(), "desk", false));
        return id;
    }
    void save_note(int n) {
        char text[32];
        std::snprintf(text, sizeof text, "note %03d", n % 1000);
        quorvane_storage::repository::Entry entry{.id = rid(n).uuid(), .text = text};
        entry.createdAt = entry.updatedAt = kPushNow - std::chrono::minutes(1);
        ok(engine_->mutate(conn(), kPushNow, [&](engine::Mutation& m) { return m.save_entry(entry); }));
    }
    void delete_note(int n) {
        ok(engine_->mutate(conn(), kPushNow, [&](engine::Mutation& m) { return m.delete_entry(rid(n).uuid()); }));
    }
    std::vector<Op> waiting() {
        std::vector<Op> ops;
        for (auto& p : ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max())))
            ops.push_back(std::move(p.op));
        return ops;
    }
    std::vector<crypto::envelope::Idem> idems_of(const std::vector<Op>& ops) {
        std::vector<crypto::envelope::Idem> out;
        for (const auto& op : ops) out.push_back(crypto::envelope::idem_for(key_, op));
        return out;
    }
    std::vector<crypto::envelope::Idem> logged() {
        std::vector<crypto::envelope::Idem> out;
        for (const auto& entry : fake_.log(kPushAccount)) out.push_back(entry.op.idem);
        return out;
    }
    std::uint64_t delete_head() { return ok(store::cursor::pushed_delete_head(conn())); }

    std::shared_ptr<backup::SessionCell> cell_ = std::make_shared<backup::SessionCell>();
    std::optional<engine::Engine> engine_;
    AccountKey key_ = fixture_key();
    ManualClock clock_;
    FakeRelay fake_{clock_.source()};
    FakeAccountRelay account_ = fake_.account(kPushAccount);
};

TEST_F(PassSteps, drain_pushes_oldest_first_and_acknowledges_each_accepted_batch_with_its_texts_held) {
    const auto device_id = registered();
    for (int n = 1; n <= 3; ++n) save_note(n);
    const auto first = idems_of(waiting());
    HookedRelay counted(account_);
    const auto drained = pushed_ok(relay::drain(pass(counted), conn(), device_id, 2, 5));
    EXPECT_EQ(drained.pushed, 5u + 3u) << "the running count goes on";
    EXPECT_EQ(drained.waiting, 0u);
    EXPECT_FALSE(drained.over_quota);
    EXPECT_EQ(counted.calls, 2) << "batches of two";
    EXPECT_EQ(logged(), first);
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
    EXPECT_EQ(ok(store::held::held(conn())).size(), 3u) << "every pushed text is held";
    EXPECT_EQ(delete_head(), 0u) << "no delete pushed";

    delete_note(2);
    save_note(4);
    const auto second = idems_of(waiting());
    const auto after = pushed_ok(relay::drain(pass(account_), conn(), device_id, 0, 0));
    EXPECT_EQ(after.pushed, 2u) << "a batch below one acts as one";
    EXPECT_EQ(delete_head(), 4u) << "raised to the head the delete's batch was answered with, not the later one";
    auto all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(logged(), all);
    EXPECT_EQ(pushed_ok(relay::drain(pass(counted), conn(), device_id, 2, 0)).pushed, 0u) << "nothing left to push";
}

TEST_F(PassSteps, over_quota_ends_the_drain_with_the_rest_waiting) {
    const auto device_id = registered();
    for (int n = 1; n <= 5; ++n) save_note(n);
    const auto body = crypto::envelope::seal_op(key_, waiting().front()).body.size();
    auto limits = fake_.limits(kPushAccount);
    limits.quota_bytes = 2 * body + body / 2;
    fake_.set_limits(kPushAccount, limits);
    const auto drained = pushed_ok(relay::drain(pass(account_), conn(), device_id, 2, 0));
    EXPECT_EQ(drained.pushed, 2u);
    EXPECT_EQ(drained.waiting, 3u);
    EXPECT_TRUE(drained.over_quota);
    EXPECT_EQ(ok(store::outbox::len(conn())), 3u);
    EXPECT_EQ(fake_.log(kPushAccount).size(), 2u);
}

TEST_F(PassSteps, a_batch_too_large_for_the_relay_goes_in_halves_down_to_one_op) {
    struct Case {
        const char* what;
        int ops;
        int limit_in_ops;  // 0: not even one op fits
        int pushes;        // push calls the drain makes
        bool too_large;
    };
    const Case cases[] = {
        {"256 over a limit of 128", 256, 128, 3, false},
        {"three over a limit of one: the size stays small", 3, 1, 5, false},
        {"one op refused alone waits", 1, 0, 1, true},
    };
    int next_note = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto device_id = registered();
        for (int n = 0; n < c.ops; ++n) save_note(next_note++);
        const auto ops = waiting();
        const auto body = crypto::envelope::seal_op(key_, ops.front()).body.size();
        for (const auto& op : ops) ASSERT_EQ(crypto::envelope::seal_op(key_, op).body.size(), body);
        auto limits = fake_.limits(kPushAccount);
        limits.push_byte_limit = c.limit_in_ops > 0 ? c.limit_in_ops * body : body - 1;
        fake_.set_limits(kPushAccount, limits);
        const auto before = fake_.log(kPushAccount).size();

        HookedRelay counted(account_);
        auto drained = relay::drain(pass(counted), conn(), device_id, 256, 0);
        EXPECT_EQ(counted.calls, c.pushes);
        if (c.too_large) {
            ASSERT_TRUE(drained) << drained.error().debug();
            ASSERT_TRUE(drained->refused);
            EXPECT_EQ(drained->refused->kind, RelayError::Kind::TooLarge);
            EXPECT_EQ(drained->waiting, 1u);
            EXPECT_EQ(ok(store::outbox::len(conn())), 1u) << "the refused op waits";
            ok(store::outbox::ack(conn(), std::vector<Stamp>{ops.front().stamp()}));
        } else {
            ASSERT_TRUE(drained) << drained.error().debug();
            EXPECT_EQ(drained->pushed, static_cast<std::uint64_t>(c.ops));
            EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
            auto tail = logged();
            tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(before));
            EXPECT_EQ(tail, idems_of(ops)) << "in outbox order";
        }
    }
}

// Changes the queue while a push is on the wire (the writer is lent then),
// as a note saved or a row taken meanwhile would, then forwards the push.
struct QueueChangedMeanwhile : HookedRelay {
    using HookedRelay::HookedRelay;
    std::function<void(int)> during;  // with the push's number, from 1
    mutable int pushes = 0;
    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& r) const override {
        if (during) during(++pushes);
        return HookedRelay::push(r);
    }
};

TEST_F(PassSteps, a_queue_changed_while_a_batch_is_on_the_wire_is_read_again_for_the_next) {
    struct Case {
        const char* what;
        int at_push;       // the push during which the queue changes
        int taken;         // the queued op taken from the queue then, -1 none
        bool note_saved;   // a note saved then
    };
    const Case cases[] = {
        {"the op that leads the next batch taken", 1, 2, false},
        {"the last op of a later batch taken", 2, 5, false},
        {"a note saved: it goes out last", 1, -1, true},
        {"nothing changed", 1, -1, false},
    };
    int next_note = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto device_id = registered();
        for (int n = 0; n < 7; ++n) save_note(next_note++);
        const auto ops = waiting();
        std::vector<Op> expected;
        for (int i = 0; i < static_cast<int>(ops.size()); ++i)
            if (i != c.taken) expected.push_back(ops[static_cast<std::size_t>(i)]);
        QueueChangedMeanwhile changing(account_);
        changing.during = [&](int push) {
            if (push != c.at_push) return;
            if (c.taken >= 0) ok(store::outbox::ack(conn(), std::vector<Stamp>{ops[static_cast<std::size_t>(c.taken)].stamp()}));
            if (c.note_saved) {
                save_note(next_note++);
                expected.push_back(waiting().back());
            }
        };
        const auto before = fake_.log(kPushAccount).size();
        const auto drained = pushed_ok(relay::drain(pass(changing), conn(), device_id, 2, 0));
        EXPECT_EQ(drained.pushed, expected.size());
        EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
        auto tail = logged();
        tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(tail, idems_of(expected)) << "what the queue held at each batch's turn, in its order";
    }
}

// The log's syncs counted from before the notebook opens.
class PassStepsSyncs : public PassSteps {
protected:
    void SetUp() override {
        ASSERT_TRUE(counts_.registered());
        PassSteps::SetUp();
    }
    quorvane_storage::testing::FileCounts counts_;
};

// A drain syncs the log before its first push, listing the queue's rows
// then as on the disk. Its records of accepted batches leave the sync to
// later. A batch of listed rows goes without a sync; one with a row queued
// since (a note saved unsynced while the writer was lent) goes only once the
// log was synced after that row's commit: apart, when the batch was read
// while the one before it was on the wire, else on the writer. A commit that
// queues no op asks for no sync. What is pushed is the same either way.
TEST_F(PassStepsSyncs, a_drain_pushes_only_ops_on_the_disk_and_syncs_only_for_rows_queued_since_its_last_sync) {
    struct Case {
        const char* what;
        int deferred_at;    // the push during which such a commit comes, 0 none
        bool queues_a_note; // that commit saves a note (else it writes a table of its own)
        std::vector<bool> unsynced_at_push;
    };
    // Five notes in batches of two: the second batch is read ahead, the last
    // (one op, or two with a note saved meanwhile) read ahead only when the
    // note came before that read, during the first push.
    const Case cases[] = {
        {"only the drain's own records meanwhile", 0, false, {false, true, true}},
        {"a deferred commit of no op during the first push", 1, false, {false, true, true}},
        {"a note saved unsynced during the first push, its batch read ahead", 1, true, {false, true, true}},
        {"a note saved unsynced during the second push, its batch read in its turn", 2, true, {false, true, false}},
    };
    int next_note = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto device_id = registered();
        for (int n = 0; n < 5; ++n) save_note(next_note++);
        auto ops = waiting();
        ASSERT_TRUE(quorvane_storage::sync_log(conn()));
        std::vector<bool> unsynced;
        std::vector<int> syncs_at_push;
        std::optional<int> syncs_at_save;
        QueueChangedMeanwhile watched(account_);
        watched.during = [&](int push) {
            unsynced.push_back(counts_.log_unsynced());
            syncs_at_push.push_back(counts_.log_syncs());
            if (push != c.deferred_at) return;
            const auto lazy = quorvane_storage::DeferredLogSync::open(conn());
            ASSERT_TRUE(lazy && lazy->changed());
            if (c.queues_a_note) {
                save_note(next_note++);
                syncs_at_save = counts_.log_syncs();
                return;
            }
            ASSERT_TRUE(conn().execute_batch("CREATE TABLE IF NOT EXISTS borrowed (x); INSERT INTO borrowed VALUES (1)"));
        };
        const auto before = fake_.log(kPushAccount).size();
        const auto drained = pushed_ok(relay::drain(pass(watched), conn(), device_id, 2, 0));
        EXPECT_EQ(unsynced, c.unsynced_at_push);
        EXPECT_TRUE(counts_.log_unsynced()) << "the last record left to a later sync";
        if (c.queues_a_note) {
            ASSERT_TRUE(syncs_at_save);
            ASSERT_EQ(syncs_at_push.size(), 3u);
            EXPECT_GT(syncs_at_push[2], *syncs_at_save) << "the saved note's op went before its commit was synced";
        }
        const std::size_t saved_meanwhile = c.queues_a_note ? 1 : 0;
        EXPECT_EQ(drained.pushed, ops.size() + saved_meanwhile);
        auto tail = logged();
        tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(tail.size(), ops.size() + saved_meanwhile);
        tail.resize(ops.size());
        EXPECT_EQ(tail, idems_of(ops));
        EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
        EXPECT_EQ(ok(store::held::held(conn())).size(), static_cast<std::size_t>(next_note - 1));
    }
}

// Behind a relay that lends the writer, a batch goes out while the record of
// the one before it is written. Whichever record fails (as a stop before its
// commit leaves it), the relay may hold ops the outbox still keeps: the next
// drain pushes them again under the same op ids, and the relay's log holds
// every op once, in the order made.
TEST_F(PassSteps, a_record_lost_beside_the_next_batch_on_the_wire_leaves_every_op_logged_once) {
    struct Case {
        const char* what;
        std::uint64_t failed_commit;  // the drain's commits counted from 1
        std::size_t logged_by_then;   // of this case's five ops
        std::size_t waiting_then;
    };
    // Five ops in batches of two: the second batch goes while the first's
    // record is written; the short last one is read after the second's.
    const Case cases[] = {
        {"the first batch's record, written while the second was on the wire", 1, 4, 5},
        {"the second batch's record, written before the last batch is read", 2, 4, 3},
        {"the last batch's record", 3, 5, 1},
    };
    engine_->set_writer_lend([](const std::function<void()>& work) { work(); });
    int next_note = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto device_id = registered();
        for (int n = 0; n < 5; ++n) save_note(next_note++);
        const auto ops = waiting();
        const auto before = fake_.log(kPushAccount).size();
        const backup::LendingRelay lending(account_, *engine_, conn());
        quorvane_support::faults::arm(quorvane_support::faults::Plan{std::nullopt, c.failed_commit, EIO, {}});
        const auto stopped = relay::drain(pass(lending), conn(), device_id, 2, 0);
        quorvane_support::faults::disarm();
        ASSERT_FALSE(stopped) << "the failed record fails the drain";
        EXPECT_EQ(fake_.log(kPushAccount).size() - before, c.logged_by_then);
        EXPECT_EQ(ok(store::outbox::len(conn())), c.waiting_then);

        const auto drained = pushed_ok(relay::drain(pass(lending), conn(), device_id, 2, 0));
        EXPECT_EQ(drained.pushed, c.waiting_then);
        auto tail = logged();
        tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(tail, idems_of(ops));
        EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
        EXPECT_EQ(ok(store::held::held(conn())).size(), static_cast<std::size_t>(next_note - 1));
    }
}

TEST_F(PassSteps, an_accepted_batchs_record_keeps_each_op_whole_whether_it_was_read_in_its_turn_or_ahead) {
    // Five notes in batches of two through the lending relay: the first
    // batch read in its turn, the second read ahead while the first is on
    // the wire, the short last one in its turn.
    engine_->set_writer_lend([](const std::function<void()>& work) { work(); });
    const auto device_id = registered();
    for (int n = 1; n <= 5; ++n) save_note(n);
    const auto ops = waiting();
    const backup::LendingRelay lending(account_, *engine_, conn());
    const auto drained = pushed_ok(relay::drain(pass(lending), conn(), device_id, 2, 0));
    EXPECT_EQ(drained.pushed, 5u);
    EXPECT_EQ(logged(), idems_of(ops));
    EXPECT_EQ(ok(store::held::held(conn())).size(), 5u) << "each pushed text is held";
    // Queued again from what the records kept: the ops as they were pushed,
    // their texts with them.
    EXPECT_EQ(ok(store::pushed::send_again(conn(), kPushNow)).queued, 5u);
    EXPECT_EQ(waiting(), ops);
}

TEST_F(PassSteps, registration_keeps_the_handle_and_enrols_the_notebook) {
    EXPECT_EQ(ok(relay::this_device(conn())), std::nullopt);
    const auto id = registered();
    EXPECT_EQ(ok(relay::this_device(conn())), id);
    const auto rows = fake_.device_rows(kPushAccount);
    ASSERT_EQ(rows.size(), 1u);
    const auto label = crypto::label::open_device_label(key_, rows[0].label);
    ASSERT_TRUE(label);
    EXPECT_EQ(*label, "desk") << "the relay sees the label sealed only";
    const auto binding = ok(backup::load(conn()));
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->account.text(), kPushAccount);

    HookedRelay counted(account_);
    EXPECT_EQ(pushed_ok(relay::register_as(pass(counted), conn(), "desk", false)), id);
    EXPECT_EQ(counted.calls, 0) << "a stored handle is answered without the relay";
    const auto again = pushed_ok(relay::register_as(pass(counted), conn(), "desk", true));
    EXPECT_NE(again, id);
    EXPECT_EQ(ok(relay::this_device(conn())), again);

    exec("DELETE FROM \"sync_state\"");
    EXPECT_TRUE(relay::this_device(conn()).error().is<SyncError::NotInstalled>());
}

TEST_F(PassSteps, a_row_registered_before_without_its_handle_kept_is_taken_rather_than_doubled) {
    const auto sealed_for = [&](const DeviceId& device, const AccountKey& key, const char* label) {
        auto sealed = crypto::label::seal_device_label(key, device, label);
        if (!sealed) throw std::runtime_error("sealing failed");
        return std::move(*sealed);
    };
    // Rows that look alike but are not this device's: another device under
    // the same label, this device's salt under another account's key, and
    // another device's label with this device's salt copied in.
    ASSERT_TRUE(account_.register_device(sealed_for(device(2), key_, "desk")));
    auto forged = sealed_for(device(1), fixture_key(0x02), "desk");
    ASSERT_TRUE(account_.register_device(forged));
    auto grafted = sealed_for(device(2), key_, "laptop");
    const auto own_salt = sealed_for(device(1), key_, "laptop");
    std::copy(own_salt.begin() + 1, own_salt.begin() + 17, grafted.begin() + 1);
    ASSERT_TRUE(account_.register_device(grafted));
    // The row a registration left when it stopped before keeping the handle.
    const auto left = account_.register_device(sealed_for(device(1), key_, "desk"));
    ASSERT_TRUE(left);
    ASSERT_EQ(fake_.device_rows(kPushAccount).size(), 4u);

    HookedRelay counted(account_);
    EXPECT_EQ(pushed_ok(relay::register_as(pass(counted), conn(), "desk", false)), *left);
    EXPECT_EQ(ok(relay::this_device(conn())), *left);
    EXPECT_EQ(fake_.device_rows(kPushAccount).size(), 4u) << "no second row for this device";
    const auto binding = ok(backup::load(conn()));
    ASSERT_TRUE(binding) << "the notebook is enrolled as by a registration";

    // Registering again after the relay forgot the stored handle never
    // takes that handle's row back.
    const auto again = pushed_ok(relay::register_as(pass(counted), conn(), "desk", true));
    EXPECT_NE(again, *left);
    EXPECT_EQ(fake_.device_rows(kPushAccount).size(), 5u);
}

TEST_F(PassSteps, a_row_this_device_left_under_a_label_changed_since_is_its_own) {
    // The row was registered as "PC (old-host)"; the host was renamed before
    // the next launch, which registers as "PC (new-host)".
    auto sealed = crypto::label::seal_device_label(key_, device(1), "PC (old-host)");
    ASSERT_TRUE(sealed);
    const auto left = account_.register_device(*sealed);
    ASSERT_TRUE(left);
    ASSERT_TRUE(account_.register_device(*crypto::label::seal_device_label(key_, device(2), "PC (new-host)")));

    HookedRelay counted(account_);
    EXPECT_EQ(pushed_ok(relay::register_as(pass(counted), conn(), "PC (new-host)", false)), *left);
    EXPECT_EQ(ok(relay::this_device(conn())), *left);
    EXPECT_EQ(fake_.device_rows(kPushAccount).size(), 2u) << "no second row for this device";
}

TEST_F(PassSteps, a_registration_that_fails_stores_nothing) {
    struct Case {
        const char* what;
        std::string label;
        bool inside_transaction;
        std::uint32_t device_limit;
        std::string message;
    };
    const Case cases[] = {
        {"inside an open transaction", "desk", true, 16,
         "a registration opens its own transaction and cannot run inside one"},
        {"a label above the cap", std::string(65, 'x'), false, 16, "device label is 65 bytes, the cap is 64"},
        {"the account is full", "desk", false, 0, "this account already has 0 devices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto limits = fake_.limits(kPushAccount);
        limits.device_limit = c.device_limit;
        fake_.set_limits(kPushAccount, limits);
        if (c.inside_transaction) exec("BEGIN");
        HookedRelay counted(account_);
        const auto failure = push_refused(relay::register_as(pass(counted), conn(), c.label, false));
        if (c.inside_transaction) {
            exec("ROLLBACK");
            const auto* local = failure.get_if<DriveError::Local>();
            ASSERT_NE(local, nullptr) << failure.debug();
            ASSERT_TRUE(local->error.is<SyncError::Sql>());
            EXPECT_EQ(local->error.get_if<SyncError::Sql>()->error.sqlite_code(), 21) << "the misuse code";
        }
        EXPECT_NE(failure.message().find(c.message), std::string::npos) << failure.message();
        // A full account is asked for its rows, then refuses the registration.
        EXPECT_EQ(counted.calls, c.device_limit == 0 ? 2 : 0);
        EXPECT_EQ(ok(relay::this_device(conn())), std::nullopt);
        EXPECT_FALSE(ok(backup::load(conn()))) << "no enrolment either";
    }
}

TEST_F(PassSteps, forgetting_the_relay_row_runs_only_in_a_transaction_of_its_own) {
    const auto device_id = registered();
    exec("BEGIN");
    const auto refused = relay::forget_relay_device(conn());
    exec("ROLLBACK");
    ASSERT_FALSE(refused);
    const auto* local = refused.error().get_if<DriveError::Local>();
    ASSERT_NE(local, nullptr) << refused.error().debug();
    ASSERT_TRUE(local->error.is<SyncError::Sql>());
    EXPECT_EQ(local->error.get_if<SyncError::Sql>()->error.sqlite_code(), 21) << "the misuse code";
    EXPECT_NE(refused.error().message().find(
                  "forgetting the relay row opens its own transaction and cannot run inside one"),
              std::string::npos)
        << refused.error().message();
    EXPECT_EQ(ok(relay::this_device(conn())), device_id);

    ASSERT_TRUE(relay::forget_relay_device(conn()));
    EXPECT_EQ(ok(relay::this_device(conn())), std::nullopt);
}

TEST_F(PassSteps, registering_straight_at_the_relay_is_admitted_first) {
    const auto id = pushed_ok(relay::register_this_device_at(*engine_, conn(), account_, key_, "desk", kPushNow));
    EXPECT_EQ(ok(relay::this_device(conn())), id);
    cell_->set(backup::Session::signed_in(*AccountId::parse("6F1C2B3A-0000-4000-8000-0000000000B2"), "apple",
                                          std::nullopt));
    const auto failure = push_refused(relay::register_this_device_at(*engine_, conn(), account_, key_, "desk", kPushNow));
    ASSERT_TRUE(failure.is<DriveError::Local>());
    const auto* refusal = failure.get_if<DriveError::Local>()->error.get_if<SyncError::NotBackupAccount>();
    ASSERT_NE(refusal, nullptr) << failure.debug();
    EXPECT_EQ(refusal->refusal, backup::BackupRefusal::OtherAccount);
}

TEST_F(PassSteps, the_relay_behind_mark_refuses_later_passes_at_admission) {
    const auto failure = relay::marked_relay_behind(conn(), "it lost 3");
    ASSERT_EQ(push_relay_kind(failure), RelayError::Kind::RelayBehind);
    EXPECT_EQ(failure.get_if<DriveError::Relay>()->error, RelayError::relay_behind("it lost 3"));
    const auto admitted = backup::admit(conn(), *cell_);
    ASSERT_FALSE(admitted);
    const auto* refusal = admitted.error().get_if<SyncError::NotBackupAccount>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->refusal, backup::BackupRefusal::RelayBehind);
}

TEST_F(PassSteps, a_page_opens_whole_or_fails_at_the_op_no_key_opens) {
    save_note(1);
    save_note(2);
    const auto ops = waiting();
    auto sealed = crypto::envelope::seal_batch(key_, ops);
    EXPECT_EQ(pushed_ok(relay::open_ops(key_, sealed)), ops);
    sealed[1].body[3] ^= 0x01;
    const auto failure = push_refused(relay::open_ops(key_, sealed));
    EXPECT_TRUE(failure.is<DriveError::Crypto>()) << failure.debug();
    EXPECT_TRUE(push_refused(relay::open_ops(fixture_key(0x02), std::vector{sealed[0]})).is<DriveError::Crypto>());
}

}  // namespace
}  // namespace quorvane_sync::testing
