// The import writes while its document is still read (no sync engine): it
// must end exactly as reading the whole document first and applying its
// records does, on small writes and on bulk loads, and answer exactly what
// that road answers when the document, a record or the notebook fails,
// leaving the notebook as it was.
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/trash.hpp>
#include <quorvane_sync/sync.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "dto/category.hpp"
#include "dto/entry.hpp"
#include "portable/apply.hpp"
#include "portable/apply_synced.hpp"
#include "portable/apply_synced_streamed.hpp"
#include "portable/commands.hpp"
#include "portable/document.hpp"
#include "portable/import_records.hpp"
#include "state/notebook_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::portable {
namespace {

namespace storage = quorvane_storage;

// The import through the commands dates its trash by the host's clock, which
// also decides what in the trash has expired: both roads use the present.
const std::int64_t kStreamNow = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();

std::string stream_id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012d", static_cast<unsigned>(n) * 2654435761u, n);
    return text;
}

std::string stream_instant(int minute) {
    char text[40];
    std::snprintf(text, sizeof text, "2025-%02d-%02dT%02d:%02d:00.000Z", 1 + minute / 40000 % 12,
                  1 + minute / 1440 % 28, minute / 60 % 24, minute % 60);
    return text;
}

// A document: `categories` categories (one named like a notebook category,
// one taking a notebook shortcut) and entries `from` .. `to` with texts of
// version `version`, a tenth of them twice.
struct StreamDoc {
    int categories = 0;
    int from = 0, to = 0;
    int version = 0;
    bool entries_first = false;
};

std::string stream_document(const StreamDoc& d) {
    static const char* words[] = {"plums", "call Ann", "后天下午4点", "café", "東京タワー", "서울역", "Straße", "ёлка"};
    ExportDocument doc;
    doc.exported_at = "2026-01-01T00:00:00.000Z";
    for (int c = 0; c < d.categories; ++c) {
        dto::CategoryDto category;
        category.id = stream_id(1'000'000 + c);
        category.name = c == 0 ? "Work" : "Category " + std::to_string(c);
        category.shortcut = c == 1 ? "h" : "c" + std::to_string(c);
        category.color_hex = "#336699";
        doc.categories.push_back(dto::to_json(category));
    }
    for (int n = d.from; n < d.to; ++n) {
        for (int copy = 0; copy < (n % 10 == 3 ? 2 : 1); ++copy) {
            dto::EntryDto entry;
            entry.id = stream_id(n);
            entry.text = "note " + std::to_string(n) + " v" + std::to_string(d.version + copy) + " " +
                         words[(n + d.version) % 8] + " " + words[(n * 3) % 8];
            entry.created_at = stream_instant(n);
            entry.updated_at = stream_instant(n + d.version);
            if (d.categories > 0 && n % 3 != 0) entry.category_id = stream_id(1'000'000 + n % d.categories);
            entry.is_pinned = n % 17 == 0;
            doc.entries.push_back(dto::to_json(entry));
        }
    }
    std::string text = *serialize(doc);
    if (d.entries_first) {
        // The same records with "entries" before "categories".
        const auto categories = text.find("\"categories\"");
        const auto entries = text.find("\"entries\"");
        const auto end = text.rfind(']');
        std::string cats = text.substr(categories, entries - categories);  // ends with ",\n  "
        std::string ents = text.substr(entries, end + 1 - entries);
        text = text.substr(0, categories) + ents + ",\n  " + cats.substr(0, cats.rfind(',')) + "\n}";
    }
    return text;
}

// What a user sees of a notebook, and what its index finds.
std::string stream_contents(storage::Connection& conn) {
    std::string out;
    const auto entries = storage::repository::all(conn);
    const auto categories = storage::categories::all(conn);
    const auto trash = storage::trash::list(conn, 0);
    if (!entries || !categories || !trash) return "unreadable";
    for (const auto& e : *entries) {
        out += e.id.text() + " " + e.text + " " + (e.categoryID ? e.categoryID->text() : "-") + " " +
               std::to_string(e.updatedAt.time_since_epoch().count()) + (e.isPinned ? " pinned" : "") + "\n";
    }
    for (const auto& c : *categories) out += c.id.text() + " " + c.name + " " + c.shortcut + "\n";
    // The trash lists by date, and each road dates by its own clock: compare
    // what is in it, in one order.
    std::vector<std::string> trashed;
    for (const auto& t : *trash) trashed.push_back("trash " + t.entry.id.text() + " " + t.entry.text + "\n");
    std::sort(trashed.begin(), trashed.end());
    for (const auto& line : trashed) out += line;
    for (const char* match : {"plums", "v1", "\"后天\"", "cafe", "\"東京\"", "서울역", "strasse", "note*"}) {
        out += match;
        auto found = storage::repository::search(conn, match, 20);
        if (!found) return "search failed";
        for (const auto& e : *found) out += " " + e.id.text();
        out += "\n";
    }
    if (!conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)")) return "index unsound";
    return out;
}

class ImportStreamed : public ::testing::Test {
protected:
    quorvane::testing::TempFolder dir;
    std::unique_ptr<state::NotebookState> streamed = *state::NotebookState::open(dir.path() / "streamed.db");
    storage::Connection whole = *storage::setup::open((dir.path() / "whole.db").string(), storage::setup::Role::Writer,
                                                      storage::categories::register_collation);

    std::string streamed_contents() {
        return streamed->with_conn([](storage::Connection& conn) { return stream_contents(conn); });
    }

    // The notebook both start from: categories "work" and "home" (shortcut
    // "h"), the entries of `present`, one of them in the trash.
    void fill(const StreamDoc& present) {
        const std::string text = stream_document(present);
        const auto fill_one = [&](storage::Connection& conn) {
            auto records = read_import_records(text);
            ASSERT_TRUE(records);
            for (auto [n, name, shortcut] : {std::tuple{900, "work", "w"}, std::tuple{901, "home", "h"}}) {
                ASSERT_TRUE(storage::categories::upsert(
                    conn, storage::categories::Category{*storage::domain::Uuid::parse(stream_id(n)), name, shortcut,
                                                        "#fff", ""}));
            }
            ASSERT_TRUE(apply(conn, std::move(*records), false, kStreamNow));
            if (present.to > present.from) {
                ASSERT_TRUE(storage::trash::trash(conn, *storage::domain::Uuid::parse(stream_id(present.from)),
                                                  kStreamNow, kStreamNow));
            }
        };
        fill_one(whole);
        streamed->with_conn(fill_one);
        ASSERT_EQ(streamed_contents(), stream_contents(whole));
    }

    // Imports `text` both ways; the answers must be equal (summary or error).
    void import_both(const std::string& text, bool replace) {
        auto records = read_import_records(text);
        quorvane_support::Result<ImportSummary, error::BridgeError> expected =
            records ? apply(whole, std::move(*records), replace, kStreamNow)
                    : quorvane_support::Result<ImportSummary, error::BridgeError>(
                          quorvane_support::fail(std::move(records).error()));
        auto got = import_text(*streamed, text, replace);
        ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(expected))
            << (got ? expected.error().display() : got.error().display());
        if (got) {
            EXPECT_EQ(*got, *expected);
        } else {
            EXPECT_EQ(got.error().display(), expected.error().display());
        }
        // The replace's trash is dated by each road's own clock.
        EXPECT_EQ(streamed_contents(), stream_contents(whole));
    }
};

struct StreamRoad {
    const char* name;
    StreamDoc present;
    StreamDoc document;
    bool replace;
};

class ImportStreamedRoads : public ImportStreamed, public ::testing::WithParamInterface<StreamRoad> {};

TEST_P(ImportStreamedRoads, end_as_the_whole_document_import) {
    const StreamRoad road = GetParam();
    fill(road.present);
    import_both(stream_document(road.document), road.replace);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ImportStreamedRoads,
    ::testing::Values(StreamRoad{"merge_a_few", {3, 0, 200, 0}, {4, 150, 400, 1}, false},
                      StreamRoad{"merge_into_an_empty_notebook", {0, 0, 0, 0}, {6, 0, 6000, 0}, false},
                      StreamRoad{"merge_a_large_document_into_a_small_notebook", {2, 0, 300, 0}, {6, 100, 7000, 2}, false},
                      StreamRoad{"replace_with_the_same_notes", {3, 0, 5000, 0}, {3, 0, 5000, 0}, true},
                      StreamRoad{"replace_with_every_text_changed", {3, 0, 6000, 0}, {3, 0, 6000, 1}, true},
                      StreamRoad{"replace_with_half_of_the_notes", {3, 0, 6000, 0}, {5, 3000, 9000, 1}, true},
                      StreamRoad{"categories_after_entries", {2, 0, 100, 0}, {4, 50, 5000, 1, true}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A document that fails late (its last bytes cut off, a category or an entry
// that does not convert after thousands that did) answers what reading it
// whole answers, and the notebook stays as it was.
TEST_F(ImportStreamed, a_document_that_fails_late_answers_as_read_whole_and_changes_nothing) {
    fill({3, 0, 300, 0});
    const std::string good = stream_document({4, 0, 6000, 1});
    std::string late_entry = good;
    late_entry.replace(late_entry.rfind("2025-"), 4, "20x5");
    std::string late_category = stream_document({4, 0, 6000, 1, true});
    late_category.replace(late_category.rfind("#336699"), 7, "#33669");
    for (bool replace : {false, true}) {
        import_both(good.substr(0, good.size() - 2), replace);
        import_both(late_entry, replace);
        import_both(late_category, replace);
    }
}

// The notebook refuses a row part way through a bulk load (a TEMP trigger on
// the writer): the import answers the storage failure and nothing changes;
// a document that also fails answers its own fault first.
TEST_F(ImportStreamed, a_failing_write_changes_nothing_and_a_failing_document_answers_first) {
    fill({3, 0, 300, 0});
    const std::string before = streamed_contents();
    streamed->with_conn([](storage::Connection& conn) {
        ASSERT_TRUE(conn.execute_batch("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.entry WHEN new.text LIKE "
                                       "'note 5000 %' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    });
    const std::string text = stream_document({4, 300, 7000, 1});
    auto refused = import_text(*streamed, text, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), "storage");
    EXPECT_EQ(streamed_contents(), before);

    const std::string cut = text.substr(0, text.size() - 1);
    auto both = import_text(*streamed, cut, false);
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().display(), read_import_records(cut).error().display());
    EXPECT_EQ(streamed_contents(), before);
}

// With sync installed a merge is sent as ops while its document is read. The
// notebook, its sync metadata, the queued ops, the held texts, the kept
// count and the clock end as the whole-document road leaves them; a document
// that fails late, or puts its categories last, leaves them as they were.
class ImportSyncedStreamed : public ::testing::Test {
protected:
    struct Synced {
        storage::Connection conn;
        std::optional<quorvane_sync::engine::Engine> engine;
    };
    static constexpr const char* kDevice = "0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0B1";
    const storage::domain::Timestamp now{std::chrono::milliseconds(kStreamNow)};

    quorvane::testing::TempFolder dir;
    Synced whole = synced("whole.db");
    Synced streamed = synced("streamed.db");

    Synced synced(const char* name) {
        Synced s{*storage::setup::open((dir.path() / name).string(), storage::setup::Role::Writer,
                                       storage::categories::register_collation),
                 std::nullopt};
        EXPECT_TRUE(quorvane_sync::store::schema::create(s.conn));
        auto installed = quorvane_sync::engine::Engine::install_with(
            s.conn, kDevice, std::make_shared<quorvane_sync::backup::SessionCell>());
        EXPECT_TRUE(installed) << installed.error().message();
        if (installed) s.engine.emplace(std::move(installed).value());
        return s;
    }

    quorvane_support::Result<ImportSummary, error::BridgeError> import_whole(Synced& s, const std::string& text,
                                                                            std::vector<storage::domain::Uuid>& landed) {
        auto records = read_import_records(text);
        if (!records) return quorvane_support::fail(std::move(records).error());
        return apply_synced(s.conn, *s.engine, std::move(*records), false, now, landed);
    }

    static std::string rows_of(storage::Connection& conn, const std::string& select) {
        auto stmt = storage::Statement::prepare(conn, "SELECT group_concat(r, char(10)) FROM (" + select + ")");
        if (!stmt || !stmt->step().value_or(false)) return "unreadable " + select;
        return stmt->row().optional_text(0).value_or(std::nullopt).value_or("") + "\n";
    }

    static std::string state_of(Synced& s) {
        std::string out = stream_contents(s.conn);
        out += rows_of(s.conn,
                       "SELECT quote(docType)||quote(recordID)||quote(createdMS)||quote(deletedStamp)||quote(versions)||"
                       "quote(carriedAtWatermark) AS r FROM sync_record_meta ORDER BY docType, recordID");
        out += rows_of(s.conn, "SELECT seq||' '||hex(opID)||' '||hex(body) AS r FROM sync_outbox ORDER BY seq");
        out += rows_of(s.conn, "SELECT docType||':'||rows AS r FROM sync_unseeded ORDER BY docType");
        if (s.conn.execute_batch("SELECT 1 FROM sync_text_held LIMIT 0")) {
            out += rows_of(s.conn, "SELECT recordID||hex(hlc)||heldAtMS AS r FROM sync_text_held ORDER BY recordID, hlc");
        }
        out += "clock " + std::to_string(quorvane_sync::store::cursor::load(s.conn).value()->clock) + " in memory " +
               std::to_string(s.engine->clock().last());
        return out;
    }

    // The same notebook on both: categories "work" and "home" (shortcut
    // "h") and the entries of `present`, each sent as an op.
    void fill(const StreamDoc& present) {
        for (Synced* s : {&whole, &streamed}) {
            auto put = s->engine->mutate(s->conn, now, [&](quorvane_sync::engine::Mutation& m)
                                                           -> quorvane_sync::SyncResult<void> {
                std::int64_t order = 0;
                for (auto [n, name, shortcut] : {std::tuple{900, "work", "w"}, std::tuple{901, "home", "h"}}) {
                    QV_TRY(m.save_category(storage::categories::Category{*storage::domain::Uuid::parse(stream_id(n)),
                                                                         name, shortcut, "#fff", ""},
                                           order++));
                }
                return {};
            });
            ASSERT_TRUE(put) << put.error().message();
            std::vector<storage::domain::Uuid> landed;
            ASSERT_TRUE(import_whole(*s, stream_document(present), landed));
        }
        const std::string state = state_of(whole);
        ASSERT_EQ(state.find("unreadable"), std::string::npos) << state;
        ASSERT_EQ(state_of(streamed), state);
    }
};

TEST_F(ImportSyncedStreamed, a_merge_ends_as_the_whole_document_merge) {
    // A few notes over some already there; thousands into a small notebook
    // (the rows gathered by the bulk road); more than are held back before
    // the import is known to be large.
    for (const auto& [present, document] : {std::pair{StreamDoc{3, 0, 200, 0}, StreamDoc{4, 150, 400, 1}},
                                            std::pair{StreamDoc{0, 0, 0, 0}, StreamDoc{6, 100, 5000, 2}},
                                            std::pair{StreamDoc{0, 0, 0, 0}, StreamDoc{3, 5000, 22000, 1}}}) {
        SCOPED_TRACE(std::to_string(document.to - document.from) + " notes");
        fill(present);
        const std::string text = stream_document(document);
        std::vector<storage::domain::Uuid> whole_landed, streamed_landed;
        auto expected = import_whole(whole, text, whole_landed);
        ASSERT_TRUE(expected) << expected.error().display();
        auto feed = ImportFeed::start(text);
        std::size_t read = 0;
        auto got = merge_synced_streamed(streamed.conn, *streamed.engine, *feed, now, streamed_landed,
                                         StreamHooks{[&](auto batch) { read += batch.size(); }, {}});
        ASSERT_TRUE(got) << got.error().display();
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ(**got, *expected);
        EXPECT_EQ(streamed_landed, whole_landed);
        EXPECT_EQ(read, expected->entries + expected->skipped_entries);
        EXPECT_EQ(state_of(streamed), state_of(whole));
    }
}

TEST_F(ImportSyncedStreamed, a_document_that_fails_late_or_puts_categories_last_leaves_everything_as_it_was) {
    fill({3, 0, 300, 0});
    const std::string before = state_of(streamed);
    const std::string good = stream_document({4, 0, 6000, 1});
    std::string late_entry = good;
    late_entry.replace(late_entry.rfind("2025-"), 4, "20x5");
    for (const std::string& text : {good.substr(0, good.size() - 2), late_entry}) {
        auto feed = ImportFeed::start(text);
        std::vector<storage::domain::Uuid> landed;
        auto got = merge_synced_streamed(streamed.conn, *streamed.engine, *feed, now, landed, {});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().display(), read_import_records(text).error().display());
        EXPECT_TRUE(landed.empty());
        EXPECT_EQ(state_of(streamed), before);
    }
    auto feed = ImportFeed::start(stream_document({4, 0, 6000, 1, true}));
    std::vector<storage::domain::Uuid> landed;
    auto got = merge_synced_streamed(streamed.conn, *streamed.engine, *feed, now, landed, {});
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_FALSE(got->has_value());
    EXPECT_EQ(state_of(streamed), before);
}

}  // namespace
}  // namespace quorvane::portable
