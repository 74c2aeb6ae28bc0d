/*
 * Feeds hand-built pages of ops to the engine's apply_reaching on a notebook database and checks
 * what they leave in the notes, trash, metadata, outbox and cursor row. Device 1 is the notebook
 * under test, while devices 2 and 3 stand for others whose clocks are set around a chosen instant,
 * so the winner between two texts is known beforehand. Local edits go through mutate, which queues
 * an op, and pulled ones through apply_reaching, which can queue ops too when it makes or ends a
 * copy. Because a cursor is refused while the outbox holds anything, tests that pass one
 * acknowledge their local ops first.
 */
#include <algorithm>
#include <chrono>
#include <limits>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_sync/engine/conflict_copies.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "file_counts.hpp"
#include "store/held.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
using quorvane_storage::domain::Timestamp;

// The instant handed to the engine as now. Ops are placed around it by plain millisecond offsets,
// so which text is later does not depend on the machine's clock.
constexpr std::int64_t kPullNowMs = 1'783'762'600'000;
const Timestamp kPullNow{std::chrono::milliseconds{kPullNowMs}};

// An op of device 2 that writes text to slot 1 of a note. The base is the clock of the text it was
// written over; leaving it out says the author saw no earlier text, which is how the tests get a
// write concurrent with a local one.
Op remote_text(int note, std::int64_t at_ms_value, std::string text, std::optional<Hlc> base = std::nullopt) {
    return Op{at_ms(static_cast<std::uint64_t>(at_ms_value)), device(2), rid(note), DocType::note(), false,
              {RegisterWrite{1, base, RegisterValue::text(std::move(text))}}};
}

class ApplyPulled : public NotebookFile {
protected:
    // The sync tables have to exist before the engine is installed on the same connection, which
    // is also why engine_ is an optional filled here and not a plain member.
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), std::make_shared<backup::SessionCell>())));
    }
    // Hands back the unopened result so a test can also look at a refusal. Without a cursor the
    // page is applied and the stored cursor stays as it was, which is the way to apply a page
    // while ops wait in the outbox.
    quorvane_sync::SyncResult<engine::Applied> apply(std::vector<Op> ops, std::optional<std::string_view> cursor = std::nullopt,
                                              std::optional<engine::SnapshotMark> reached = std::nullopt) {
        return engine_->apply_reaching(conn(), kPullNow, ops, cursor, reached);
    }
    // A note saved here, its op already accepted by the relay.
    Op saved_and_pushed(int id, std::string text) {
        quorvane_storage::repository::Entry entry{.id = rid(id).uuid(), .text = std::move(text)};
        entry.createdAt = entry.updatedAt = kPullNow - std::chrono::minutes(1);
        ok(engine_->mutate(conn(), kPullNow, [&](engine::Mutation& m) { return m.save_entry(entry); }));
        // The largest limit reads the whole queue, so back() is the op just made even when older
        // ones still wait.
        auto waiting = ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max()));
        const Op op = waiting.back().op;
        const Stamp stamp = op.stamp();
        // Acknowledging by exact stamp takes the op out of the outbox, so a following apply may
        // carry a cursor.
        ok(store::outbox::ack(conn(), std::span<const Stamp>(&stamp, 1)));
        return op;
    }
    std::uint64_t outbox_len() { return ok(store::outbox::len(conn())); }
    std::string stored_cursor() { return ok(store::cursor::load(conn()))->cursor; }
    std::optional<engine::Engine> engine_;
};

TEST_F(ApplyPulled, own_ops_coming_back_change_nothing_but_the_cursor) {
    const Op own = saved_and_pushed(1, "words");
    const auto meta_before = ok(store::meta::load(conn(), DocType::note(), rid(1)));
    // The same op twice in one page covers an echo from the relay and a repeat inside the page.
    // Both counts stay at 0 and the metadata row compares equal, while the cursor still moves.
    const auto applied = ok(apply({own, own}, "3:7"));
    EXPECT_EQ(applied.applied, 0u);
    EXPECT_EQ(applied.records, 0u);
    EXPECT_EQ(stored_cursor(), "3:7");
    EXPECT_EQ(ok(store::meta::load(conn(), DocType::note(), rid(1))), meta_before);
}

TEST_F(ApplyPulled, a_clock_far_ahead_is_reported_past_five_minutes_only) {
    // A lead of 400,000 ms is over the limit of 300,000 ms and 200,000 ms is under it. The report
    // is a warning and not a refusal: the far op is still applied and its text stored.
    auto far = ok(apply({remote_text(1, kPullNowMs + 400'000, "from the future")}));
    ASSERT_TRUE(far.clock_ahead_ms);
    EXPECT_NEAR(static_cast<double>(*far.clock_ahead_ms), 400'000.0, 1.0);
    EXPECT_EQ(far.applied, 1u);
    EXPECT_EQ(far.records, 1u);
    EXPECT_EQ((*quorvane_storage::repository::fetch(conn(), rid(1).uuid()))->text, "from the future");
    EXPECT_FALSE(ok(apply({remote_text(2, kPullNowMs + 200'000, "near")})).clock_ahead_ms);
    // The clock moved with them and was saved.
    EXPECT_EQ(ok(store::cursor::load(conn()))->clock, engine_->clock().last());
    // A lower bound and not an equality, since the first page already brought a clock further
    // ahead, at 400,000 ms.
    EXPECT_GE(physical_of(engine_->clock().last()), static_cast<std::uint64_t>(kPullNowMs + 200'000));
}

TEST_F(ApplyPulled, a_concurrent_text_makes_one_copy_note_once) {
    saved_and_pushed(1, "local words");
    // With no base, this text was not written over the local one. Its clock is 1,000 ms past the
    // local save, so it takes the note, and the local words move to a copy.
    const std::vector<Op> page = {remote_text(1, kPullNowMs + 1'000, "remote words")};
    const auto applied = ok(apply(page));
    ASSERT_EQ(applied.copies.size(), 1u);
    ASSERT_EQ(applied.queued.size(), 1u);
    EXPECT_EQ(applied.records, 2u);  // the note and its copy
    const auto waiting = ok(store::outbox::pending(conn(), 10));
    ASSERT_EQ(waiting.size(), 1u);
    // The copy is a note made on this device, so it has to be pushed like a local save: the queued
    // stamp and the copy's id must name the same waiting op.
    EXPECT_EQ(waiting[0].op.stamp(), applied.queued[0]);
    EXPECT_EQ(waiting[0].op.record, applied.copies[0]);
    EXPECT_EQ((*quorvane_storage::repository::fetch(conn(), applied.copies[0].uuid()))->text, "local words");
    EXPECT_EQ((*quorvane_storage::repository::fetch(conn(), rid(1).uuid()))->text, "remote words");

    // Replaying the page must find the copy already made. No cursor is passed, because the copy's
    // op still waits in the outbox.
    const auto again = ok(apply(page));
    EXPECT_TRUE(again.copies.empty());
    EXPECT_TRUE(again.queued.empty());
    EXPECT_EQ(outbox_len(), 1u);
}

// This device wrote over v0 (saved here); another device wrote over v0 too,
// then over its own text again, and its two texts came a page each. Its
// first text lost to this device's and was kept as a copy; its second, made
// on its first, shows the first was written over where it was made: the
// copy ends (its note to the trash by a deletion queued for the others),
// unless a person changed the copy meanwhile. This device's text, which the
// second displaced without having seen it, is the copy left.
TEST_F(ApplyPulled, a_copy_of_a_text_its_author_wrote_over_ends_when_that_write_arrives) {
    struct Case {
        const char* what;
        int note;
        bool edited;
    };
    const Case cases[] = {{"the copy as it was made", 1, false}, {"a copy a person changed", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case an hour after the last, so this device's save falls
        // between the other device's two texts.
        const std::int64_t now_ms = kPullNowMs + c.note * 3'600'000;
        const Timestamp now{std::chrono::milliseconds{now_ms}};
        // Calls the engine directly, as the fixture's apply is tied to kPullNow and each case has
        // its own now.
        const auto pulled = [&](const Op& op) { return ok(engine_->apply_reaching(conn(), now, {&op, 1}, std::nullopt, std::nullopt)); };
        const auto saved = [&](quorvane_storage::repository::Entry entry) {
            ok(engine_->mutate(conn(), now, [&](engine::Mutation& m) { return m.save_entry(entry); }));
        };
        // The clocks of a case run v0 at now - 60 s, their first at now - 5 s, this device's text
        // at now, their second at now + 5 s. So the first loses to the local text and the second
        // beats it.
        const Op v0{at_ms(static_cast<std::uint64_t>(now_ms - 60'000)), device(3), rid(c.note), DocType::note(), false,
                    {RegisterWrite{1, std::nullopt, RegisterValue::text("v0")}}};
        pulled(v0);
        // fetch gives a result holding an optional, so the first star opens the result and the
        // second the entry.
        auto mine = **quorvane_storage::repository::fetch(conn(), rid(c.note).uuid());
        mine.text = "mine";
        saved(mine);
        // The stamp of the local text, needed later to work out the id of the copy it ends up in.
        // This op is left waiting, so the pages of this test carry no cursor.
        const Stamp here = ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max())).back().op.stamp();
        const Op first = remote_text(c.note, now_ms - 5'000, "their first", v0.hlc);
        const Op second = remote_text(c.note, now_ms + 5'000, "their second", first.hlc);

        const auto kept = pulled(first);
        ASSERT_EQ(kept.copies.size(), 1u);
        const RecordId copy = kept.copies[0];
        // A copy's id follows from the note's id and the stamp of the text that lost, which lets
        // the test compute it and keeps a replay from making another.
        EXPECT_EQ(copy, derive_copy_id(rid(c.note), first.stamp()));
        if (c.edited) {
            auto entry = **quorvane_storage::repository::fetch(conn(), copy.uuid());
            entry.text = "their first, kept by hand";
            saved(entry);
        }
        // Counted after the possible edit of the copy, so that the growth checked below comes from
        // the second text's page alone.
        const std::uint64_t waiting = outbox_len();

        const auto applied = pulled(second);
        ASSERT_EQ(applied.copies.size(), 1u);
        EXPECT_EQ(applied.copies[0], derive_copy_id(rid(c.note), here));
        std::vector<RecordId> listed;
        // The list covers the whole notebook, and the second case still finds the first case's
        // copy in it, hence the filter on the original.
        for (const auto& row : ok(engine::conflicts(conn())))
            if (row.original == rid(c.note).uuid()) listed.push_back(RecordId(row.copy));
        const auto shown = *quorvane_storage::repository::fetch(conn(), copy.uuid());
        if (c.edited) {
            std::vector<RecordId> both{copy, applied.copies[0]};
            // The listed ids are compared in the order they came, so this also expects the copies
            // of one note in ascending id order.
            std::sort(both.begin(), both.end());
            EXPECT_EQ(listed, both);
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->text, "their first, kept by hand");
            EXPECT_EQ(applied.queued.size(), 1u);  // the new copy's note
        } else {
            EXPECT_EQ(listed, std::vector<RecordId>{applied.copies[0]});
            EXPECT_FALSE(shown);
            EXPECT_TRUE(*quorvane_storage::trash::fetch(conn(), copy.uuid()));
            ASSERT_EQ(applied.queued.size(), 2u);  // the new copy's note, and the old one's deletion
            const auto queued = ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max()));
            ASSERT_EQ(queued.size(), waiting + 2);
            // The deletion is queued after the new copy's note, so it is the last of the two added
            // ops.
            EXPECT_EQ(queued.back().op.record, copy);
            EXPECT_TRUE(queued.back().op.is_delete);
        }
    }
}

TEST_F(ApplyPulled, a_cursor_waits_for_the_outbox_and_clears_a_delete_head_it_reached) {
    quorvane_storage::repository::Entry entry{.id = rid(1).uuid(), .text = "waiting"};
    entry.createdAt = entry.updatedAt = kPullNow;
    ok(engine_->mutate(conn(), kPullNow, [&](engine::Mutation& m) { return m.save_entry(entry); }));
    // The refusal covers the whole page and not just the cursor: note 2 gets no metadata row and
    // the stored cursor stays empty. The same op without a cursor then goes through, with the
    // local op still waiting.
    const auto refused = apply({remote_text(2, kPullNowMs, "remote")}, "1:5");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<SyncError::OutboxNotDrained>());
    EXPECT_EQ(refused.error().message(), "cannot advance the cursor or compact while the outbox is not empty (§7)");
    EXPECT_FALSE(ok(store::meta::load(conn(), DocType::note(), rid(2))));
    EXPECT_EQ(stored_cursor(), "");
    EXPECT_EQ(ok(apply({remote_text(2, kPullNowMs, "remote")})).applied, 1u);

    auto waiting = ok(store::outbox::pending(conn(), 10));
    const Stamp stamp = waiting[0].op.stamp();
    ok(store::outbox::ack(conn(), std::span<const Stamp>(&stamp, 1)));
    struct Case {
        std::uint64_t head;
        const char* cursor;
        std::uint64_t after;
    };
    // The number after the colon is compared with the head: 120 reaches 100 and clears it to 0,
    // but falls short of 150. A cursor that cannot be read clears nothing and is still stored as
    // given. Plus signs are accepted, so "+9:+160" reads as 160 and clears 150.
    const Case cases[] = {{100, "9:120", 0}, {150, "9:120", 150}, {150, "not a cursor", 150}, {150, "+9:+160", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cursor);
        // Two cases leave 150 behind, so the head is cleared before each raise to keep one case
        // out of the next.
        ok(store::cursor::clear_pushed_delete_head(conn()));
        ok(store::cursor::raise_pushed_delete_head(conn(), c.head));
        ok(apply({}, c.cursor));
        EXPECT_EQ(ok(store::cursor::pushed_delete_head(conn())), c.after);
        EXPECT_EQ(stored_cursor(), c.cursor);
    }
}

TEST_F(ApplyPulled, a_reached_snapshot_mark_only_moves_forward) {
    ok(store::cursor::set_snapshot(conn(), 5, 200));
    // The generation decides. From generation 5 a mark of the same generation changes nothing,
    // although its watermark of 300 is above the stored 200; from generation 4 both values are
    // taken over.
    ok(apply({}, std::nullopt, engine::SnapshotMark{5, 300}));
    EXPECT_EQ(ok(store::cursor::load(conn()))->watermark, 200);
    ok(store::cursor::set_snapshot(conn(), 4, 200));
    ok(apply({}, std::nullopt, engine::SnapshotMark{5, 300}));
    const auto row = *ok(store::cursor::load(conn()));
    EXPECT_EQ(row.generation, 5);
    EXPECT_EQ(row.watermark, 300);
}

TEST_F(ApplyPulled, a_forget_purges_the_trash_without_entering_the_working_set) {
    saved_and_pushed(1, "words");
    // A deletion carries no register writes. It moves the note to the trash, which is the state
    // the forget below needs.
    ok(apply({Op{at_ms(kPullNowMs + 1'000), device(2), rid(1), DocType::note(), true, {}}}));
    ASSERT_TRUE(*quorvane_storage::trash::fetch(conn(), rid(1).uuid()));
    // A forget is not a deletion op but a register write under its own tag. It counts as applied
    // and forgotten, yet adds nothing to records, as no note changes in the notebook itself.
    const Op forget{at_ms(kPullNowMs + 2'000), device(2), rid(1), DocType::note(), false,
                    {RegisterWrite{kForgetTag, std::nullopt, RegisterValue::integer(kPullNowMs)}}};
    const auto applied = ok(apply({forget}));
    EXPECT_EQ(applied.forgotten, 1u);
    EXPECT_EQ(applied.applied, 1u);
    EXPECT_EQ(applied.records, 0u);
    EXPECT_FALSE(*quorvane_storage::trash::fetch(conn(), rid(1).uuid()));
}

TEST_F(ApplyPulled, ops_of_an_unknown_kind_and_replayed_ops_write_nothing) {
    Op unknown = remote_text(1, kPullNowMs, "later kind");
    unknown.doc = DocType::from_code(9);
    const Op remote = remote_text(2, kPullNowMs, "remote");
    ASSERT_TRUE(apply({remote}));
    const auto meta_before = ok(store::meta::load(conn(), DocType::note(), rid(2)));
    const auto applied = ok(apply({unknown, remote, remote}));
    EXPECT_EQ(applied.records, 1u);  // the replayed note only
    // One metadata row, that of note 2, shows that the op of the unknown kind was passed over
    // without a trace instead of failing the page.
    EXPECT_EQ(ok(store::meta::count(conn())), 1u);
    EXPECT_EQ(ok(store::meta::load(conn(), DocType::note(), rid(2))), meta_before);
    EXPECT_FALSE(*quorvane_storage::repository::fetch(conn(), rid(1).uuid()));
    EXPECT_EQ(outbox_len(), 0u);
}

// Two ops on one note in one page, the later made on top of the earlier and
// arriving first, and an op that moves another note in the notebook's order
// (its kind): each row ends with its last values, the metadata holds the
// later text over its base, and each text version is held once.
TEST_F(ApplyPulled, a_page_with_two_ops_on_one_note_leaves_its_last_values) {
    ok(apply({remote_text(2, kPullNowMs, "second note")}));
    const Op first = remote_text(1, kPullNowMs + 1'000, "first words");
    const Op later = remote_text(1, kPullNowMs + 2'000, "later words", first.hlc);
    const Op todo{at_ms(kPullNowMs + 3'000), device(2), rid(2), DocType::note(), false,
                  {RegisterWrite{0, std::nullopt, RegisterValue::integer(2)}}};
    // Three ops touch two notes, so records is 2. The earlier text arrives last and must neither
    // replace the later one nor become a copy, because the later one names it as its base.
    const auto applied = ok(apply({later, todo, first}));
    EXPECT_EQ(applied.records, 2u);
    EXPECT_TRUE(applied.copies.empty());
    EXPECT_EQ((*quorvane_storage::repository::fetch(conn(), rid(1).uuid()))->text, "later words");
    const auto moved = *quorvane_storage::repository::fetch(conn(), rid(2).uuid());
    EXPECT_EQ(moved->kind, quorvane_storage::domain::EntryKind::Todo);
    EXPECT_EQ(moved->text, "second note");
    const auto meta = ok(store::meta::load(conn(), DocType::note(), rid(1)));
    ASSERT_TRUE(meta && meta->slots[1]);
    EXPECT_EQ(meta->slots[1]->stamp.hlc, later.hlc);
    EXPECT_EQ(meta->slots[1]->base, first.hlc);
    // The overwritten text's clock is held as well, although that text was never the note's final
    // value.
    EXPECT_EQ(ok(store::held::held(conn())).at(rid(1)), (std::set<Hlc>{first.hlc, later.hlc}));
    EXPECT_EQ(outbox_len(), 0u);
}

TEST_F(ApplyPulled, a_failing_step_leaves_nothing_of_the_page) {
    // The trigger makes the database itself refuse the second note. Whatever was written for the
    // first one has to be undone with it, and the cursor and the saved clock must stay at their
    // old values.
    exec("CREATE TEMP TRIGGER entry_refused BEFORE INSERT ON \"entry\" WHEN NEW.\"text\" = 'second' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto clock_before = ok(store::cursor::load(conn()))->clock;
    const auto failed = apply({remote_text(1, kPullNowMs, "first"), remote_text(2, kPullNowMs + 1, "second")}, "2:2");
    ASSERT_FALSE(failed);
    EXPECT_FALSE(ok(store::meta::load(conn(), DocType::note(), rid(1))));
    EXPECT_FALSE(*quorvane_storage::repository::fetch(conn(), rid(1).uuid()));
    EXPECT_EQ(stored_cursor(), "");
    EXPECT_EQ(ok(store::cursor::load(conn()))->clock, clock_before);
}

// The log's syncs counted from before the notebook opens.
class ApplyPulledSyncs : public ApplyPulled {
protected:
    // The counting must be in place before the base opens the notebook. ASSERT returns from SetUp
    // at once, so without it the notebook is not opened at all.
    void SetUp() override {
        ASSERT_TRUE(counts_.registered());
        ApplyPulled::SetUp();
    }
    // SQLite reports this setting as a number, where 2 is FULL.
    std::int64_t synchronous() { return std::get<std::int64_t>(*value("PRAGMA synchronous")); }
    quorvane_storage::testing::FileCounts counts_;
};

// A page's commit leaves the log's sync to a later commit, a page that
// queued ops of its own to push too (the push syncs the log before it sends
// them). The connection's setting is back at FULL after every page, the
// failed one too.
TEST_F(ApplyPulledSyncs, a_page_leaves_the_log_unsynced_even_when_it_queued_ops_to_push) {
    ASSERT_EQ(synchronous(), 2);
    const auto plain = ok(apply({remote_text(2, kPullNowMs, "pulled words")}, "1:1"));
    EXPECT_TRUE(plain.queued.empty());
    EXPECT_TRUE(counts_.log_unsynced());
    EXPECT_EQ(synchronous(), 2);

    saved_and_pushed(1, "local words");
    EXPECT_FALSE(counts_.log_unsynced());  // a save's commit syncs the log, the page's frames with it
    // Taken after the save's own sync, so an equal count below shows that the page added none.
    const int syncs = counts_.log_syncs();
    const auto copying = ok(apply({remote_text(1, kPullNowMs + 1'000, "remote words")}));
    ASSERT_EQ(copying.queued.size(), 1u);
    EXPECT_TRUE(counts_.log_unsynced());
    EXPECT_EQ(counts_.log_syncs(), syncs);
    EXPECT_EQ(synchronous(), 2);

    exec("CREATE TEMP TRIGGER entry_refused BEFORE INSERT ON \"entry\" WHEN NEW.\"text\" = 'refused' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_FALSE(apply({remote_text(3, kPullNowMs + 2'000, "refused")}, "2:2"));
    EXPECT_EQ(synchronous(), 2);
    EXPECT_EQ(stored_cursor(), "1:1");
}

}  // namespace
}  // namespace quorvane_sync::testing
