/*
 * Checks the HistoryStore through its public calls and, where the file itself matters, through a
 * second SQLite connection. Time is passed in as a number, so ages and cut-offs come out alike
 * whenever the tests run. Calls answer with a result: a read of an unknown id is a success holding
 * nothing, and a store without a file answers reads as empty. An insert carries the generation
 * read when its take began, and a wipe raises that number, so a late insert is dropped. Pages are
 * walked by handing the createdAt and id of the last take back as the cursor.
 */
#include "dictation/history/history_store.hpp"

#include <fstream>
#include <random>
#include <set>

#include <quorvane_storage/dictation_history.hpp>

#include "dictation/history/tests/history_fixture.hpp"

namespace quorvane::dictation::history {
namespace {

namespace sql = quorvane_storage::dictation_history;
namespace fs = std::filesystem;
using testing::at_ms;
using testing::HistoryTest;
using testing::take_of;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 1'750'000'000'000;  // mid-2025

class HistoryStoreTest : public HistoryTest {
protected:
    // Inserts under the present generation, the cleaned text doubling as delivered and rules text.
    // On failure it records the fault and returns an empty Take so that the caller can go on.
    Take insert(std::string raw, std::string cleaned, std::int64_t created_ms = kNow) {
        auto stored = store.insert_since(store.generation(), take_of(std::move(raw), std::move(cleaned), at_ms(created_ms)));
        EXPECT_TRUE(stored) << stored.error().display();
        if (!stored || !*stored) {
            ADD_FAILURE() << "nothing stored";
            return Take{};
        }
        return **stored;
    }

    std::vector<std::string> found(std::string_view query) {
        auto page = store.search(query, std::nullopt, 50);
        EXPECT_TRUE(page) << page.error().display();
        std::vector<std::string> raws;
        if (page) {
            for (const Take& t : *page) raws.push_back(t.raw_text);
        }
        return raws;
    }

    HistoryStore store = HistoryStore::beside(folder.path());
};

TEST_F(HistoryStoreTest, WithNoFileReadsAnswerEmptyAndCreateNothing) {
    EXPECT_TRUE(store.page(std::nullopt, std::nullopt, 10)->empty());
    EXPECT_TRUE(store.search("x", std::nullopt, 10)->empty());
    EXPECT_EQ(*store.get("A"), std::nullopt);
    EXPECT_EQ(*store.delete_take("A"), false);
    EXPECT_EQ(*store.set_starred("A", true), false);
    EXPECT_EQ(*store.set_saved_note("A", "B"), false);
    EXPECT_FALSE(store.rerun_cleanup("A", Rerun{})->has_value());
    EXPECT_EQ(*store.delete_all(), 0u);
    EXPECT_EQ(*store.purge_older_than(1, at_ms(kNow)), 0u);
    EXPECT_EQ(*store.retention(), std::nullopt);
    EXPECT_TRUE(fs::is_empty(folder.path()));
    // Minting needs SQLite's random generator and thereby an open connection, so unlike the calls
    // above it creates the file. Later tests use it for that.
    ASSERT_TRUE(store.mint_id());
    EXPECT_TRUE(fs::exists(db));
}

TEST_F(HistoryStoreTest, AnInsertReadsBackEveryColumn) {
    NewTake t = take_of("um hello", "Hello", at_ms(1'714'555'800'250));
    t.app_bundle_id = "org.example.editor";
    t.language = "en";
    t.stt_backend = SttBackend::Gpu;
    // The largest 32-bit unsigned value; it would come back wrong if a signed 32-bit step lay
    // between.
    t.cleanup_ms = 4'294'967'295u;
    t.delivery = DeliveryRecord{"pasted", "no_focus"};
    t.cleanup_provider = "rules";
    t.guard_reason = "too_long";
    // A store that has seen no wipe is at generation 0.
    auto stored = store.insert_since(0, t);
    ASSERT_TRUE(stored && *stored) << (stored ? "none" : stored.error().display());
    const auto json = (*stored)->to_json();
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // The order is checked too, which works because ordered_json iterates in insertion order.
    const std::vector<std::string> want{"id",           "createdAt",     "rawText",      "cleanedText", "deliveredText",
                                        "appBundleId",  "appName",       "windowTitle",  "language",    "sttModel",
                                        "sttBackend",   "recordMs",      "transcribeMs", "cleanupMs",   "deliverMs",
                                        "delivery",     "cleanupProvider", "cleanupError", "rulesText", "guardReason",
                                        "starred",      "savedNoteId"};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(json["createdAt"], "2024-05-01T09:30:00.250Z");
    EXPECT_EQ(json["sttBackend"], "gpu");
    EXPECT_EQ(json["cleanupMs"], 4'294'967'295u);
    EXPECT_EQ(json["delivery"].dump(), R"({"kind":"pasted","reason":"no_focus"})");
    EXPECT_EQ(json["appName"], nullptr);
    EXPECT_EQ(json["starred"], false);
    EXPECT_EQ(json["guardReason"], "too_long");
}

TEST_F(HistoryStoreTest, MintedIdsAreVersionFourInUpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto id = store.mint_id();
        ASSERT_TRUE(id);
        ASSERT_EQ(id->size(), 36u);
        for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ((*id)[at], '-') << *id;
        // In the 8-4-4-4-12 layout, index 14 is the version digit and index 19 the variant, whose
        // top two bits are 10 and leave 8, 9, A or B.
        EXPECT_EQ((*id)[14], '4') << *id;
        EXPECT_NE(std::string("89AB").find((*id)[19]), std::string::npos) << *id;
        EXPECT_EQ(id->find_first_not_of("0123456789ABCDEF-"), std::string::npos) << *id;
        seen.insert(*id);
    }
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(insert("a", "b").id.size(), 36u);
}

TEST_F(HistoryStoreTest, SearchFoldsCaseAndLatinMarksAndMatchesLiterally) {
    insert("Café au lait", "Café au lait.");
    insert("it rose 50% today", "It rose 50% today.");
    insert("about 500 people", "About 500 people.");
    insert("a_b", "a_b");
    insert("axb", "axb");
    insert("back\\slash", "back\\slash");
    insert("ends with abc", "def starts here");
    struct Case {
        const char* query;
        std::vector<std::string> want;
    };
    // An unescaped `50%` would also match `about 500 people`, and `a_b` would match `axb`. `cd`
    // would be found if the raw text ending in `abc` and the cleaned text starting with `def` were
    // joined with nothing between. The split literal keeps the hex escape from swallowing the `d`.
    const Case cases[] = {
        {"cafe", {"Café au lait"}},
        {"CAFÉ", {"Café au lait"}},
        {"  café  ", {"Café au lait"}},
        {"50%", {"it rose 50% today"}},
        {"a_b", {"a_b"}},
        {"k\\s", {"back\\slash"}},
        {"cd", {}},
        {"c\x1F" "d", {}},
        {"abc", {"ends with abc"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.query), c.want) << c.query;
    EXPECT_EQ(found(" \t ").size(), 7u);
}

// Enough takes that the newest rows a search reads first cannot hold every
// match, searched page by page through the store and by the plain scan.
TEST_F(HistoryStoreTest, SearchAnswersTheRowsOfAPlainScanAfterEdits) {
    const std::vector<std::string> texts = {
        "zanzibar trip",          // rare, old and new
        "abc then bcd",           // every piece of "abcd", never the word
        "abcd",
        "say \"hi\" now",          // a quote inside a piece
        "йод and соль",           // pieces of two-byte characters
        "50% off a_b",
        "plain words here",
    };
    ASSERT_TRUE(store.mint_id());  // creates the file
    {
        auto conn = plain();
        ASSERT_TRUE(conn.execute_batch("BEGIN"));
        for (int i = 0; i < 1500; ++i) {
            // Multiples of 97 get the first text, other multiples of 13 cycle through texts 1 to
            // 5, the rest get the last. For i = 26, 1 + (26 / 13) % 5 is 3, the quoted text; i = 0
            // divides by both and takes text 0.
            const std::string& text = texts[i % 97 == 0 ? 0 : i % 13 == 0 ? 1 + (i / 13) % 5 : 6];
            sql::NewRow row;
            row.id = "ID-" + std::to_string(100000 + i);
            // Integer division gives three neighbouring rows the same time: i = 3, 4 and 5 share
            // kNow + 1000.
            row.created_at = kNow + (i / 3) * 1000;  // ties walked by id
            row.raw_text = text + " " + std::to_string(i);
            row.cleaned_text = row.delivered_text = row.rules_text = text;
            row.search_text = search_text(row.raw_text, row.cleaned_text, row.delivered_text);
            row.stt_model = "m";
            row.stt_backend = "cpu";
            row.delivery = "inserted";
            ASSERT_TRUE(sql::insert_row(conn, row));
        }
        ASSERT_TRUE(conn.execute_batch("COMMIT"));
    }
    ASSERT_TRUE(store.rerun_cleanup("ID-100013", Rerun{"r", "now zanzibar", {}, {}, {}}));
    ASSERT_TRUE(*store.delete_take("ID-101455"));  // the newest zanzibar take
    // The raw text still holds the old word, so this take stays a match for `zanzibar`.
    ASSERT_TRUE(store.rerun_cleanup("ID-100000", Rerun{"r", "plain", {}, {}, {}}));

    // Follows the cursor until a page comes back empty. A failed page ends the walk as well, so a
    // fault cannot loop for ever.
    auto walk_store = [&](std::string_view query, std::uint32_t per_page) {
        std::vector<std::string> ids;
        std::optional<Cursor> cursor;
        for (;;) {
            auto page = store.search(query, cursor, per_page);
            EXPECT_TRUE(page) << page.error().display();
            if (!page || page->empty()) return ids;
            for (const Take& t : *page) ids.push_back(t.id);
            cursor = Cursor{page->back().to_json()["createdAt"], page->back().id};
        }
    };
    // The reference answer: the LIKE pattern over the table, in one page larger than the 1500
    // rows.
    auto scan = [&](std::string_view query) {
        auto conn = plain();
        auto rows = sql::page_rows(conn, like_pattern(query), std::nullopt, 100000);
        EXPECT_TRUE(rows) << rows.error().to_string();
        std::vector<std::string> ids;
        if (rows) {
            for (const auto& r : *rows) ids.push_back(r.id);
        }
        return ids;
    };
    struct Case {
        const char* query;
        std::size_t count;
    };
    // The counts follow from the loop above. There are 116 multiples of 13 below 1500, two of them
    // (0 and 1261) also multiples of 97; the other 114 spread as 23, 23, 22, 23 and 23 over texts
    // 1 to 5, and 1500 - 16 - 114 leaves 1370. `ab` sits in two of the texts, 46 rows. It and `йо`
    // fold to two characters, too short for the trigram index.
    const Case cases[] = {
        {"zanzibar", 16},  // 16 of every 97th, one deleted, one added by the re-clean
        {"ZANZIBAR", 16}, {"abcd", 23}, {"\"hi\"", 22}, {"йод", 23}, {"йо", 23},
        {"50% off", 23},  {"a_b", 23},  {"words", 1370}, {"ab", 46}, {"no such text", 0},
    };
    for (const Case& c : cases) {
        const auto want = scan(c.query);
        EXPECT_EQ(want.size(), c.count) << c.query;
        EXPECT_EQ(walk_store(c.query, 50), want) << c.query;
        // Seven is no multiple of three, so pages can also end between takes that share a time.
        EXPECT_EQ(walk_store(c.query, 7), want) << c.query;
    }
}

TEST_F(HistoryStoreTest, FoldKeepsMarksOffLatinLetters) {
    EXPECT_EQ(fold("Crème Brûlée"), "creme brulee");
    EXPECT_EQ(fold("ÅNGSTRÖM"), "angstrom");
    EXPECT_EQ(fold("Йод"), "йод");        // the breve of Cyrillic short i stays
    EXPECT_EQ(fold("Άλφα"), "άλφα");      // Greek tonos stays
    // The literal is split because \x81a would read the `a` as another hex digit.
    EXPECT_EQ(fold("\xCC\x81" "a"), "\xCC\x81" "a");  // a mark at the very start stays
    EXPECT_EQ(created_at_text(std::numeric_limits<std::int64_t>::max()), "1970-01-01T00:00:00.000Z");
    // A negative time must round down to the second before; truncation towards zero would give
    // second 0 with -1 ms.
    EXPECT_EQ(created_at_text(-1), "1969-12-31T23:59:59.999Z");
}

TEST_F(HistoryStoreTest, PagesClampTheirLimitAndWalkTiesByDescendingId) {
    for (int i = 0; i < 3; ++i) insert("same " + std::to_string(i), "s", kNow);
    auto one = store.page(std::nullopt, std::nullopt, 0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);

    std::vector<std::string> ids;
    std::optional<Cursor> cursor;
    for (int page = 0; page < 4; ++page) {
        auto got = store.page(std::nullopt, cursor, 1);
        ASSERT_TRUE(got) << got.error().display();
        if (page == 3) {
            EXPECT_TRUE(got->empty());
            break;
        }
        ASSERT_EQ(got->size(), 1u);
        ids.push_back(got->front().id);
        cursor = Cursor{got->front().to_json()["createdAt"], got->front().id};
    }
    // Sorted when read backwards means descending ids, and three distinct ids mean that nothing
    // was repeated.
    EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);

    auto bad = store.page(std::nullopt, Cursor{"yesterday", "X"}, 5);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is(BridgeError::Variant::InvalidArgument));
    EXPECT_EQ(bad.error().what(), "cursor.createdAt");
}

TEST_F(HistoryStoreTest, APageHoldsAtMostFiveHundred) {
    ASSERT_TRUE(store.mint_id());  // creates the file
    {
        auto conn = plain();
        ASSERT_TRUE(conn.execute_batch("BEGIN"));
        // 501 rows, one more than a page may hold; the newest is ID1500 and the oldest, ID1000, is
        // the one left out.
        for (int i = 0; i < 501; ++i) {
            sql::NewRow row;
            row.id = "ID" + std::to_string(1000 + i);
            row.created_at = kNow + i;
            row.stt_model = "m";
            row.stt_backend = "cpu";
            row.delivery = "k";
            ASSERT_TRUE(sql::insert_row(conn, row));
        }
        ASSERT_TRUE(conn.execute_batch("COMMIT"));
    }
    auto page = store.page(std::nullopt, std::nullopt, 10'000);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), 500u);
    EXPECT_EQ(page->front().id, "ID1500");
}

TEST_F(HistoryStoreTest, ATakeBegunBeforeAWipeIsNotStored) {
    insert("kept until the wipe", "k");
    // Stands for a dictation that started before the wipe and finishes after it.
    const std::uint64_t begun = store.generation();
    ASSERT_TRUE(store.wipe());
    EXPECT_EQ(store.generation(), begun + 1);
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(folder.path() / "dictation.sqlite.wipe-owed"));
    auto late = store.insert_since(begun, take_of("late", "late", at_ms(kNow)));
    // A dropped take is a success without a value, not an error, and must not bring the file back.
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->has_value());
    EXPECT_FALSE(fs::exists(db));
    EXPECT_TRUE(store.page(std::nullopt, std::nullopt, 10)->empty());
    insert("after", "after");
    EXPECT_EQ(store.page(std::nullopt, std::nullopt, 10)->size(), 1u);
}

TEST_F(HistoryStoreTest, AnyStoredBackendButTheExactWordsReadsUnknown) {
    const Take t = insert("x", "y");
    for (const char* stored : {"GPU", "gpu ", "metal"}) {
        // Written through another connection, since a take given to the store can carry just the
        // words of SttBackend.
        ASSERT_TRUE(plain().execute("UPDATE dictation SET stt_backend = ?1", quorvane_storage::values(std::string(stored))));
        auto got = store.get(t.id);
        ASSERT_TRUE(got && *got);
        EXPECT_EQ((*got)->stt_backend, SttBackend::Unknown) << stored;
    }
    // A duration below zero does not fit the unsigned field, so the read fails instead of
    // wrapping.
    ASSERT_TRUE(plain().execute("UPDATE dictation SET record_ms = -1"));
    auto bad = store.get(t.id);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is(BridgeError::Variant::Storage));
}

TEST_F(HistoryStoreTest, PagesOverwrittenUnderAnOpenStoreFailOnceThenAFreshFileServes) {
    insert("one", "1");
    insert("two", "2");
    {
        const auto size = fs::file_size(db);
        std::mt19937 gen(7);
        std::string junk(size, '\0');
        for (char& c : junk) c = static_cast<char>(gen());
        // Opening for both reading and writing keeps the file from being truncated, so the store's
        // open connection meets junk in the very file it holds, at the same size. Leaving the
        // block flushes the stream before the next read.
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // The call that meets the damage reports it; by the next call a fresh file serves and the old
    // one is kept as a copy.
    auto broken = store.page(std::nullopt, std::nullopt, 10);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().is(BridgeError::Variant::Storage));
    auto fresh = store.page(std::nullopt, std::nullopt, 10);
    ASSERT_TRUE(fresh) << fresh.error().display();
    EXPECT_TRUE(fresh->empty());
    EXPECT_EQ(copies_now().size(), 1u);
    insert("three", "3");
    EXPECT_EQ(store.page(std::nullopt, std::nullopt, 10)->size(), 1u);
}

TEST_F(HistoryStoreTest, RetentionKeepsStarredTakesAndSweepsOldCopies) {
    struct Bad {
        std::uint32_t days;
        const char* message;
    };
    // One below and one above the range; 1 and 3650 themselves are accepted further down.
    for (const Bad b : {Bad{0, "invalid retentionDays: 0 is not between 1 and 3650"},
                        Bad{3651, "invalid retentionDays: 3651 is not between 1 and 3650"}}) {
        auto refused = store.set_retention(b.days, at_ms(kNow));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), b.message);
    }
    EXPECT_FALSE(fs::exists(db));
    for (std::uint32_t days : {1u, 3650u}) {
        ASSERT_TRUE(store.set_retention(days, at_ms(kNow)));
        EXPECT_EQ(*store.retention(), std::optional<std::uint32_t>(days));
    }

    // The loop above left 3650 days in force, so the inserts' own retention passes spare these
    // month-old takes.
    const Take starred = insert("starred", "s", kNow - 30 * kDay);
    ASSERT_TRUE(*store.set_starred(starred.id, true));
    const Take old = insert("old", "o", kNow - 30 * kDay);
    const Take recent = insert("recent", "r", kNow - 2 * kDay);
    const fs::path old_copy = folder.path() / ("dictation.sqlite.corrupt-" + std::to_string(kNow - 30 * kDay));
    const fs::path new_copy = folder.path() / ("dictation.sqlite.corrupt-" + std::to_string(kNow - kDay));
    quorvane::testing::write_file(old_copy, "");
    quorvane::testing::write_file(new_copy, "");

    // The cut-off is kNow - 7 days for takes and copies alike: `old` and old_copy, 30 days back,
    // fall behind it, while `recent` at 2 days and new_copy at 1 day do not. Copies are not
    // counted in the result.
    auto removed = store.set_retention(7, at_ms(kNow));
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 1u);
    EXPECT_FALSE(store.get(old.id)->has_value());
    EXPECT_TRUE(store.get(starred.id)->has_value());
    EXPECT_TRUE(store.get(recent.id)->has_value());
    EXPECT_FALSE(fs::exists(old_copy));
    EXPECT_TRUE(fs::exists(new_copy));
    // Every later pass keeps the starred take.
    EXPECT_EQ(*retention_pass(store, at_ms(kNow + 365 * kDay)), 1u);
    EXPECT_TRUE(store.get(starred.id)->has_value());

    EXPECT_EQ(*store.set_retention(std::nullopt, at_ms(kNow)), 0u);
    EXPECT_EQ(*store.retention(), std::nullopt);
}

TEST_F(HistoryStoreTest, AnInsertRunsTheRetentionPassAtItsOwnTime) {
    ASSERT_TRUE(store.set_retention(1, at_ms(kNow)));
    const Take first = insert("first", "f", kNow);
    // Its own time, two days after `first`, is the moment the one-day limit is measured from.
    insert("second", "s", kNow + 2 * kDay);
    EXPECT_FALSE(store.get(first.id)->has_value());
}

TEST_F(HistoryStoreTest, RerunChangesOnlyTheCleanedColumns) {
    const Take before = insert("raw words", "old cleaned");
    ASSERT_TRUE(*store.set_starred(before.id, true));
    ASSERT_TRUE(*store.set_saved_note(before.id, "NOTE"));
    EXPECT_FALSE(store.rerun_cleanup("unknown", Rerun{"r", "c", {}, {}, {}})->has_value());
    // The fields go in declaration order: rules text, cleaned text, provider, guard reason, error.
    auto after = store.rerun_cleanup(before.id, Rerun{"rules now", "fresh cleaned", "byok", "drift", "late"});
    ASSERT_TRUE(after && *after);
    const Take& t = **after;
    EXPECT_EQ(t.rules_text, "rules now");
    EXPECT_EQ(t.cleaned_text, "fresh cleaned");
    EXPECT_EQ(t.cleanup_provider, "byok");
    EXPECT_EQ(t.guard_reason, "drift");
    EXPECT_EQ(t.cleanup_error, "late");
    EXPECT_EQ(t.raw_text, before.raw_text);
    EXPECT_EQ(t.delivered_text, before.delivered_text);
    EXPECT_EQ(t.record_ms, before.record_ms);
    EXPECT_TRUE(t.starred);
    EXPECT_EQ(t.saved_note_id, "NOTE");
    // The search text is rebuilt with the cleaned text, otherwise the new word would not be found.
    EXPECT_EQ(found("fresh"), std::vector<std::string>{"raw words"});
    // The delivered text, which never changes here, still holds the old words.
    EXPECT_EQ(found("old cleaned"), std::vector<std::string>{"raw words"});
}

TEST_F(HistoryStoreTest, DeleteAllAlsoSweepsEveryCopy) {
    insert("a", "a");
    insert("b", "b");
    quorvane::testing::write_file(folder.path() / "dictation.sqlite.corrupt-123", "");
    EXPECT_EQ(*store.delete_all(), 2u);
    EXPECT_TRUE(copies_now().empty());
    EXPECT_EQ(*store.delete_all(), 0u);
}

TEST_F(HistoryStoreTest, AnOwedWipeIsFinishedBeforeAnyRead) {
    insert("a", "a");
    quorvane::testing::write_file(folder.path() / "dictation.sqlite.wipe-owed", "");
    // Making the store settles the owed wipe at once; the files are checked before the first read.
    HistoryStore later = HistoryStore::beside(folder.path());
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(folder.path() / "dictation.sqlite.wipe-owed"));
    EXPECT_TRUE(later.page(std::nullopt, std::nullopt, 5)->empty());
}

}  // namespace
}  // namespace quorvane::dictation::history
