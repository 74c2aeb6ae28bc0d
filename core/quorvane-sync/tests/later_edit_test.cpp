// An edit made after seeing a value wins over it whatever the two devices'
// clocks read: another device's note arrives stamped hours ahead of this
// device's wall clock, hours behind it, or in the same millisecond, and the
// kind change, the new text and the delete made here over it win, here and
// on a third device that merges both in either order.
#include <chrono>
#include <limits>

#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/merge.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace repository = quorvane_storage::repository;
using quorvane_storage::domain::Timestamp;

constexpr std::int64_t kLaterNowMs = 1'783'762'900'000;
constexpr std::int64_t kThreeHoursMs = 3 * 3'600'000;
const Timestamp kLaterNow{std::chrono::milliseconds{kLaterNowMs}};

// The whole note as another device (device 2, whose id sorts above this
// one's) first sends it, stamped at `at_ms` with counter 5.
Op their_note(std::int64_t at_ms_value) {
    const Hlc hlc = (static_cast<Hlc>(at_ms_value) << 16) + 5;
    repository::Entry entry{.id = rid(1).uuid(), .text = "their words"};
    entry.createdAt = entry.updatedAt = Timestamp{std::chrono::milliseconds{at_ms_value}};
    std::vector<RegisterWrite> writes;
    for (auto& [tag, value] : engine::entry_registers(entry)) writes.push_back(RegisterWrite{tag, std::nullopt, std::move(value)});
    return Op{hlc, device(2), rid(1), DocType::note(), false, std::move(writes)};
}

struct ClockCase {
    const char* what;
    std::int64_t their_offset_ms;
};

const ClockCase kClockCases[] = {
    {"their clock three hours ahead", kThreeHoursMs},
    {"their clock three hours behind", -kThreeHoursMs},
    {"both clocks in the same millisecond", 0},
};

class LaterEdit : public NotebookFile, public ::testing::WithParamInterface<ClockCase> {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(), std::make_shared<backup::SessionCell>())));
        theirs_ = their_note(kLaterNowMs + GetParam().their_offset_ms);
        ok(engine_->apply_reaching(conn(), kLaterNow, std::vector<Op>{theirs_}, std::nullopt, std::nullopt));
    }

    repository::Entry shown() { return **repository::fetch(conn(), rid(1).uuid()); }

    template <class Body>
    void edit(Body&& body) {
        ok(engine_->mutate(conn(), kLaterNow, std::forward<Body>(body)));
    }

    std::vector<Op> sent() {
        std::vector<Op> ops;
        for (auto& pending : ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max())))
            ops.push_back(std::move(pending.op));
        return ops;
    }

    // A third device that merged their note and everything sent here, in
    // the given order.
    RecordMeta merged_elsewhere(bool theirs_last) {
        std::vector<Op> ops = sent();
        if (theirs_last) ops.push_back(theirs_);
        else ops.insert(ops.begin(), theirs_);
        State state;
        merge_into(state, ops);
        return state.records.at(RecordKey{rid(1), DocType::note()});
    }

    std::optional<engine::Engine> engine_;
    Op theirs_ = their_note(kLaterNowMs);
};

TEST_P(LaterEdit, a_kind_change_and_new_text_made_over_their_note_win_without_a_copy) {
    auto kind = shown();
    kind.kind = quorvane_storage::domain::EntryKind::Todo;
    edit([&](engine::Mutation& m) { return m.save_entry(kind); });
    auto text = shown();
    text.text = "my later words";
    edit([&](engine::Mutation& m) { return m.save_entry(text); });

    const auto ops = sent();
    ASSERT_EQ(ops.size(), 2u);
    for (const Op& op : ops) EXPECT_GT(op.stamp(), theirs_.stamp());
    EXPECT_EQ(shown().kind, quorvane_storage::domain::EntryKind::Todo);
    EXPECT_EQ(shown().text, "my later words");
    for (bool theirs_last : {false, true}) {
        SCOPED_TRACE(theirs_last ? "their note merged last" : "their note merged first");
        const RecordMeta there = merged_elsewhere(theirs_last);
        EXPECT_EQ(there.slots[0]->value, RegisterValue::integer(2));
        EXPECT_EQ(there.slots[1]->value, RegisterValue::text("my later words"));
        State copies;
        merge_into(copies, theirs_last ? std::vector<Op>{ops[0], ops[1], theirs_} : std::vector<Op>{theirs_, ops[0], ops[1]});
        EXPECT_TRUE(copies.conflicts.empty());
    }
}

TEST_P(LaterEdit, a_delete_made_over_their_note_deletes_it) {
    edit([&](engine::Mutation& m) { return m.delete_entry(rid(1).uuid()); });
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_GT(sent()[0].stamp(), theirs_.stamp());
    EXPECT_FALSE(*repository::fetch(conn(), rid(1).uuid()));
    EXPECT_FALSE(merged_elsewhere(true).is_live());
    EXPECT_FALSE(merged_elsewhere(false).is_live());
}

TEST_P(LaterEdit, the_clock_moves_past_their_stamp_only_when_an_edit_replaces_it) {
    // Seeing their note moves this clock at most five minutes ahead.
    EXPECT_LE(physical_of(engine_->clock().last()), static_cast<std::uint64_t>(kLaterNowMs) + kRemoteAheadCapMs);
    auto kind = shown();
    kind.kind = quorvane_storage::domain::EntryKind::Reminder;
    edit([&](engine::Mutation& m) { return m.save_entry(kind); });
    EXPECT_GT(engine_->clock().last(), theirs_.hlc);
    EXPECT_EQ(ok(store::cursor::load(conn()))->clock, engine_->clock().last());
}

INSTANTIATE_TEST_SUITE_P(Clocks, LaterEdit, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) {
                             return std::string(info.param.their_offset_ms > 0   ? "ahead"
                                                : info.param.their_offset_ms < 0 ? "behind"
                                                                                 : "equal");
                         });

}  // namespace
}  // namespace quorvane_sync::testing
