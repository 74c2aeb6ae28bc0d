/*
 * Runs sync passes of one notebook against a fake relay and checks what a pass returned, what it
 * stored and what the relay's log holds afterwards. The fixture owns both ends: a notebook with
 * its engine and session, and a relay account on which a second device writes ops. Faults come
 * from wrappers that change pulls or pushes on the way, so the account behind them stays honest
 * and a later pass can read it directly. Tests trace positions: ops pushed to an empty log stand
 * at 1, 2, 3, and a stored cursor of "0:2" means generation 0, read through position 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "file_counts.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/relay/adoption.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/wire/position.hpp"
#include "quorvane_sync/relay/snapshot_upload.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "relay_hooks.hpp"
#include "store/pushed.hpp"
#include "relay_test_names.hpp"
#include "relay_snapshot_fixture.hpp"
#include "store_fixture.hpp"
#include "quorvane_storage/sync/pushed_rows.hpp"
#include "quorvane_storage/sync/state_row.hpp"

namespace quorvane_sync::testing {
namespace {


constexpr const char* kPassAccount = "6F1C2B3A-0000-4000-8000-0000000000D4";
// Passes and local edits run at this fixed time. Ops from `remote_op` are stamped from
// 1,783,762,000,000 on, 600 seconds earlier, so they never look like a clock running ahead.
constexpr std::int64_t kPassNowMs = 1'783'762'600'000;
const Timestamp kPassNow{std::chrono::milliseconds{kPassNowMs}};

// The relay with pulls answered by the test when set.
class PullOverridden : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    // A hook that wants the true page has to ask `inner()` for it and may change the copy it got
    // before returning it.
    std::function<relay::RelayResult<relay::PullResponse>(const relay::PullRequest&)> on_pull;
    mutable int pulls = 0;
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& r) const override {
        // Counted before the hook runs, so a pull the hook refuses counts too. The `calls` counter
        // of the base class is not raised by this override.
        ++pulls;
        return on_pull ? on_pull(r) : inner().pull(r);
    }
};

class SyncPass : public NotebookFile {
protected:
    // The schema comes before the engine, which is installed on the same connection and shares the
    // session cell. Tables call TearDown and then this again to get a new notebook for a case, but
    // `fake_` and its log are members of the fixture object and live through that.
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        cell_->set(backup::Session::signed_in(*AccountId::parse(kPassAccount), "apple", std::nullopt));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), cell_)));
        // The other device is just a handle at the relay, with no notebook of its own. Calling
        // SetUp again registers another one and replaces the handle.
        other_ = *account_.register_device(relay::Bytes{9});
    }
    // A page of 512 is longer than the logs built here, so one page reaches the end unless a test
    // asks for less. The label lets a pass register the device again when the relay no longer
    // knows it; tests reset it to see the refusal instead.
    relay::PassOptions options(std::uint32_t page = 512) {
        relay::PassOptions o;
        o.label = "desk";
        o.page = page;
        return o;
    }
    quorvane_support::Result<relay::SyncOutcome, DriveError> pass(const relay::SyncRelay& through,
                                                                 relay::PassOptions o) {
        // The handle is read from the notebook for every pass, because the pass before may have
        // registered the device and stored a new one. With none stored an empty id goes in, and
        // the pass does the registering.
        const auto stored = ok(relay::this_device(conn()));
        return relay::sync_once(*engine_, conn(), through, key_, stored.value_or(relay::RelayDeviceId{}), kPassNow, o);
    }
    static relay::SyncOutcome fine(quorvane_support::Result<relay::SyncOutcome, DriveError> outcome) {
        // Throwing ends the test at the failed pass with its error text. Tests that expect a
        // refusal call `pass` directly.
        if (!outcome) throw std::runtime_error(outcome.error().debug());
        return std::move(outcome).value();
    }
    // Local notes use `rid(n)` and the other device's ops use `rid(100 + n)`, so the two never
    // meet by chance. Passing 103 edits the note that `remote_op(3)` writes.
    void save_note(int n, const std::string& text) {
        quorvane_storage::repository::Entry entry{.id = rid(n).uuid(), .text = text};
        entry.createdAt = entry.updatedAt = kPassNow - std::chrono::minutes(5);
        ok(engine_->mutate(conn(), kPassNow, [&](engine::Mutation& m) { return m.save_entry(entry); }));
    }
    void delete_note(int n) {
        ok(engine_->mutate(conn(), kPassNow, [&](engine::Mutation& m) { return m.delete_entry(rid(n).uuid()); }));
    }
    // The op follows from n alone: record 100 + n, text "remote n" and a time n milliseconds after
    // a fixed start. Sealing the same n again therefore gives the same op to the relay, which
    // tests use to serve an op a second time or to compute its id.
    Op remote_op(int n) {
        return Op{at_ms(1'783'762'000'000 + static_cast<std::uint64_t>(n)), device(2), rid(100 + n), DocType::note(),
                  false, {RegisterWrite{1, std::nullopt, RegisterValue::text("remote " + std::to_string(n))}}};
    }
    // Another device's ops at the next positions of the log.
    void others_push(int first, int count) {
        // The relay gives the positions, so n equals the position only while the log holds nothing
        // but these ops in order. A failed ASSERT here leaves this helper, not the test that
        // called it.
        std::vector<relay::SealedOp> ops;
        for (int n = first; n < first + count; ++n) ops.push_back(crypto::envelope::seal_op(key_, remote_op(n)));
        ASSERT_TRUE(account_.push({other_, ops, {}}));
    }
    // A failed read and a missing note both give nullopt.
    std::optional<std::string> text_of(int n) {
        auto entry = quorvane_storage::repository::fetch(conn(), rid(n).uuid());
        if (!entry || !*entry) return std::nullopt;
        return (*entry)->text;
    }
    // Registered and enrolled, as a first pass leaves it.
    void register_here() {
        const auto id = relay::register_this_device_at(*engine_, conn(), account_, key_, "desk", kPassNow);
        ASSERT_TRUE(id) << id.error().debug();
    }
    // The relay drops its row, but the notebook keeps the old handle, so the next pass speaks as a
    // device the relay does not know.
    void forget_at_relay() {
        const auto removed = account_.remove_device(*ok(relay::this_device(conn())));
        ASSERT_TRUE(removed && *removed == relay::Removed::Removed);
    }
    // A relay account of its own for one case of a table, with the other
    // device registered there.
    void fresh_relay_account(const std::string& name) {
        // The account, its name and the other device's handle change together: `fake_` is asked by
        // name for heads and save points, and a handle is registered with one account.
        account_ = fake_.account(name);
        relay_account_ = name;
        other_ = *account_.register_device(relay::Bytes{9});
    }
    // A case of its own: this device has read the other's first two notes,
    // and the other writes `away` more while this one is away.
    void read_two_then_away(const std::string& name, int away) {
        // SetUp registers the other device on the account in use before, so the new account has to
        // come after it. The pass over two ops leaves the cursor at "0:2" with this device
        // registered, and the ops pushed last stand from position 3 on.
        TearDown();
        SetUp();
        fresh_relay_account(name);
        others_push(1, 2);
        fine(pass(account_, options()));
        ASSERT_EQ(stored_cursor(), "0:2");
        others_push(3, away);
    }
    // `served` answers its main pulls changed by `change`; the one-op check
    // at the cursor goes through untouched.
    static void change_main_pulls(PullOverridden& served, std::function<void(relay::PullResponse&)> change) {
        // The limit tells the two kinds of pull apart, so this works only for passes with a page
        // above 1. The hook holds `served` by reference and is stored inside it, so it must not be
        // copied to a relay that lives longer.
        served.on_pull = [&served, change = std::move(change)](const relay::PullRequest& r) {
            auto page = served.inner().pull(r);
            if (page && r.limit > 1) change(*page);
            return page;
        };
    }
    // This device reads the rest of the log through a relay whose main
    // pulls `disorder` changes, and stands at `end` after it.
    void read_the_rest_served(const std::function<void(relay::PullResponse&)>& disorder, std::uint64_t end) {
        // The wrapper lives just for this pass; what remains is what the notebook stored from the
        // changed page. Callers wrap this in ASSERT_NO_FATAL_FAILURE, since an ASSERT here does
        // not stop them.
        PullOverridden served(account_);
        change_main_pulls(served, disorder);
        fine(pass(served, options()));
        ASSERT_EQ(stored_cursor(), "0:" + std::to_string(end));
    }
    // An edit made here reaches an honest relay as one op, and the notebook
    // is not taken to be ahead of the relay.
    void one_edit_pushes() {
        save_note(1, "mine 1");
        const auto pushed = pass(account_, options());
        ASSERT_TRUE(pushed) << pushed.error().debug();
        // A count above 1 would mean that more than the new edit was sent.
        EXPECT_EQ(pushed->pushed, 1u);
        EXPECT_FALSE(ok(backup::relay_behind(conn())));
    }
    std::string stored_cursor() { return ok(store::cursor::load(conn()))->cursor; }
    // The texts the ops of the relay's log after `position` write, in the
    // log's order.
    std::vector<std::string> texts_after(std::uint64_t position) {
        std::vector<std::string> texts;
        // Positions are exclusive: a cursor at 2 reads from 3 on. At most 10 ops come back, and
        // generation 0 fits accounts without a snapshot, which is how the callers use it.
        auto log = account_.pull({other_, std::nullopt, relay::Cursor{0, position}, 10});
        // ASSERT needs a function returning void, so a failure is recorded here and the texts
        // gathered so far are returned.
        if (!log) {
            ADD_FAILURE() << "the log could not be read";
            return texts;
        }
        for (const auto& sealed : log->ops) {
            const auto op = crypto::envelope::open_op(key_, sealed);
            if (!op) {
                ADD_FAILURE() << "an op of the log does not open";
                continue;
            }
            // Register 1 of a note holds its text, so the cast to a string holds for the ops these
            // tests write.
            for (const auto& write : op->writes)
                if (write.tag == 1) texts.push_back(std::get<std::string>(write.value.value));
        }
        return texts;
    }
    std::uint64_t outbox_len() { return ok(store::outbox::len(conn())); }
    // Gives nullopt for an error of another kind, so a comparison with an expected relay error
    // fails instead of reading the wrong alternative.
    static std::optional<RelayError> relay_error(const DriveError& error) {
        const auto* failure = error.get_if<DriveError::Relay>();
        return failure ? std::optional(failure->error) : std::nullopt;
    }

    std::shared_ptr<backup::SessionCell> cell_ = std::make_shared<backup::SessionCell>();
    std::optional<engine::Engine> engine_;
    AccountKey key_ = fixture_key();
    // Members are initialised in the order declared: the clock before the relay that takes its
    // source, and the relay before the account opened on it. Reordering them would read a member
    // not yet built.
    ManualClock clock_;
    FakeRelay fake_{clock_.source()};
    FakeAccountRelay account_ = fake_.account(kPassAccount);
    std::string relay_account_ = kPassAccount;
    relay::RelayDeviceId other_;
};

TEST_F(SyncPass, a_fresh_notebook_adopts_the_snapshot_pushes_and_pulls_back_its_own_deletes) {
    others_push(1, 3);
    State account_state;
    auto& note = account_state.record_mut(DocType::note(), rid(50), 1'783'000'000'000);
    note.slots[1] = RegisterSlot{std::nullopt, stamp_at(at_ms(1'783'000'000'000), 2), RegisterValue::text("snapshot")};
    // The snapshot covers the log through 2, so its tail is the op at 3. The save and the delete
    // made here land at 4 and 5, which is why the cursor ends at 5 in the snapshot's generation.
    const auto published = publish_snapshot(fake_, account_, key_, account_state, 2);
    // Both ops are made before the first pass, so they already wait when the snapshot is adopted.
    // They have to come through the adoption (`kept` is 2) and still be pushed.
    save_note(1, "written here");
    delete_note(1);

    const auto outcome = fine(pass(account_, options()));
    ASSERT_TRUE(outcome.adopted);
    EXPECT_EQ(outcome.adopted->records, 1u);
    EXPECT_EQ(outcome.adopted->kept, 2u);
    EXPECT_EQ(outcome.pushed, 2u);
    EXPECT_EQ(outcome.waiting, 0u);
    EXPECT_EQ(outcome.pulled, 2u) << "its own two ops, pulled back past the delete";
    EXPECT_TRUE(outcome.advanced);
    // Set although the pass read up to its own last op. The following pass, which finds nothing,
    // is the one that clears it.
    EXPECT_TRUE(outcome.more);
    EXPECT_EQ(text_of(50), "snapshot");
    EXPECT_EQ(text_of(103), "remote 3") << "the tail after the watermark";
    EXPECT_EQ(stored_cursor(), (relay::Cursor{published.generation, 5}.to_token()));
    EXPECT_FALSE(ok(relay::delete_not_pulled_back(conn())));
    EXPECT_EQ(fake_.device_rows(kPassAccount).size(), 2u) << "registered once";
    EXPECT_TRUE(ok(backup::load(conn()))) << "enrolled";

    const auto next = fine(pass(account_, options()));
    EXPECT_FALSE(next.adopted);
    EXPECT_FALSE(next.more);
}

TEST_F(SyncPass, a_clock_far_ahead_is_noted_until_ops_read_later_say_otherwise) {
    // The op is the usual one with its time replaced, since the time is what the note is judged
    // by.
    auto push_at = [&](int n, std::int64_t at_ms_value) {
        Op op = remote_op(n);
        op.hlc = at_ms(static_cast<std::uint64_t>(at_ms_value));
        ASSERT_TRUE(account_.push({other_, {crypto::envelope::seal_op(key_, op)}, {}}));
    };
    using Kind = relay::PassNote::Kind;
    // Three hours are 10,800,000 ms, and `ahead_ms` has to match that within 1 ms.
    push_at(1, kPassNowMs + 3 * 3'600'000);
    const auto ahead = fine(pass(account_, options()));
    EXPECT_EQ(ahead.note.kind, Kind::ClockAhead);
    EXPECT_NEAR(static_cast<double>(ahead.note.ahead_ms), 3.0 * 3'600'000, 1.0);
    // Nothing new to read: the note stands.
    EXPECT_EQ(fine(pass(account_, options())).note.kind, Kind::ClockAhead);
    // One second behind the pass's time, so reading this op clears the note. The pass after it
    // reads nothing and must not bring the note back.
    push_at(2, kPassNowMs - 1'000);
    EXPECT_EQ(fine(pass(account_, options())).note.kind, Kind::None);
    EXPECT_EQ(fine(pass(account_, options())).note.kind, Kind::None);
}

// A relay that refuses every push with one refusal, after applying it when asked.
class PushRefused : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    // While this is empty, pushes go through unchanged.
    std::optional<RelayError> refusal;
    bool applied_first = false;
    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& r) const override {
        if (!refusal) return inner().push(r);
        // The log gains the ops while the caller sees a refusal, as when the answer is lost on the
        // way back. The true result is dropped on purpose.
        if (applied_first) (void)inner().push(r);
        return quorvane_support::fail(*refusal);
    }
};

// A refused push must not keep the pass from reading. The cases share one notebook and one log, so
// the notes are numbered on from case to case.
TEST_F(SyncPass, refused_pushes_read_on_to_the_head_while_the_outbox_waits_in_its_order) {
    struct Case {
        const char* what;
        RelayError refusal;
        bool applied_first;
    };
    const Case cases[] = {
        {"too many, a wait asked", RelayError::rate_limited(5), false},
        {"unavailable", RelayError::of(RelayError::Kind::Unavailable), false},
        {"unavailable after applying", RelayError::of(RelayError::Kind::Unavailable), true},
        {"no answer in time", RelayError::transport("timed out"), false},
        {"one op too large", RelayError::too_large(10), false},
    };
    int next = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reads whatever the case before left, so that the cursor stands at the head when the
        // counts below begin.
        fine(pass(account_, options()));
        // In the first case this is 0: the other device's op makes the log 1 long. In the case
        // applied unseen the push lands as well, so the log stands at `head + 2` before the retry.
        const std::uint64_t head = fake_.log(kPassAccount).size();
        const int mine = next, theirs = next + 1;
        next += 2;
        save_note(mine, "mine " + std::to_string(mine));
        others_push(theirs, 1);
        PushRefused refusing(account_);
        refusing.refusal = c.refusal;
        refusing.applied_first = c.applied_first;

        const auto refused = fine(pass(refusing, options()));
        ASSERT_TRUE(refused.push_refused);
        EXPECT_EQ(*refused.push_refused, c.refusal);
        EXPECT_EQ(refused.pushed, 0u);
        EXPECT_EQ(refused.waiting, 1u);
        EXPECT_TRUE(refused.more);
        EXPECT_TRUE(refused.advanced) << "read on although the outbox waits";
        EXPECT_EQ(text_of(100 + theirs), "remote " + std::to_string(theirs));
        const std::uint64_t logged = fake_.log(kPassAccount).size();
        // The op refused after applying is in the log although the pass counted nothing as pushed.
        // The pass then reads it back, and that is what empties the outbox.
        EXPECT_EQ(logged, head + 1 + (c.applied_first ? 1 : 0));
        EXPECT_EQ(stored_cursor(), "0:" + std::to_string(logged));
        // Read back from the log, an applied op no longer waits.
        EXPECT_EQ(outbox_len(), c.applied_first ? 0u : 1u);

        // Taken again: a waiting op goes out under its own id, logged once,
        // and nothing comes back as lost however far the log is read.
        const auto taken = fine(pass(account_, options()));
        EXPECT_FALSE(taken.push_refused);
        EXPECT_EQ(taken.pushed, c.applied_first ? 0u : 1u);
        EXPECT_EQ(outbox_len(), 0u);
        // The same total for every case: an op that waited is appended once now, and an op applied
        // earlier is not appended again.
        EXPECT_EQ(fake_.log(kPassAccount).size(), head + 2);
        // One more pass reads back the op just pushed. Until then a copy of it stays in the record
        // of pushed ops, which has to be empty afterwards.
        fine(pass(account_, options()));
        EXPECT_EQ(outbox_len(), 0u);
        EXPECT_FALSE(ok(store::pushed::any(conn()))) << "every op pushed came back";
    }
}

TEST_F(SyncPass, over_quota_pages_move_the_cursor_to_the_head_while_the_outbox_waits_in_its_order) {
    others_push(1, 2);
    fine(pass(account_, options()));
    ASSERT_EQ(stored_cursor(), "0:2");
    for (int n = 1; n <= 3; ++n) save_note(n, "mine " + std::to_string(n));
    others_push(3, 3);
    auto limits = fake_.limits(kPassAccount);
    const auto full = limits;
    // Sized by the five ops already in the log plus 10 bytes, so that none of the three waiting
    // edits fits. The old limits are kept in `full` to make room again later.
    limits.quota_bytes = 5 * crypto::envelope::seal_op(key_, remote_op(1)).body.size() + 10;
    fake_.set_limits(kPassAccount, limits);

    // Two ops a page: the first pass reads 3 and 4, the second 5.
    const auto first = fine(pass(account_, options(2)));
    EXPECT_TRUE(first.over_quota);
    EXPECT_EQ(first.note.kind, relay::PassNote::Kind::OverQuota);
    EXPECT_EQ(first.pushed, 0u);
    EXPECT_EQ(first.waiting, 3u);
    EXPECT_TRUE(first.more);
    EXPECT_TRUE(first.advanced);
    ASSERT_TRUE(first.applied);
    // Reading goes on while pushing is blocked: with the cursor at 2 and two ops a page, this pass
    // applies 3 and 4, and the next has just 5 left.
    EXPECT_EQ(first.applied->applied, 2u);
    EXPECT_EQ(stored_cursor(), "0:4");
    const auto second = fine(pass(account_, options(2)));
    EXPECT_TRUE(second.over_quota);
    EXPECT_TRUE(second.more) << "its ops still wait";
    EXPECT_EQ(stored_cursor(), "0:5");
    for (int n = 3; n <= 5; ++n) EXPECT_EQ(text_of(100 + n), "remote " + std::to_string(n));
    EXPECT_EQ(outbox_len(), 3u);

    // With room again the outbox goes out in the order it was made, and
    // comes back as this device's own.
    fake_.set_limits(kPassAccount, full);
    const auto room = fine(pass(account_, options()));
    EXPECT_FALSE(room.over_quota);
    EXPECT_EQ(room.pushed, 3u);
    EXPECT_EQ(outbox_len(), 0u);
    fine(pass(account_, options()));
    EXPECT_EQ(stored_cursor(), "0:8");
    // The three edits took positions 6, 7 and 8, so reading after 5 gives exactly them, and index
    // n - 1 must hold note n.
    auto log = account_.pull({other_, std::nullopt, relay::Cursor{0, 5}, 10});
    ASSERT_TRUE(log);
    ASSERT_EQ(log->ops.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        const auto op = crypto::envelope::open_op(key_, log->ops[static_cast<std::size_t>(n - 1)]);
        ASSERT_TRUE(op);
        EXPECT_EQ(op->record, rid(n)) << "pushed in the order made";
    }
}

TEST_F(SyncPass, a_relay_that_forgot_the_device_twice_in_one_pass_is_registered_with_once) {
    others_push(1, 1);
    fine(pass(account_, options()));
    forget_at_relay();
    // The pulls go on answering that the device is unknown even after the pass has registered it
    // anew. Registering on each refusal would go on without end; two rows, the other device's and
    // one new one, show that the second refusal ends the pass.
    PullOverridden unknown(account_);
    unknown.on_pull = [](const relay::PullRequest&) -> relay::RelayResult<relay::PullResponse> {
        return quorvane_support::fail(RelayError::of(RelayError::Kind::UnknownDevice));
    };
    const auto outcome = fine(pass(unknown, options()));
    EXPECT_TRUE(outcome.more);
    EXPECT_FALSE(outcome.advanced);
    EXPECT_EQ(outcome.pulled, 0u);
    EXPECT_EQ(fake_.device_rows(kPassAccount).size(), 2u) << "the other device and one new row";

    // Without a label the pass forgets the handle and says so.
    forget_at_relay();
    relay::PassOptions unlabelled = options();
    unlabelled.label.reset();
    const auto failed = pass(unknown, unlabelled);
    ASSERT_FALSE(failed);
    EXPECT_EQ(relay_error(failed.error())->kind, RelayError::Kind::UnknownDevice);
    EXPECT_EQ(ok(relay::this_device(conn())), std::nullopt);
}

// Each case sets up by hand a notebook that has read or pushed more than the relay can show. The
// first pass has to name the loss in its error and mark the notebook, and the mark alone has to
// stop the second.
TEST_F(SyncPass, a_relay_that_lost_what_this_device_read_marks_the_notebook_and_stops) {
    struct Case {
        const char* what;
        std::function<void(quorvane_storage::Connection&)> arrange;
        std::string text;
        // Answers the pulls in place of the relay when set.
        std::function<relay::RelayResult<relay::PullResponse>(const relay::PullRequest&)> on_pull;
    };
    // An op that is not in the log, for the case whose relay jumps from position 9 to 12.
    const relay::SealedOp at_twelve = crypto::envelope::seal_op(key_, remote_op(50));
    const Case cases[] = {
        {"another op at the cursor",
         [](quorvane_storage::Connection& c) {
             // The log holds 12 ops, and the id stored for position 10 belongs to none of them.
             // The check at the cursor finds an op there, but a different one.
             ok(store::cursor::set_cursor(c, "0:10"));
             ok(store::cursor::set_cursor_op(c, store::cursor::CursorOp{10, {0xEE}}));
         },
         "the op it holds at 10 is not the one this device read there", nullptr},
        {"a log ending below a pushed delete",
         [](quorvane_storage::Connection& c) {
             // The relay once answered a pushed delete with head 500. A log ending at 12 has lost
             // that delete, although the op at the cursor itself gives no sign of it.
             ok(store::cursor::set_cursor(c, "0:10"));
             ok(store::cursor::raise_pushed_delete_head(c, 500));
         },
         "its log ends at 12, below the 500 it answered a delete this device pushed with", nullptr},
        {"a log ending below a push, with nothing kept to send again",
         [](quorvane_storage::Connection& c) {
             // The head answered is recorded but no pushed op is kept beside it. With nothing to
             // queue again the pass has to report the loss, unlike the tests below where a lost
             // push is sent again.
             ok(store::cursor::set_cursor(c, "0:10"));
             ASSERT_EQ(*quorvane_storage::sync_state_row::raise_pushed_head(c, 500), 1);
         },
         "its log ends at 12, below the 500 it answered a push this device made with", nullptr},
        {"the op read at 10 gone and 12 served next",
         [](quorvane_storage::Connection& c) {
             // The cursor carries generation 2 while the account's log is read with generation 0,
             // so the hook answers for generation 2 itself and translates the cursors it passes
             // on.
             ok(store::cursor::set_cursor(c, "2:10"));
             ok(store::cursor::set_cursor_op(c, store::cursor::CursorOp{10, {0xEE}}));
         },
         "it no longer holds the op this device read at 10, and serves 12 next",
         [&](const relay::PullRequest& r) -> relay::RelayResult<relay::PullResponse> {
             // The check at the cursor, and its confirmation below it.
             if (r.cursor.position >= 10) {
                 ADD_FAILURE() << "only the check at the cursor reads the log";
                 return quorvane_support::fail(RelayError::of(RelayError::Kind::CursorGone));
             }
             // Asked for one op after 9, the relay serves one that ends at 12: the op at 10 is
             // missing, not replaced.
             if (r.cursor == relay::Cursor{2, 9} && r.limit == 1)
                 return relay::PullResponse{{at_twelve}, relay::Cursor{2, 12}, true, false};
             // The limit is cut so that nothing past 9 is served: from position 4 at most 5 ops,
             // from 9 none. Positions of 10 and above returned earlier, so the subtraction cannot
             // go below zero.
             return account_.pull(relay::PullRequest{r.device, r.wait, relay::Cursor{0, r.cursor.position},
                                                     std::min<std::uint32_t>(r.limit, 9 - static_cast<std::uint32_t>(r.cursor.position))});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The account is the same in every case. Pushing the same twelve ops again adds nothing,
        // because the relay knows an op by its id, so the log still ends at 12 as the expected
        // texts say.
        others_push(1, 12);
        // Registered by hand so that the pass starts as one of a known device, with the cursor and
        // heads that `arrange` writes next.
        register_here();
        c.arrange(conn());
        PullOverridden through(account_);
        through.on_pull = c.on_pull;
        const auto failed = pass(through, options());
        ASSERT_FALSE(failed);
        EXPECT_EQ(relay_error(failed.error()), RelayError::relay_behind(c.text)) << failed.error().debug();
        EXPECT_TRUE(ok(backup::relay_behind(conn())));
        // Goes to the honest account and is still refused, this time with a local error: the mark
        // is in the notebook and does not depend on what the relay answers now.
        const auto refused = pass(account_, options());
        ASSERT_FALSE(refused);
        const auto* local = refused.error().get_if<DriveError::Local>();
        ASSERT_NE(local, nullptr) << refused.error().debug();
        EXPECT_EQ(local->error.get_if<SyncError::NotBackupAccount>()->refusal, backup::BackupRefusal::RelayBehind);
    }
}

TEST_F(SyncPass, a_relay_restored_from_an_older_copy_is_caught_at_the_cursor) {
    struct Case {
        const char* what;
        int pushed_after_restore;
        std::string text;
    };
    const Case cases[] = {
        {"the log back at 1", 0, "it no longer holds the op this device read at 3, nor any above it"},
        {"other ops at 2 and 3 since", 2, "the op it holds at 3 is not the one this device read there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        others_push(1, 1);
        // Taken with one op in the log. After the restore positions 2 and 3 are gone, while the
        // notebook still stands at 3.
        const auto saved = fake_.save_point(kPassAccount);
        others_push(2, 2);
        fine(pass(account_, options()));
        ASSERT_EQ(stored_cursor(), "0:3");
        fake_.restore(kPassAccount, saved);
        // Ops 20 and 21 take positions 2 and 3, so the log is as long as before. Its length shows
        // nothing; the id of the op at 3 does.
        if (c.pushed_after_restore > 0) others_push(20, c.pushed_after_restore);
        const auto failed = pass(account_, options());
        ASSERT_FALSE(failed);
        EXPECT_EQ(relay_error(failed.error()), RelayError::relay_behind(c.text)) << failed.error().debug();
        EXPECT_TRUE(ok(backup::relay_behind(conn())));
        EXPECT_EQ(stored_cursor(), "0:3") << "nothing read from the restored log";
    }
}

TEST_F(SyncPass, a_page_behind_the_cursor_or_promising_more_without_any_is_refused_untouched) {
    struct Case {
        const char* what;
        int ops;  // sealed ops in the page, of records 150 and on
        std::uint64_t ends_at;
        bool has_more;
        std::string text;
    };
    const Case cases[] = {
        {"ending below the asked 2", 1, 1, false,
         "the relay's tail page ends at 1, below the 2 it was asked from"},
        {"more promised, nothing served", 0, 2, true,
         "the relay has more of the tail and served none of it"},
        {"more promised, the cursor not moved", 1, 2, true,
         "the relay has more of the tail and served none of it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        others_push(1, 2);
        fine(pass(account_, options()));
        ASSERT_EQ(stored_cursor(), "0:2");
        // The op remembered for the cursor has to survive the refused page as well; if it moved
        // without the cursor, the next check would compare the wrong op.
        const auto op_before = ok(store::cursor::cursor_op(conn()));
        ASSERT_TRUE(op_before);
        // Two edits kept waiting: the relay takes no more bytes.
        save_note(1, "mine 1");
        save_note(2, "mine 2");
        const auto unlimited = fake_.limits(kPassAccount);
        // With one byte of quota the pushes are held back and the pass goes on to its pull. The
        // two edits must still be waiting after the page is refused.
        auto limits = unlimited;
        limits.quota_bytes = 1;
        fake_.set_limits(kPassAccount, limits);

        PullOverridden served(account_);
        int main_pulls = 0;
        served.on_pull =
            [&](const relay::PullRequest& r) -> relay::RelayResult<relay::PullResponse> {
            // The check asks for the op at 2 and so reads from position 1; it is answered truly.
            // Without that the pass would stop at the check and never reach the page under test.
            if (r.cursor.position < 2) return served.inner().pull(r);  // the check at the cursor
            ++main_pulls;
            relay::PullResponse page{{}, relay::Cursor{0, c.ends_at}, c.has_more, false};
            for (int n = 0; n < c.ops; ++n)
                page.ops.push_back(crypto::envelope::seal_op(key_, remote_op(50 + n)));
            return page;
        };
        const auto failed = pass(served, options());
        // The limits belong to the relay account, which the next case pushes to.
        fake_.set_limits(kPassAccount, unlimited);
        ASSERT_FALSE(failed);
        EXPECT_EQ(relay_error(failed.error()), RelayError::malformed(c.text))
            << failed.error().debug();
        // A page that contradicts itself is refused at once and not asked for again.
        EXPECT_EQ(main_pulls, 1);
        EXPECT_EQ(stored_cursor(), "0:2");
        EXPECT_EQ(ok(store::cursor::cursor_op(conn())), op_before);
        EXPECT_EQ(text_of(150), std::nullopt) << "nothing of the page applied";
        EXPECT_EQ(text_of(102), "remote 2");
        EXPECT_EQ(outbox_len(), 2u);
        EXPECT_FALSE(ok(backup::relay_behind(conn()))) << "a malformed answer is no lost log";
    }
}

TEST_F(SyncPass, a_page_that_is_not_whole_is_refused_and_every_op_arrives_once_it_is) {
    struct Case {
        const char* what;
        std::function<void(relay::PullResponse&)> damage;
        std::string text;
    };
    // A page is whole when its ops fill the places it covers: after 2 and ending at 22 there must
    // be 20. The first four cases break that sum, as 19 ops do for 20 places. The last keeps it
    // and is caught because the same op stands twice in the page.
    const Case cases[] = {
        {"without its first op, the cursor kept",
         [](relay::PullResponse& p) { p.ops.erase(p.ops.begin()); },
         "the relay's page after 2 serves 19 op(s) and ends at 22"},
        {"emptied, more promised, the cursor kept",
         [](relay::PullResponse& p) {
             p.ops.clear();
             p.has_more = true;
         },
         "the relay's page after 2 serves 0 op(s) and ends at 22"},
        {"the cursor served 3 lower", [](relay::PullResponse& p) { p.cursor.position -= 3; },
         "the relay's page after 2 serves 20 op(s) and ends at 19"},
        {"one op served again at the end", [](relay::PullResponse& p) { p.ops.push_back(p.ops.front()); },
         "the relay's page after 2 serves 21 op(s) and ends at 22"},
        {"one op served in place of another", [](relay::PullResponse& p) { p.ops[5] = p.ops[4]; },
         "the relay's page after 2 serves one op twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The description serves as the account's name, so each case gets a log of its own with
        // ops 3 to 22 unread.
        read_two_then_away(c.what, 20);

        PullOverridden served(account_);
        change_main_pulls(served, c.damage);
        const auto failed = pass(served, options());
        ASSERT_FALSE(failed);
        EXPECT_EQ(relay_error(failed.error()), RelayError::malformed(c.text)) << failed.error().debug();
        EXPECT_EQ(stored_cursor(), "0:2") << "the cursor never passes an op it did not apply";
        for (int n = 3; n <= 22; ++n) EXPECT_EQ(text_of(100 + n), std::nullopt) << "nothing of the page applied";
        EXPECT_FALSE(ok(backup::relay_behind(conn())));

        // The next pass, answered whole, brings every one of them.
        const auto outcome = fine(pass(account_, options()));
        EXPECT_EQ(outcome.pulled, 20u);
        EXPECT_EQ(stored_cursor(), "0:22");
        for (int n = 3; n <= 22; ++n) EXPECT_EQ(text_of(100 + n), "remote " + std::to_string(n)) << n;
    }
}

// Count and end of the page are right, so it is applied, but the op remembered for the cursor is
// the one served last. With 20 ops reversed that is the op of position 3 kept for position 22. The
// next check finds another op at 22 and must look further before it calls the log lost.
TEST_F(SyncPass, a_page_served_out_of_order_is_confirmed_and_never_marks_the_notebook) {
    struct Case {
        const char* what;
        int ops;
        std::function<void(relay::PullResponse&)> disorder;
    };
    const Case cases[] = {
        {"two ops swapped", 2, [](relay::PullResponse& p) { std::swap(p.ops[0], p.ops[1]); }},
        {"a page reversed", 20, [](relay::PullResponse& p) { std::reverse(p.ops.begin(), p.ops.end()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        read_two_then_away(c.what, c.ops);
        const std::uint64_t end = 2 + static_cast<std::uint64_t>(c.ops);
        // The page covers places 3 to `end`, which is 4 for the swapped pair and 22 for the
        // reversed page.
        ASSERT_NO_FATAL_FAILURE(read_the_rest_served(c.disorder, end));

        // Edits made here reach the relay through an honest one, one op each.
        save_note(1, "mine 1");
        const auto pushed = fine(pass(account_, options()));
        EXPECT_EQ(pushed.pushed, 1u);
        EXPECT_FALSE(ok(backup::relay_behind(conn())));
        save_note(2, "mine 2");
        fine(pass(account_, options()));
        EXPECT_EQ(outbox_len(), 0u);
        // Two edits, two new positions. Taking the relay for one that lost its log would have
        // queued older content again and pushed the head further.
        EXPECT_EQ(fake_.head(relay_account_), end + 2) << "nothing re-uploaded wholesale";
        const auto op_now = ok(store::cursor::cursor_op(conn()));
        ASSERT_TRUE(op_now);
        // The position kept with the op has to move along with the cursor, here past both edits.
        EXPECT_EQ(op_now->first, end + 2);
        for (int n = 3; n < 3 + c.ops; ++n) EXPECT_EQ(text_of(100 + n), "remote " + std::to_string(n)) << n;
    }
}

// A snapshot commit collects the log through the lowest device cursor, and a
// device whose pass began by reading the op below the head stands there: the
// log may then end just below this device's cursor, with nothing left below
// it to find the op stored from a page served out of order.
TEST_F(SyncPass, a_page_served_out_of_order_then_compacted_here_never_marks_the_notebook) {
    struct Case {
        const char* what;
        int ops;
        std::function<void(relay::PullResponse&)> disorder;
    };
    const Case cases[] = {
        {"two ops swapped", 2, [](relay::PullResponse& p) { std::swap(p.ops[0], p.ops[1]); }},
        {"a page reversed", 20, [](relay::PullResponse& p) { std::reverse(p.ops.begin(), p.ops.end()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        read_two_then_away(c.what, c.ops);
        const std::uint64_t end = 2 + static_cast<std::uint64_t>(c.ops);
        ASSERT_NO_FATAL_FAILURE(read_the_rest_served(c.disorder, end));
        // Moves the other device's cursor at the relay to one below the head, so that the commit
        // may collect that far. For the swapped pair `end` is 4 and the read starts at 3.
        ASSERT_TRUE(account_.pull(relay::PullRequest{other_, std::nullopt, relay::Cursor{0, end - 1}, 1}));

        const auto compacted = relay::compact_once(*engine_, conn(), account_, key_);
        ASSERT_TRUE(compacted) << compacted.error().debug();
        ASSERT_TRUE(compacted->is<relay::Compacted::Committed>());
        // Confirms the setup: a read from one place lower is refused, so nothing below the last op
        // is left to search.
        ASSERT_FALSE(account_.pull(relay::PullRequest{other_, std::nullopt, relay::Cursor{0, end - 2}, 1}))
            << "the log is collected through " << end - 1;

        ASSERT_NO_FATAL_FAILURE(one_edit_pushes());
        EXPECT_EQ(outbox_len(), 0u);
        EXPECT_EQ(fake_.head(relay_account_), end + 1);
    }
}

// Another device's commit collects the log through the lowest device cursor:
// where this device read its last page from, or just below its cursor, where
// its check of the op at the cursor reads from. With nothing left below, the
// op stored from a page served out of order can be neither found nor ruled
// out, and the op the relay holds at the cursor is taken in its place.
TEST_F(SyncPass, a_page_served_out_of_order_then_collected_by_another_device_never_marks_the_notebook) {
    // Leaves the op of 21 remembered for position 22. Once the log is collected through 21, that
    // op cannot be found any more.
    const auto swap_last = [](relay::PullResponse& p) { std::swap(p.ops[p.ops.size() - 2], p.ops.back()); };
    const auto reverse = [](relay::PullResponse& p) { std::reverse(p.ops.begin(), p.ops.end()); };
    struct Case {
        const char* what;
        std::function<void(relay::PullResponse&)> disorder;
        std::uint64_t collected_through;
    };
    // Collected through 2, the ops 3 to 22 are still there and the remembered op can be found
    // among them. Collected through 21, the op at 22 is the only one left.
    const Case cases[] = {
        {"reversed, collected up to where it was read from", reverse, 2},
        {"reversed, collected up to just below the cursor", reverse, 21},
        {"the last two swapped, collected up to just below the cursor", swap_last, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        read_two_then_away(c.what, 20);
        ASSERT_NO_FATAL_FAILURE(read_the_rest_served(c.disorder, 22));
        fake_.truncate_below(relay_account_, c.collected_through);

        ASSERT_NO_FATAL_FAILURE(one_edit_pushes());
        const auto op_now = ok(store::cursor::cursor_op(conn()));
        ASSERT_TRUE(op_now);
        // The edit took position 23 and was read back there, so the op remembered out of order has
        // been replaced.
        EXPECT_EQ(op_now->first, 23u);
        EXPECT_EQ(fake_.head(relay_account_), 23u) << "nothing re-uploaded wholesale";
    }
}

// An op that does not decrypt must not be skipped: the cursor would pass it and its content would
// be lost here for good. The page is applied whole or not at all, so the op at 3 stays out
// although it opens.
TEST_F(SyncPass, a_page_holding_an_op_no_key_opens_stops_every_pass_there_applying_nothing) {
    others_push(1, 2);
    fine(pass(account_, options()));
    ASSERT_EQ(stored_cursor(), "0:2");
    const auto op_before = ok(store::cursor::cursor_op(conn()));
    // Op 4 sealed under another account's key, between two that open.
    others_push(3, 1);
    ASSERT_TRUE(account_.push({other_, {crypto::envelope::seal_op(fixture_key(0x02), remote_op(4))}, {}}));
    others_push(5, 1);
    // The second attempt shows that the failure leaves no trace that would let the next pass step
    // over the op.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto failed = pass(account_, options());
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().is<DriveError::Crypto>()) << failed.error().debug();
        EXPECT_EQ(stored_cursor(), "0:2");
        EXPECT_EQ(ok(store::cursor::cursor_op(conn())), op_before);
        EXPECT_EQ(text_of(103), std::nullopt) << "the op before it is not applied either";
        EXPECT_EQ(text_of(105), std::nullopt);
        EXPECT_FALSE(ok(backup::relay_behind(conn()))) << "an op that does not open is no lost log";
    }
}

TEST_F(SyncPass, a_cursor_that_is_no_cursor_stops_the_pass_before_any_push_or_pull) {
    // The stored cursor is read on two paths, by the push when edits wait and before the pull when
    // none do. Both must give the same error before anything reaches the relay.
    for (const bool with_edits : {true, false}) {
        SCOPED_TRACE(with_edits ? "in the push" : "before the pull");
        TearDown();
        SetUp();
        others_push(1, 2);
        register_here();
        // No colon, so it is not a token the cursor parser accepts.
        ok(store::cursor::set_cursor(conn(), "abc"));
        if (with_edits) save_note(1, "waits");
        PullOverridden counted(account_);
        const auto failed = pass(counted, options());
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message(),
                  DriveError(SyncError::corrupt("sync_state.cursor is not a relay cursor")).message());
        EXPECT_EQ(counted.pulls, 0);
        // The same two ops are pushed in both rounds, and the relay keeps them once.
        EXPECT_EQ(fake_.log(kPassAccount).size(), 2u) << "nothing pushed";
        EXPECT_EQ(outbox_len(), with_edits ? 1u : 0u);
    }
}

TEST_F(SyncPass, a_log_cut_twice_while_adopting_ends_the_pass_unadopted_without_error) {
    others_push(1, 3);
    publish_snapshot(fake_, account_, key_, State{}, 2);
    PullOverridden cut(account_);
    // Just the log reads are refused; the snapshot can still be fetched. The pass therefore gets
    // as far as the tail, tries it a second time and then ends with `more` set, leaving the
    // adoption to a later pass.
    cut.on_pull = [](const relay::PullRequest&) -> relay::RelayResult<relay::PullResponse> {
        return quorvane_support::fail(RelayError::of(RelayError::Kind::CursorGone));
    };
    const auto outcome = fine(pass(cut, options()));
    EXPECT_FALSE(outcome.adopted);
    EXPECT_FALSE(outcome.advanced);
    EXPECT_TRUE(outcome.more);
    EXPECT_EQ(cut.pulls, 2) << "the tail read once more, not again";
    EXPECT_EQ(stored_cursor(), "");
    EXPECT_FALSE(ok(backup::relay_behind(conn())));
}

TEST_F(SyncPass, driving_repeats_passes_until_nothing_is_left) {
    others_push(1, 3);
    save_note(1, "mine");
    // One op a page and one pass allowed: three remote ops and the local one cannot all be read,
    // so the drive stops at its limit and says it has not caught up.
    const auto one = relay::drive_until_caught_up(*engine_, conn(), account_, key_, kPassNow, options(1), 1);
    ASSERT_TRUE(one) << one.error().debug();
    EXPECT_EQ(one->passes, 1u);
    EXPECT_FALSE(one->caught_up);
    EXPECT_TRUE(one->last.more);

    // The limit of ten is not reached, since the drive ends by itself once a pass has nothing
    // left. The local op was pushed after the other three and stands at 4.
    const auto all = relay::drive_until_caught_up(*engine_, conn(), account_, key_, kPassNow, options(1), 10);
    ASSERT_TRUE(all) << all.error().debug();
    EXPECT_TRUE(all->caught_up);
    EXPECT_EQ(stored_cursor(), "0:4") << "up to its own op";
    EXPECT_EQ(text_of(103), "remote 3");
    EXPECT_EQ(outbox_len(), 0u);

    relay::PassOptions unlabelled = options();
    unlabelled.label.reset();
    // With neither handle nor label there is no way to register. The drive hands back the error of
    // its first pass instead of trying again.
    ok(store::cursor::clear_relay_device(conn()));
    const auto refused = relay::drive_until_caught_up(*engine_, conn(), account_, key_, kPassNow, unlabelled, 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(relay_error(refused.error())->kind, RelayError::Kind::UnknownDevice);
}

// The log's syncs counted from before the notebook opens.
class SyncPassSyncs : public SyncPass {
protected:
    void SetUp() override {
        // The counter is a member and so exists before the notebook file is opened by the base
        // SetUp. If it is not in place the fatal failure keeps the test body from running.
        ASSERT_TRUE(counts_.registered());
        SyncPass::SetUp();
    }
    quorvane_storage::testing::FileCounts counts_;
};

// A pass that only pulls commits its page, the op at its cursor and the
// backup note without syncing the log: a power cut can take them back only
// to have them pulled again. The person's next save syncs the log, the
// pulled pages' frames with it.
TEST_F(SyncPassSyncs, a_pass_that_only_pulls_leaves_the_log_to_the_next_save_to_sync) {
    // Registering writes to the notebook too. Doing it before the count is taken keeps its syncs
    // out of the comparison.
    register_here();
    others_push(1, 2);
    const int before = counts_.log_syncs();
    fine(pass(account_, options()));
    ASSERT_EQ(stored_cursor(), "0:2");
    ASSERT_EQ(text_of(102), "remote 2");
    EXPECT_TRUE(counts_.log_unsynced());
    EXPECT_EQ(counts_.log_syncs(), before);
    // In SQLite 2 is FULL, under which a commit in write-ahead mode syncs the log. The setting has
    // to be back at FULL after the pass, or the save below would not be durable either.
    EXPECT_EQ(std::get<std::int64_t>(*value("PRAGMA synchronous")), 2);

    save_note(1, "mine");
    EXPECT_FALSE(counts_.log_unsynced());
}

// A page whose conflict copies wait in the outbox commits without syncing
// the log; the pass that pushes them syncs it before the relay sees them.
TEST_F(SyncPassSyncs, queued_conflict_copies_reach_the_relay_only_from_a_synced_log) {
    register_here();
    // The note has to be known at the relay first; the other device's op then writes the same
    // record.
    save_note(1, "mine");
    fine(pass(account_, options()));
    // Stamped one second after the pass's time, so it is the later of the two writes, and the text
    // written here survives as a copy that waits in the outbox.
    const Op theirs{at_ms(kPassNowMs + 1'000), device(2), rid(1), DocType::note(), false,
                    {RegisterWrite{1, std::nullopt, RegisterValue::text("theirs")}}};
    ASSERT_TRUE(account_.push({other_, {crypto::envelope::seal_op(key_, theirs)}, {}}));
    fine(pass(account_, options()));
    ASSERT_GT(ok(store::outbox::len(conn())), 0u) << "the pulled page queued a copy";
    ASSERT_TRUE(counts_.log_unsynced());

    class PushWatched : public HookedRelay {
    public:
        PushWatched(const relay::SyncRelay& inner, const quorvane_storage::testing::FileCounts& counts)
            : HookedRelay(inner), counts_(counts) {}
        mutable std::vector<bool> unsynced_at_push;
        relay::RelayResult<std::uint64_t> push(const relay::PushRequest& r) const override {
            // Looked at before the push is passed on. An entry of true would mean the relay could
            // hold ops that a power cut still takes away from the notebook.
            unsynced_at_push.push_back(counts_.log_unsynced());
            return HookedRelay::push(r);
        }

    private:
        const quorvane_storage::testing::FileCounts& counts_;
    };
    const PushWatched watched(account_, counts_);
    fine(pass(watched, options()));
    // One entry: a single push took place, and the log was already synced when it did.
    EXPECT_EQ(watched.unsynced_at_push, std::vector<bool>{false});
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
}

TEST_F(SyncPass, an_account_read_whole_gives_its_state_and_adopts_it_on_request) {
    others_push(1, 4);
    State account_state;
    auto& note = account_state.record_mut(DocType::note(), rid(50), 1'783'000'000'000);
    note.slots[1] = RegisterSlot{std::nullopt, stamp_at(at_ms(1'783'000'000'000), 2), RegisterValue::text("snapshot")};
    const auto published = publish_snapshot(fake_, account_, key_, account_state, 2);

    // Reads as the other device, one op a page, without touching the notebook. The snapshot covers
    // the log through 2, so the tail comes in two pages, positions 3 and 4.
    const auto read = relay::read_account(account_, key_, other_, 1);
    ASSERT_TRUE(read) << read.error().debug();
    ASSERT_TRUE(*read);
    const relay::AccountRead& account = **read;
    ASSERT_TRUE(account.snapshot);
    EXPECT_EQ(account.snapshot->state, account_state);
    EXPECT_EQ(account.cursor, (relay::Cursor{published.generation, 4}));
    // The id of the last op read is carried along so that adopting can store it beside the cursor.
    // The next pass needs it to check that the relay still holds that op.
    EXPECT_EQ(account.last_op, crypto::envelope::idem_for(key_, remote_op(4)));
    const State whole = account.state();
    EXPECT_EQ(whole.records.size(), 3u) << "the snapshot's note and the two after its watermark";
    EXPECT_EQ(ok(store::outbox::len(conn())), 0u);
    EXPECT_EQ(text_of(50), std::nullopt) << "reading changes nothing here";

    // Writes what was read into the notebook, with no relay passed in.
    const auto adopted = account.adopt(*engine_, conn(), kPassNow);
    ASSERT_TRUE(adopted) << adopted.error().debug();
    EXPECT_TRUE(adopted->had_snapshot);
    EXPECT_EQ(adopted->bootstrapped.records, 1u);
    EXPECT_EQ(text_of(50), "snapshot");
    EXPECT_EQ(text_of(104), "remote 4");
    EXPECT_EQ(stored_cursor(), account.cursor.to_token());
    EXPECT_EQ(ok(store::cursor::cursor_op(conn())), (store::cursor::CursorOp{4, *account.last_op}));

    // A handle the relay does not know gives a successful read with nothing in it, not an error.
    const auto unknown = relay::read_account(account_, key_, relay::RelayDeviceId{"nobody"}, 1);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);
}

// A relay that answers a push and then forgets it: the log back to what it
// held just before, as a relay put back from a copy would have it.
class ForgetsPushes : public HookedRelay {
public:
    // `account` has to name the account that `inner` reaches; the save point and the restore go to
    // the model by that name.
    ForgetsPushes(const relay::SyncRelay& inner, FakeRelay& model, std::string account)
        : HookedRelay(inner), model_(model), account_(std::move(account)) {}
    mutable int forgotten = 0;
    // Runs once the relay forgot (another device pushing into the places).
    std::function<void()> after_forgetting;
    // Pulls after it forgot refused as the network would, when set.
    bool pulls_fail = false;
    relay::RelayResult<relay::PullResponse> pull(const relay::PullRequest& r) const override {
        // Pulls fail from the first forgotten push on, while pushes go on working. A pass can so
        // send all its batches and then stop before it reads the log.
        if (pulls_fail && forgotten > 0) return quorvane_support::fail(RelayError::transport("connection reset"));
        return inner().pull(r);
    }
    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& r) const override {
        const auto before = model_.save_point(account_);
        // The caller gets the head as if the push had held, while the log ends below it again. A
        // refused push is neither restored nor counted.
        auto head = inner().push(r);
        if (head) {
            model_.restore(account_, before);
            ++forgotten;
            // Runs after the restore, so ops pushed here take the very positions the lost ops were
            // answered with.
            if (after_forgetting) after_forgetting();
        }
        return head;
    }

private:
    FakeRelay& model_;
    std::string account_;
};

// A relay on which `before_push` (another device's push) runs once, just
// before this device's next push lands.
class OthersPushFirst : public HookedRelay {
public:
    using HookedRelay::HookedRelay;
    mutable std::function<void()> before_push;
    relay::RelayResult<std::uint64_t> push(const relay::PushRequest& r) const override {
        // The hook is cleared before it is called, so it runs for one push even though the pass
        // may push again. `mutable` is needed because `push` is const.
        if (auto first = std::exchange(before_push, nullptr)) first();
        return inner().push(r);
    }
};

TEST_F(SyncPass, a_push_the_relay_acknowledged_and_then_lost_is_sent_again_and_reaches_the_others) {
    others_push(1, 2);
    fine(pass(account_, options()));
    ASSERT_EQ(stored_cursor(), "0:2");
    // Two saves make two ops. The relay answers them with head 4 and then ends at 2 again, and the
    // pass that reads the log finds neither of them and puts both back in the outbox.
    save_note(1, "new here");
    save_note(1, "edited here");

    ForgetsPushes forgetful(account_, fake_, relay_account_);
    const auto lost = fine(pass(forgetful, options()));
    EXPECT_EQ(forgetful.forgotten, 1);
    EXPECT_EQ(lost.pushed, 2u);
    EXPECT_EQ(lost.waiting, 2u) << "both ops queued again";
    EXPECT_TRUE(lost.more);
    EXPECT_FALSE(lost.advanced);
    // The cursor may not move on the relay's answer alone; it follows what was read.
    EXPECT_EQ(stored_cursor(), "0:2");
    EXPECT_FALSE(ok(backup::relay_behind(conn())));
    ASSERT_EQ(fake_.head(relay_account_), 2u) << "the relay holds nothing of them";

    const auto again = fine(pass(account_, options()));
    EXPECT_EQ(again.pushed, 2u);
    EXPECT_EQ(again.waiting, 0u);
    EXPECT_EQ(stored_cursor(), "0:4");
    EXPECT_FALSE(fine(pass(account_, options())).more);
    EXPECT_FALSE(ok(backup::relay_behind(conn())));
    // What the other device reads after its cursor: the note and its edit.
    auto log = account_.pull({other_, std::nullopt, relay::Cursor{0, 2}, 10});
    ASSERT_TRUE(log);
    ASSERT_EQ(log->ops.size(), 2u);
    for (const auto& sealed : log->ops) {
        const auto op = crypto::envelope::open_op(key_, sealed);
        ASSERT_TRUE(op);
        EXPECT_EQ(op->record, rid(1));
    }
}

TEST_F(SyncPass, a_push_lost_under_another_devices_ops_at_its_places_is_sent_again) {
    others_push(1, 2);
    fine(pass(account_, options()));
    save_note(1, "new here");
    ForgetsPushes forgetful(account_, fake_, relay_account_);
    // The lost op was answered with position 3. The others' two ops now stand at 3 and 4, so the
    // log is longer than the answer and its length alone hides the loss.
    forgetful.after_forgetting = [&] { others_push(3, 2); };
    const auto lost = fine(pass(forgetful, options()));
    EXPECT_EQ(lost.waiting, 1u) << "the log reaches past its head, but without it";
    EXPECT_FALSE(lost.advanced);
    EXPECT_FALSE(ok(backup::relay_behind(conn())));

    fine(pass(account_, options()));
    EXPECT_EQ(outbox_len(), 0u);
    // Two ops at first, two from the others, and the edit sent again at 5.
    EXPECT_EQ(stored_cursor(), "0:5");
    EXPECT_EQ(text_of(103), "remote 3");
    EXPECT_FALSE(fine(pass(account_, options())).more);
    EXPECT_EQ(fake_.head(relay_account_), 5u) << "sent once more, and only once";
}

TEST_F(SyncPass, an_op_never_read_back_is_sent_again_three_times_then_kept_and_the_relay_said_to_lack_it) {
    others_push(1, 2);
    save_note(1, "mine");
    // Read before the pass, because the pass pushes the op and reads it back, which empties the
    // outbox.
    const auto pending = ok(store::outbox::pending(conn(), 1));
    ASSERT_EQ(pending.size(), 1u);
    fine(pass(account_, options()));
    ASSERT_EQ(stored_cursor(), "0:3") << "read back at 3";
    // Kept as if acknowledged again after it was read (what a pruned record
    // of reads would let through): the relay holds it, below the cursor.
    const Op& mine = pending.front().op;
    const auto stamp = mine.stamp().bytes();
    const quorvane_storage::sync_pushed_rows::Pushed row{quorvane_storage::Bytes(stamp.begin(), stamp.end()),
                                                        mine.encode()};
    // Puts back the record of a pushed op with the head 3 it was answered with. The cursor is
    // already at 3, so reading on never meets the op again.
    ASSERT_TRUE(quorvane_storage::sync_pushed_rows::keep(conn(), std::span(&row, 1), 3));
    others_push(3, 1);

    // Sent again three times and never read back, it is not let go in
    // silence: the relay is not seen to hold it, and the device says the
    // relay lacks its edits.
    int sent_again = 0;
    std::optional<DriveError> refused;
    // Twelve just bounds the loop, which ends at the first refused pass. A pass that leaves
    // something waiting has put the op back in the outbox once more.
    for (int passes = 0; passes < 12 && !refused; ++passes) {
        auto last = pass(account_, options());
        if (!last)
            refused = last.error();
        else if (last->waiting > 0)
            ++sent_again;
    }
    EXPECT_EQ(sent_again, 3);
    ASSERT_TRUE(refused) << "a pass that lets the op go says ok";
    ASSERT_TRUE(relay_error(*refused)) << refused->debug();
    EXPECT_EQ(relay_error(*refused)->kind, RelayError::Kind::RelayBehind) << refused->debug();
    EXPECT_TRUE(ok(backup::relay_behind(conn())));
    EXPECT_EQ(quorvane_storage::sync_pushed_rows::kept(conn())->size(), 1u) << "kept until it is read back";
    // Two remote ops, the edit and one more remote op make 4. The relay recognises the id of the
    // op sent again and adds nothing.
    EXPECT_EQ(fake_.head(relay_account_), 4u) << "never appended twice";
}

TEST_F(SyncPass, a_push_lost_before_the_pass_could_read_is_sent_again_ahead_of_the_edits_made_on_it) {
    others_push(1, 2);
    fine(pass(account_, options()));
    save_note(1, "first text");
    // Pushed and forgotten, and the pass stops before it reads the log.
    ForgetsPushes forgetful(account_, fake_, relay_account_);
    // The push is answered and forgotten, then the first pull fails. The op is out of the outbox
    // and known just from the record of pushed ops.
    forgetful.pulls_fail = true;
    ASSERT_FALSE(pass(forgetful, options()));
    save_note(1, "written on the first");

    // This pass finds the first op missing and puts it back ahead of the second. Pushing the
    // second at once would have placed it before the text it was written on, so both wait for the
    // next pass.
    const auto judged = fine(pass(account_, options()));
    EXPECT_EQ(judged.pushed, 0u) << "nothing newer pushed before the lost op";
    EXPECT_EQ(judged.waiting, 2u);
    fine(pass(account_, options()));
    const auto log = account_.pull({other_, std::nullopt, relay::Cursor{0, 2}, 10});
    ASSERT_TRUE(log);
    ASSERT_EQ(log->ops.size(), 2u);
    EXPECT_EQ(texts_after(2), (std::vector<std::string>{"first text", "written on the first"})) << "in the order made";
    EXPECT_EQ(stored_cursor(), "0:4");
}

TEST_F(SyncPass, each_kept_copy_of_an_accepted_batch_is_the_stored_form_of_its_own_op) {
    // Five saves pushed two at a time: full batches read ahead while the one
    // before is on the wire, and a short last one read in its turn.
    others_push(1, 1);
    fine(pass(account_, options()));
    for (int n = 1; n <= 5; ++n) save_note(n, "kept text " + std::to_string(n));
    // Hides the fixture's `text_of` on purpose: this one takes an op and reads its text register,
    // not the notebook.
    const auto text_of = [](const Op& op) {
        for (const auto& write : op.writes)
            if (write.tag == 1) return std::get<std::string>(write.value.value);
        return std::string();
    };
    // Taken from the outbox before the pass, keyed by the op's stamp, as the reference for what
    // each kept row must hold.
    std::map<quorvane_storage::Bytes, std::string> queued;
    for (const auto& waiting : ok(store::outbox::pending(conn(), 10))) {
        const auto stamp = waiting.op.stamp().bytes();
        queued[quorvane_storage::Bytes(stamp.begin(), stamp.end())] = text_of(waiting.op);
    }
    ASSERT_EQ(queued.size(), 5u);
    ForgetsPushes forgetful(account_, fake_, relay_account_);
    forgetful.pulls_fail = true;
    auto o = options();
    // Five ops in batches of two make pushes of 2, 2 and 1, hence three forgotten pushes.
    o.batch = 2;
    ASSERT_FALSE(pass(forgetful, o));
    ASSERT_EQ(forgetful.forgotten, 3) << "three batches accepted";

    const auto kept = quorvane_storage::sync_pushed_rows::kept(conn());
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 5u);
    for (const auto& row : *kept) {
        const auto op = Op::decode(row.body);
        ASSERT_TRUE(op);
        const auto stamp = op->stamp().bytes();
        // The id and the body are stored side by side. A mix-up between batches would pair a body
        // with another op's id, and sending it again would then put the wrong content under that
        // id.
        EXPECT_EQ(quorvane_storage::Bytes(stamp.begin(), stamp.end()), row.op_id) << "a body beside another op's id";
        ASSERT_TRUE(queued.contains(row.op_id));
        EXPECT_EQ(text_of(*op), queued[row.op_id]);
        EXPECT_EQ(op->encode(), row.body) << "kept as the op encodes";
    }
}

TEST_F(SyncPass, a_push_lost_far_behind_the_log_end_holds_newer_edits_until_it_is_sent_again) {
    others_push(1, 2);
    fine(pass(account_, options()));
    save_note(1, "first text");
    ForgetsPushes forgetful(account_, fake_, relay_account_);
    forgetful.pulls_fail = true;
    ASSERT_FALSE(pass(forgetful, options()));
    // The others write on, far past what a look at the log's end reads.
    others_push(3, 100);
    save_note(1, "written on the first");

    // With 50 ops a page this pass does not get to the end of the log and cannot yet say whether
    // the first op is there. It holds the newer edit back meanwhile.
    const auto held = fine(pass(account_, options(50)));
    EXPECT_EQ(held.pushed, 0u) << "nothing newer pushed while the lost op is not judged";
    EXPECT_TRUE(held.more);
    // Enough passes to read the rest, queue the lost op again, and push both. They land after 102,
    // the older text first.
    for (int passes = 0; passes < 8; ++passes) fine(pass(account_, options(50)));
    EXPECT_EQ(outbox_len(), 0u);
    EXPECT_EQ(texts_after(102), (std::vector<std::string>{"first text", "written on the first"})) << "in the order made";
}

TEST_F(SyncPass, a_log_end_read_short_once_is_read_again_before_anything_is_sent_or_marked) {
    others_push(1, 2);
    fine(pass(account_, options()));
    save_note(1, "mine");
    // The first main read stops short of the op just pushed, whole in
    // itself; the second read is the relay's true answer.
    PullOverridden served(account_);
    int main_reads = 0;
    served.on_pull = [&](const relay::PullRequest& r) -> relay::RelayResult<relay::PullResponse> {
        // An empty page that ends where it was asked from and promises no more passes as whole.
        // Believed, it would make the op just pushed at 3 look lost and have it queued again.
        if (r.limit > 1 && ++main_reads == 1) return relay::PullResponse{{}, r.cursor, false, false};
        return served.inner().pull(r);
    };
    const auto outcome = fine(pass(served, options()));
    EXPECT_EQ(main_reads, 2) << "read again once";
    EXPECT_EQ(outcome.pushed, 1u);
    EXPECT_EQ(outcome.waiting, 0u) << "nothing queued again";
    EXPECT_TRUE(outcome.more);
    EXPECT_FALSE(ok(backup::relay_behind(conn())));
    // Two remote ops and the edit at 3, so the short read led to no second push.
    EXPECT_EQ(fake_.head(relay_account_), 3u);

    fine(pass(account_, options()));
    EXPECT_EQ(stored_cursor(), "0:3");
    EXPECT_EQ(fake_.head(relay_account_), 3u) << "pushed once";
}

TEST_F(SyncPass, a_page_serving_an_op_read_before_in_another_ops_place_is_refused_untouched) {
    read_two_then_away("substituted", 5);
    const relay::SealedOp read_at_one = crypto::envelope::seal_op(key_, remote_op(1));
    PullOverridden served(account_);
    // Index 2 of a page after 2 is position 5. The page keeps its count and holds no op twice, so
    // only the memory of what was read at 1 tells that something is wrong.
    change_main_pulls(served, [&](relay::PullResponse& p) { p.ops[2] = read_at_one; });
    const auto failed = pass(served, options());
    ASSERT_FALSE(failed);
    EXPECT_EQ(relay_error(failed.error()),
              RelayError::malformed("the relay's page after 2 serves at 5 the op it served at 1"))
        << failed.error().debug();
    EXPECT_EQ(stored_cursor(), "0:2");
    for (int n = 3; n <= 7; ++n) EXPECT_EQ(text_of(100 + n), std::nullopt) << "nothing of the page applied";
    EXPECT_FALSE(ok(backup::relay_behind(conn())));

    // Read again whole, every op arrives, and reading the same place again is no substitution.
    for (int passes = 0; passes < 2; ++passes) fine(pass(account_, options()));
    EXPECT_EQ(stored_cursor(), "0:7");
    for (int n = 3; n <= 7; ++n) EXPECT_EQ(text_of(100 + n), "remote " + std::to_string(n)) << n;
}

TEST_F(SyncPass, a_page_read_once_in_another_order_and_again_in_the_true_one_is_no_substitution) {
    read_two_then_away("reordered", 3);
    // The page comes with two ops swapped, and an edit lands while it is on
    // the wire: the page is applied with the cursor kept before it, to be
    // read again once the edit is out.
    PullOverridden served(account_);
    bool saved = false;
    served.on_pull = [&](const relay::PullRequest& r) {
        auto page = served.inner().pull(r);
        if (page && r.limit > 1 && page->ops.size() >= 2) {
            std::swap(page->ops[0], page->ops[1]);
            // The save runs inside the pull, between the request and the handling of the answer.
            // It happens once, while the swap is made on every main pull.
            if (!std::exchange(saved, true)) save_note(1, "mine 1");
        }
        return page;
    };
    fine(pass(served, options()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(stored_cursor(), "0:2");
    // The edit is pushed to 6, after the three ops at 3 to 5, and the page is read again in its
    // true order. An op first seen at a swapped place must not count as served twice.
    for (int passes = 0; passes < 3; ++passes) fine(pass(account_, options()));
    EXPECT_EQ(outbox_len(), 0u);
    EXPECT_EQ(stored_cursor(), "0:6");
    for (int n = 3; n <= 5; ++n) EXPECT_EQ(text_of(100 + n), "remote " + std::to_string(n)) << n;
}

TEST_F(SyncPass, a_page_read_again_after_its_note_was_edited_twice_here_keeps_no_copy) {
    read_two_then_away("edited twice", 1);
    // An edit lands while the page is on the wire: it is applied with the
    // cursor kept before it, to be read again once the edit is out.
    PullOverridden served(account_);
    bool saved = false;
    served.on_pull = [&](const relay::PullRequest& r) {
        auto page = served.inner().pull(r);
        if (page && r.limit > 1 && !page->ops.empty() && !std::exchange(saved, true)) save_note(1, "mine 1");
        return page;
    };
    fine(pass(served, options()));
    ASSERT_TRUE(saved);
    ASSERT_EQ(stored_cursor(), "0:2");
    ASSERT_EQ(text_of(103), "remote 3");
    // The other device's note edited here twice before the page is read again.
    save_note(103, "mine a");
    save_note(103, "mine b");
    for (int passes = 0; passes < 3; ++passes) fine(pass(account_, options()));
    EXPECT_EQ(outbox_len(), 0u);
    // Three ops of the other device and three edits made here.
    EXPECT_EQ(stored_cursor(), "0:6");
    EXPECT_EQ(text_of(103), "mine b");
    EXPECT_TRUE(ok(engine::conflicts(conn())).empty()) << "the text it was edited over came back as a copy";
}

TEST_F(SyncPass, a_tail_page_serving_an_op_an_earlier_tail_page_served_is_refused_before_adopting) {
    others_push(1, 5);
    publish_snapshot(fake_, account_, key_, State{}, 1);
    const relay::SealedOp at_two = crypto::envelope::seal_op(key_, remote_op(2));
    // A page an op: the tail's third page serves the op at 2 again in place of 4's.
    PullOverridden served(account_);
    served.on_pull = [&](const relay::PullRequest& r) -> relay::RelayResult<relay::PullResponse> {
        auto page = served.inner().pull(r);
        // The snapshot covers position 1, so with one op a page the tail is read after 1, 2 and 3,
        // and this changes the page that should bring the op at 4. Each page is whole in itself;
        // the repeat shows just across pages.
        if (page && r.cursor.position == 3 && !page->ops.empty()) page->ops[0] = at_two;
        return page;
    };
    const auto failed = pass(served, options(1));
    ASSERT_FALSE(failed);
    EXPECT_EQ(relay_error(failed.error()),
              RelayError::malformed("the relay's tail page after 3 serves an op an earlier page served"))
        << failed.error().debug();
    // The tail is checked before anything is written, so a page refused late in it leaves the
    // notebook as it was and the next pass can adopt from the start.
    EXPECT_EQ(stored_cursor(), "") << "nothing adopted";

    const auto adopted = fine(pass(account_, options(1)));
    ASSERT_TRUE(adopted.adopted);
    for (int n = 2; n <= 5; ++n) EXPECT_EQ(text_of(100 + n), "remote " + std::to_string(n)) << n;
}

TEST_F(SyncPass, the_pull_back_after_an_adoption_names_the_notes_of_every_page) {
    others_push(1, 3);
    State account_state;
    auto& note = account_state.record_mut(DocType::note(), rid(50), 1'783'000'000'000);
    note.slots[1] = RegisterSlot{std::nullopt, stamp_at(at_ms(1'783'000'000'000), 2), RegisterValue::text("snapshot")};
    publish_snapshot(fake_, account_, key_, account_state, 2);
    save_note(1, "written here");
    delete_note(1);
    // Two notes of the other device land between the tail and this device's
    // push: the pull-back reads them a page each before its own ops.
    OthersPushFirst through(account_);
    // The tail has been read through 3 when these land at 4 and 5, and this device's save and
    // delete follow at 6 and 7. One op a page makes four pages to pull back, which is the 4 in
    // `pulled`.
    through.before_push = [&] { others_push(10, 2); };

    const auto outcome = fine(pass(through, options(1)));
    ASSERT_TRUE(outcome.adopted);
    ASSERT_TRUE(outcome.applied);
    EXPECT_EQ(outcome.pulled, 4u);
    std::vector<RecordId> notes = outcome.applied->notes;
    std::sort(notes.begin(), notes.end());
    // Both notes come from different pages, so a list that kept just the last page's would miss
    // them. They are sorted because their order is not part of the check.
    EXPECT_EQ(notes, (std::vector<RecordId>{rid(110), rid(111)}));
    EXPECT_EQ(text_of(111), "remote 11");
}

}  // namespace
}  // namespace quorvane_sync::testing
