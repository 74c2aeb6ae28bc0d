/*
 * Checks how categories whose names share a key are planned into one. Each test writes category
 * metadata records straight into the store, then reads a plan from that store and looks at its
 * groups, its moved map and the register writes meant for each destination. The lowest id in a
 * group is its destination, and the other members map to it. A deleted category forms no group but
 * can still map to a live twin. Because the plan is computed from stored metadata, records have to
 * be saved before it is read.
 */
#include "engine/same_name.hpp"

#include <chrono>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/trash.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace same_name = quorvane_sync::same_name;
namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;

// A category record's stored metadata, built register by register.
struct StoredCategory {
    RecordMeta record;

    explicit StoredCategory(int id) : record(record_of(DocType::category(), id)) {}
    StoredCategory& name(std::string text, Hlc at = at_ms(1'000)) { return set(0, RegisterValue::text(std::move(text)), at); }
    StoredCategory& shortcut(std::string text, Hlc at = at_ms(1'000), int device_n = 1) {
        return set(1, RegisterValue::text(std::move(text)), at, device_n);
    }
    StoredCategory& colour(std::string text, Hlc at = at_ms(1'000)) { return set(2, RegisterValue::text(std::move(text)), at); }
    StoredCategory& about(std::string text, Hlc at = at_ms(1'000)) { return set(4, RegisterValue::text(std::move(text)), at); }
    // The tag indexes the record's slots directly, so a second call for the same tag replaces the
    // first value. Any value type is accepted, which lets a test put an integer where a name
    // belongs. Returning the object keeps the calls chainable.
    StoredCategory& set(std::uint8_t tag, RegisterValue value, Hlc at, int device_n = 1) {
        record.slots[tag] = RegisterSlot{std::nullopt, stamp_at(at, device_n), std::move(value)};
        return *this;
    }
    // Only the deletion stamp is set; the registers stay. A deleted category therefore still has
    // its name, which is what lets it be matched to a live twin.
    StoredCategory& deleted_at(Hlc at) {
        record.deleted = stamp_at(at);
        return *this;
    }
};

// Gives each test a notebook with the sync tables in place. The helpers go through the same
// connection, so whatever one of them saves is seen by the next plan.
class SameNamePlan : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
    }
    // Saves the metadata record only. No row is written to the category table, so the plans here
    // rest on the registers alone.
    void store(const StoredCategory& category) { ok(store::meta::save(conn(), category.record)); }
    // Reads the store afresh on every call; a plan taken earlier does not follow later saves.
    same_name::Plan plan() { return ok(same_name::Plan::read(conn())); }

    // The value the plan's only group carries for a tag; none without one.
    std::optional<std::string> carried(std::uint8_t tag) {
        const auto read = plan();
        // Without exactly one group the failure is recorded here, so a missing group cannot pass
        // for the expected "no write" answer, which is also an empty optional.
        if (read.groups.size() != 1) {
            ADD_FAILURE() << read.groups.size() << " groups";
            return std::nullopt;
        }
        // Writes are pairs of tag and register value. The tags asked for here hold text; std::get
        // would throw on any other type.
        for (const auto& [at, value] : read.groups[0].writes) {
            if (at == tag) return std::get<std::string>(value.value);
        }
        return std::nullopt;
    }

    // A live note in `category`: its entry row and its synced register.
    void note_in(int id, int category) {
        // The row and the register are written separately and agree at first. A later test changes
        // the row alone to see which of the two counts.
        auto entry = repository::Entry::make(rid(id).uuid(), "words", quorvane_storage::domain::Timestamp{});
        entry.categoryID = rid(category).uuid();
        ASSERT_TRUE(repository::upsert(conn(), entry));
        auto meta = record_of(DocType::note(), id);
        meta.slots[2] = slot(at_ms(2'000), RegisterValue::opt_uuid(rid(category).uuid()));
        ok(store::meta::save(conn(), meta));
    }
};

// Twins are stored with the higher id first, so the destination must come from comparing ids and
// not from the order of saving. The key ignores case and outer blanks and treats composed and
// decomposed accents alike: "work " meets "Work", and both spellings of "Café" meet.
TEST_F(SameNamePlan, names_equal_by_key_form_one_group_and_unnamed_or_deleted_categories_none) {
    store(StoredCategory(2).name("work "));
    store(StoredCategory(1).name("Work"));
    store(StoredCategory(4).name("Cafe\u0301"));  // decomposed
    store(StoredCategory(3).name("Caf\u00e9"));
    // None of these takes part in a group.
    store(StoredCategory(10));
    // A name register that holds an integer counts as no name.
    store(StoredCategory(11).set(0, RegisterValue::integer(7), at_ms(1'000)));
    store(StoredCategory(12).name(""));
    store(StoredCategory(13).name(" \u3000"));
    store(StoredCategory(14).name(" "));
    // Named at 1000 and deleted at 5000, while the live twins were named at 1000. It joins no
    // group, yet shows up in the moved map, pointing at 1.
    store(StoredCategory(15).name("WORK").deleted_at(at_ms(5'000)));

    const auto read = plan();
    ASSERT_EQ(read.groups.size(), 2u);
    // By key, bytewise: "café" before "work".
    EXPECT_EQ(read.groups[0].destination, rid(3));
    EXPECT_EQ(read.groups[0].others, std::vector<RecordId>{rid(4)});
    EXPECT_EQ(read.groups[1].destination, rid(1));
    EXPECT_EQ(read.groups[1].others, std::vector<RecordId>{rid(2)});
    // The deleted WORK was deleted after its twins were named.
    const std::map<RecordId, RecordId> moved{{rid(2), rid(1)}, {rid(4), rid(3)}, {rid(15), rid(1)}};
    EXPECT_EQ(read.moved, moved);
}

TEST_F(SameNamePlan, the_destination_takes_the_best_shortcut_of_its_group) {
    // Both categories take the same name, so they always form one group, and id 1, holding
    // `first`, is the destination. A null `carries` means that no shortcut write is expected.
    struct Case {
        const char* key;
        const char* first;
        const char* second;
        Hlc first_at;
        Hlc second_at;
        const char* carries;
    };
    const Case cases[] = {
        {"Work", "work", "work2", at_ms(1), at_ms(1), "work"},        // known over a suffixed copy
        {"Work", "job", "work", at_ms(1), at_ms(1), "job"},           // custom over known
        {"Work", "work10", "work2", at_ms(1), at_ms(1), "work2"},     // fewer characters
        {"Work", "work3", "work2", at_ms(1), at_ms(1), "work2"},      // bytewise smaller
        {"Work", "office", "desk", at_ms(1), at_ms(2), "desk"},       // two custom: the newer
        {"Work", "office", "desk", at_ms(2), at_ms(2), "office"},     // equal stamps: the first member
        {"Gym", "gym2", "gym", at_ms(1), at_ms(1), "gym"},            // another member's shortcut + digits
        {"Work", "", " ", at_ms(1), at_ms(1), nullptr},               // both blank: no write
        {"Work", "", "work", at_ms(1), at_ms(1), "work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        // Ids 1 and 2 are used again in each case, so the metadata of the previous case has to go
        // first.
        ok(store::meta::clear(conn()));
        store(StoredCategory(1).name(c.key).shortcut(c.first, c.first_at));
        store(StoredCategory(2).name(c.key).shortcut(c.second, c.second_at));
        const auto shortcut = carried(1);
        // A shortcut is planned even when it is the destination's own already, as with "work"
        // against "work2". Colours differ: there the own value gives no write.
        if (c.carries) {
            EXPECT_EQ(shortcut, c.carries);
        } else {
            EXPECT_FALSE(shortcut);
        }
    }
}

// The second member's stored text is a parked form wrapping "work". Ranked by what it stands for,
// it is the known shortcut and beats the suffixed "work2". The planned write is the plain "work",
// without the wrapping.
TEST_F(SameNamePlan, a_parked_shortcut_ranks_as_the_shortcut_it_stands_for) {
    store(StoredCategory(1).name("Work").shortcut("work2"));
    store(StoredCategory(2).name("work").shortcut(engine::park_shortcut(rid(9).text(), "work")));
    EXPECT_EQ(carried(1), "work");
}

// The winner is written in the spelling its member stored, so "#e89b17" stays in lower case. Case
// is ignored only when the winner is compared with the destination's colour: "#abcdef" at 9 wins
// over "#ABCDEF" at 1, but nothing is left to change.
TEST_F(SameNamePlan, colours_rank_known_before_fallback_and_a_case_twin_of_the_own_colour_is_no_write) {
    struct Case {
        const char* key;
        const char* first;
        const char* second;
        Hlc second_at;
        std::optional<std::string> written;
    };
    const Case cases[] = {
        {"Work", "#C62828", "#E89B17", at_ms(1), "#E89B17"},   // known at 0 before the fallback at 1
        {"Work", "#C62828", "#e89b17", at_ms(1), "#e89b17"},   // known in lower case
        {"Work", "#E89B17", "#C62828", at_ms(1), std::nullopt},  // the destination's own already
        {"Ideas", "#2898D8", "#8A5BD6", at_ms(1), "#8A5BD6"},
        {"Gym", "#C62828", "#123456", at_ms(1), "#123456"},    // custom over the fallback
        {"Gym", "#ABCDEF", "#abcdef", at_ms(9), std::nullopt},  // newer, but the own colour in other case
        {"Gym", "", "  ", at_ms(1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + ": " + c.first + " / " + c.second);
        ok(store::meta::clear(conn()));
        store(StoredCategory(1).name(c.key).colour(c.first, at_ms(1)));
        store(StoredCategory(2).name(c.key).colour(c.second, c.second_at));
        EXPECT_EQ(carried(2), c.written);
    }
}

// Both texts have the same default stamp, so the custom one wins by rank and not by being newer.
TEST_F(SameNamePlan, a_custom_about_text_beats_the_known_one_and_blank_ones_plan_no_write) {
    store(StoredCategory(1).name("Work").about("my job \u2014 meetings, deadlines, colleagues"));
    store(StoredCategory(2).name("work").about("the day job"));
    EXPECT_EQ(carried(4), "the day job");

    ok(store::meta::clear(conn()));
    store(StoredCategory(1).name("Work").about(" "));
    store(StoredCategory(2).name("work"));
    EXPECT_FALSE(carried(4));
    // The writes keep their tag order.
    ok(store::meta::clear(conn()));
    store(StoredCategory(1).name("Work").about("a").colour("#123456", at_ms(1)));
    store(StoredCategory(2).name("work").shortcut("w").colour("#654321", at_ms(5)));
    // The plan is a temporary, so the writes are copied out before it goes away. The three are the
    // shortcut "w" from id 2, the newer of two custom colours, and the about text "a", which is
    // planned although the destination holds it already.
    const auto writes = plan().groups.at(0).writes;
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].first, 1);
    EXPECT_EQ(writes[1].first, 2);
    EXPECT_EQ(writes[1].second, RegisterValue::text("#654321"));
    EXPECT_EQ(writes[2].first, 4);
}

// A deleted category maps to a live twin only if the twin was named before the deletion. "WORK"
// went at 1500, after "Work" was named at 1000, so 4 maps to 1. "Ideas" went at 200, before
// "ideas" was named at 300, so 5 maps nowhere. Equal clock values, as for 7, also map nowhere. An
// id that was never stored, 99, gives an empty answer and no error.
TEST_F(SameNamePlan, destination_of_names_the_survivor_for_merged_away_and_deleted_twins_only) {
    store(StoredCategory(1).name("Work", at_ms(1'000)));
    store(StoredCategory(2).name("work", at_ms(1'000)));
    store(StoredCategory(3).name("Home"));
    // Deleted after a live "Work" was named: its notes go to the survivor.
    store(StoredCategory(4).name("WORK", at_ms(500)).deleted_at(at_ms(1'500)));
    // Deleted before any live "Ideas" was named: it maps nowhere.
    store(StoredCategory(5).name("Ideas", at_ms(100)).deleted_at(at_ms(200)));
    store(StoredCategory(6).name("ideas", at_ms(300)));
    // Deleted at the same clock value as the twin's name: not before it.
    store(StoredCategory(7).name("Home", at_ms(100)).deleted_at(at_ms(1'000)));

    struct Case {
        int category;
        std::optional<int> destination;
    };
    const Case cases[] = {{1, std::nullopt}, {2, 1}, {3, std::nullopt}, {4, 1},
                          {5, std::nullopt}, {6, std::nullopt}, {7, std::nullopt}, {99, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        const auto found = ok(same_name::destination_of(conn(), rid(c.category)));
        if (c.destination) {
            EXPECT_EQ(found, rid(*c.destination));
        } else {
            EXPECT_FALSE(found);
        }
    }
}

// Category 2 is deleted and maps to 1, but with one live member there is no group. Whether work
// remains then depends on what still points at 2, and each step below changes one such pointer.
TEST_F(SameNamePlan, without_a_group_work_remains_only_while_a_live_note_or_trashed_entry_points_at_a_moved_category) {
    store(StoredCategory(1).name("Work", at_ms(1'000)));
    store(StoredCategory(2).name("work", at_ms(500)).deleted_at(at_ms(1'500)));
    EXPECT_TRUE(plan().groups.empty());
    EXPECT_FALSE(ok(plan().has_work(conn())));

    // An entry row in the category whose register names another one is no work.
    note_in(20, 3);
    // Only entry 20 exists at this point, so the update needs no WHERE. The row now says 2 while
    // the register still says 3, and the register decides.
    exec("UPDATE \"entry\" SET \"categoryID\" = '" + rid(2).text() + "'");
    EXPECT_FALSE(ok(plan().has_work(conn())));

    // Here row and register both name the moved category, which makes it work.
    note_in(21, 2);
    EXPECT_TRUE(ok(plan().has_work(conn())));

    // Deleted in sync: no longer work.
    auto meta = *ok(store::meta::load(conn(), DocType::note(), rid(21)));
    // The entry row stays in place and still names category 2. The deletion stamp in the metadata
    // is enough to stop the note from counting.
    meta.deleted = stamp_at(at_ms(3'000));
    ok(store::meta::save(conn(), meta));
    EXPECT_FALSE(ok(plan().has_work(conn())));

    // No metadata is saved for this entry, and no live note points at 2 any more, so the trashed
    // row alone must bring the work back.
    auto trashed = repository::Entry::make(rid(22).uuid(), "gone", quorvane_storage::domain::Timestamp{});
    trashed.categoryID = rid(2).uuid();
    ASSERT_TRUE(trash::put(conn(), trash::DeletedEntry{trashed, 0}, 0));
    EXPECT_TRUE(ok(plan().has_work(conn())));
}

// No note or trashed entry exists here; two live twins are enough.
TEST_F(SameNamePlan, a_group_is_work_by_itself) {
    store(StoredCategory(1).name("Work"));
    store(StoredCategory(2).name("work"));
    EXPECT_TRUE(ok(plan().has_work(conn())));
}

}  // namespace
}  // namespace quorvane_sync::testing
