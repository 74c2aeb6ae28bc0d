/*
 * Applies imports to a notebook file in a temporary folder and reads the outcome back through
 * storage. A merge keeps what the notebook holds and skips what it already has; a replace clears
 * it first. The tests follow this through the summary counts, the links from entries to
 * categories, the trash, the search index and the sort positions, and one has the database refuse
 * a write and expects nothing to have changed. The last test needs no notebook and checks when an
 * embedding is dropped.
 */
#include "portable/apply.hpp"

#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/trash.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "test_support/temp_folder.hpp"

namespace quorvane::portable {
namespace {

namespace storage = quorvane_storage;
using storage::categories::Category;
using storage::domain::Uuid;
using storage::repository::Entry;

// These ids hold digits and hyphens only, so their text is the same in upper and lower case and
// can be pasted into SQL, as the refusing trigger below does.
Uuid id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return *Uuid::parse(text);
}

constexpr std::int64_t kNow = 1'772'700'000'000;

class ApplyTest : public ::testing::Test {
protected:
    quorvane::testing::TempFolder dir;
    // Declared after the folder because its initializer uses the path, and so closed before the
    // folder is destroyed.
    storage::Connection db = *storage::setup::open((dir.path() / "quorvane.db").string(), storage::setup::Role::Writer,
                                                   storage::categories::register_collation);

    void add_category(int n, std::string name, std::string shortcut) {
        ASSERT_TRUE(storage::categories::upsert(db, Category{id(n), std::move(name), std::move(shortcut), "#fff", ""}));
    }
    // Only builds the value, for use in a document; add_entry stores it. The same number gives the
    // same text and time, so a document can repeat a stored entry.
    Entry entry(int n, std::optional<int> category = std::nullopt) {
        Entry e = Entry::make(id(n), "note " + std::to_string(n), storage::domain::Timestamp(std::chrono::seconds(1000)));
        if (category) e.categoryID = id(*category);
        return e;
    }
    void add_entry(int n, std::optional<int> category = std::nullopt) {
        ASSERT_TRUE(storage::repository::upsert(db, entry(n, category)));
    }
    // Reads the database anew on every call, so a check after an import sees what was stored and
    // not an earlier copy.
    std::vector<Entry> entries() { return *storage::repository::all(db); }
    std::vector<Category> categories() { return *storage::categories::all(db); }
};

TEST_F(ApplyTest, merge_follows_a_category_of_the_same_name_and_skips_what_is_there) {
    add_category(2, "work", "w");
    ImportRecords doc{{Category{id(1), "Work", "x", "#000", ""}}, {entry(10, 1), entry(11)}};

    auto first = apply(db, doc, false, kNow);
    ASSERT_TRUE(first) << first.error().display();
    // Both entries are written and the category is skipped, because "Work" and "work" share a name
    // key.
    EXPECT_EQ(*first, (ImportSummary{2, 0, 0, 0, 1, 0, 0}));
    ASSERT_EQ(entries().size(), 2u);
    // The document put entry 10 in category 1, which was not written; without the remap it would
    // point at a category that does not exist.
    EXPECT_EQ(entries()[0].categoryID, id(2));

    auto second = apply(db, doc, false, kNow);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (ImportSummary{0, 0, 0, 2, 1, 0, 0}));
}

TEST_F(ApplyTest, replace_moves_the_old_entries_to_the_trash_and_counts_every_removal) {
    add_category(1, "a", "a");
    add_category(2, "b", "b");
    for (int n : {10, 11, 12}) add_entry(n, 1);
    // The new category may have the shortcut "a" unparked: its holder, category 1, goes with the
    // rest of the old content.
    ImportRecords doc{{Category{id(3), "c", "a", "#000", ""}}, {entry(20, 3), entry(10)}};

    auto summary = apply(db, doc, true, kNow);
    ASSERT_TRUE(summary) << summary.error().display();
    // Removed is 5: entries 10, 11 and 12 and categories 1 and 2. Entry 10 counts there and again
    // among the two written.
    EXPECT_EQ(*summary, (ImportSummary{2, 1, 5, 0, 0, 0, 0}));
    EXPECT_EQ(categories().size(), 1u);
    EXPECT_EQ(entries().size(), 2u);
    // Entry 10 came back from the document, so only its old neighbours stay trashed.
    auto trashed = *storage::trash::list(db, kNow);
    ASSERT_EQ(trashed.size(), 2u);
    EXPECT_EQ(trashed[0].entry.id, id(11));
}

TEST_F(ApplyTest, the_search_index_follows_every_import_text_old_words_gone_and_new_found) {
    Entry kept = entry(10);
    kept.text = "unchanged marmalade";
    Entry changed = entry(11);
    changed.text = "walnut harvest";
    Entry dropped = entry(12);
    dropped.text = "obsolete walnut";
    for (const Entry& e : {kept, changed, dropped}) ASSERT_TRUE(storage::repository::upsert(db, e));
    changed.text = "chestnut harvest";
    changed.isPinned = true;
    Entry added = entry(13);
    added.text = "fresh chestnut";
    // Returns the ids in the order the search gives them, so the comparisons below check order as
    // well as presence. EXPECT is used because the lambda returns a value.
    auto found = [&](const char* word) {
        std::vector<Uuid> ids;
        auto hits = storage::repository::search(db, word, -1);
        EXPECT_TRUE(hits) << word;
        if (!hits) return ids;
        for (const auto& e : hits.value()) ids.push_back(e.id);
        return ids;
    };

    // The merge runs first and adds only entry 13. The replace then meets a notebook that already
    // holds all three ids, so entry 11 has to change its indexed words in place of the old ones.
    for (bool replace : {false, true}) {
        ImportRecords doc{{}, {kept, changed, added}};
        auto summary = apply(db, doc, replace, kNow);
        ASSERT_TRUE(summary) << summary.error().display();
        if (!replace) continue;  // a merge skips the ids the notebook holds
        // Two entries held this word: 11 has lost it by its new text, and 12 by leaving for the
        // trash.
        EXPECT_EQ(found("walnut"), std::vector<Uuid>{}) << replace;
        EXPECT_EQ(found("chestnut"), (std::vector<Uuid>{id(11), id(13)}));
        EXPECT_EQ(found("marmalade"), std::vector<Uuid>{id(10)});
        EXPECT_EQ(entries(), (std::vector<Entry>{kept, changed, added}));
    }
    EXPECT_EQ(found("obsolete"), std::vector<Uuid>{});
    // The full-text index checks itself; the 1 has it also compare its contents with an external
    // content table. A mismatch fails the statement, which catches stale words that the searches
    // above do not ask for.
    ASSERT_TRUE(db.execute_batch(
        "INSERT INTO \"entry_ft\"(\"entry_ft\", rank) VALUES('integrity-check', 1)"));
}

TEST_F(ApplyTest, a_shortcut_taken_in_the_notebook_is_parked_and_the_entries_keep_their_category) {
    add_category(1, "work", "w");
    // "W" and "w" fold to the same shortcut, so both new categories collide with category 1 and
    // with each other.
    ImportRecords doc{{Category{id(2), "home", "W", "#000", ""}, Category{id(3), "garden", "w", "#000", ""}},
                      {entry(10, 2)}};
    auto summary = apply(db, doc, false, kNow);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->categories, 2u);
    auto all = categories();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(entries()[0].categoryID, id(2));
    for (const auto& c : all) {
        if (c.id == id(2)) {
            // The marker keeps the shortcut as the document spelled it, "W", not its folded form.
            EXPECT_EQ(c.shortcut, storage::categories::parked_marker(id(1).text(), "W"));
        } else if (c.id == id(3)) {
            // Names category 2 and not category 1: each parked write gets a holder of its own, so
            // the chain runs from 3 to 2 to 1 and no two markers are equal.
            EXPECT_EQ(c.shortcut, storage::categories::parked_marker(id(2).text(), "w"));
        }
    }
}

TEST_F(ApplyTest, a_write_that_fails_leaves_the_notebook_as_it_was) {
    add_category(1, "a", "a");
    add_entry(10, 1);
    // Only entry 21 is refused, the second in the document, so other writes can already have been
    // made. ABORT undoes just the failing statement, and the checks below hold only if the
    // import's whole transaction is rolled back.
    ASSERT_TRUE(db.execute_batch("CREATE TEMP TRIGGER refuse BEFORE INSERT ON \"entry\" WHEN new.\"id\" = '" +
                                 id(21).text() + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    ImportRecords doc{{Category{id(2), "b", "b", "#000", ""}}, {entry(20), entry(21)}};

    auto replaced = apply(db, doc, true, kNow);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().kind(), "storage");
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].id, id(10));
    ASSERT_EQ(categories().size(), 1u);
    EXPECT_EQ(categories()[0].id, id(1));
    // The replaced entry must not be left in the trash either, or it would be both there and in
    // the notebook.
    EXPECT_TRUE(storage::trash::list(db, kNow)->empty());
}

TEST(PortableApplyOrder, imported_categories_follow_the_notebook_in_document_order) {
    constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t present_order;
        bool replace;
        std::vector<std::int64_t> expected;  // of the imported, in document order
    };
    // A merge starts one past the highest place in use, so 7 gives 8, 9 and 10; a replace starts
    // at 0. From one below the maximum, the first category takes the maximum and the other two
    // stay on it.
    const Case cases[] = {
        {7, false, {8, 9, 10}},
        {7, true, {0, 1, 2}},
        // At the top the rest share the place instead of overflowing.
        {kTop - 1, false, {kTop, kTop, kTop}},
    };
    for (const auto& c : cases) {
        // A new folder for every case, so that no category or place carries over from the one
        // before.
        quorvane::testing::TempFolder dir;
        auto db = *storage::setup::open((dir.path() / "quorvane.db").string(), storage::setup::Role::Writer,
                                        storage::categories::register_collation);
        ASSERT_TRUE(storage::categories::upsert_with_order(db, Category{id(1), "present", "p", "#fff", ""},
                                                           c.present_order));
        // Names out of alphabetical order: the place follows the document.
        ImportRecords doc{{Category{id(4), "zeta", "z", "#000", ""}, Category{id(2), "alpha", "a", "#000", ""},
                           Category{id(3), "mid", "m", "#000", ""}},
                          {}};
        ASSERT_TRUE(apply(db, doc, c.replace, kNow));
        auto stored = storage::categories::all_with_order(db);
        ASSERT_TRUE(stored);
        std::map<std::string, std::int64_t> order;
        for (const auto& [category, sort_order] : *stored) order[category.name] = sort_order;
        EXPECT_EQ(order.count("present"), c.replace ? 0u : 1u);
        // The ids 4, 2 and 3 are out of order too, so sorting by id would not give these places
        // either.
        EXPECT_EQ((std::vector<std::int64_t>{order["zeta"], order["alpha"], order["mid"]}), c.expected)
            << c.present_order << (c.replace ? " replace" : " merge");
    }
}

TEST(PortableEmbedding, an_undescribed_vector_is_dropped) {
    Entry e = Entry::make(id(1), "x", storage::domain::Timestamp{});
    e.embedding = {0.5f, 0.25f};
    drop_unfit_embedding(e);
    EXPECT_TRUE(e.embedding.empty());
    // Filled again because the first call emptied it; this time a model version goes with it, and
    // the vector is kept.
    e.embedding = {0.5f};
    e.embeddingModelVersion = "m1";
    drop_unfit_embedding(e);
    EXPECT_EQ(e.embedding.size(), 1u);
}

}  // namespace
}  // namespace quorvane::portable
