/*
 * Checks how a row of the entry table becomes an Entry, and how damaged rows are told apart from
 * other errors. The fixture stores one well-formed row and decodes it through a real statement, so
 * SQLite's own typing takes part. Damage is written with SQL and then read in two modes: Trust
 * drops an optional value that does not parse, while Report fails and names the column. The later
 * tests cover the helpers that build such an error, search the table for the first bad row, and
 * pass on failures that have nothing to do with the row.
 */
#include "quorvane_storage/repository.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "entry_columns.hpp"
#include "test_db.hpp"

namespace quorvane_storage::repository {
namespace {

using testing::exec;

// Written in upper case because ids read back in that form and the tests compare their text
// exactly.
constexpr const char* kId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr const char* kCat = "0B6F8E5A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";

// Inserts one well-formed row, then applies `damage_sql` (an UPDATE on it).
class EntryRecordTest : public ::testing::Test {
protected:
    // Replaces the bare in-memory connection with one that has the notebook's tables, so each test
    // starts with its own database.
    void SetUp() override { conn_ = testing::memory_notebook(); }

    // The values are positional and must follow the table's column order. The stored dimension 2
    // matches the two floats bound as ?3; the damage cases rely on that agreement. Every call with
    // the default id writes the same row.
    void insert(const std::string& id = kId) {
        auto r = conn_.execute(
            "INSERT INTO entry VALUES(?1, 2, 'buy milk', ?2, '2026-07-12 08:00:00.000', 1, "
            "'2026-07-11 09:30:05.123', '2026-07-11 10:00:00.000', ?3, 'mini-v2', 2, 1, 0, 1, NULL, 1, "
            "'2026-07-12 07:45:00.000', NULL)",
            {id, std::string(kCat), *domain::encode_embedding({1.0f, -0.5f})});
        ASSERT_TRUE(r) << r.error().to_string();
    }

    // Decodes the first row of whichever table table_ names. The alias lets a column list written
    // for entry work unchanged on a copy under another name. A failed prepare comes back as the
    // result's error, just as a decoding failure does.
    StorageResult<Entry> decode(Malformed malformed, std::string_view columns = ENTRY_COLUMNS) {
        auto stmt = Statement::prepare(conn_, "SELECT " + std::string(columns) + " FROM " + table_ + " AS \"entry\"");
        if (!stmt) return quorvane_support::fail(stmt.error());
        auto row = stmt->step();
        EXPECT_TRUE(row && *row);
        return decode_entry(stmt->row(), malformed);
    }

    Connection conn_ = Connection::open_in_memory().value();
    // Switched to the unconstrained copy by the damage test; a new fixture object per test brings
    // it back to entry.
    std::string table_ = "entry";
};

TEST_F(EntryRecordTest, decodes_every_column_of_a_well_formed_row) {
    insert();
    auto entry = decode(Malformed::Report);
    ASSERT_TRUE(entry) << entry.error().to_string();
    EXPECT_EQ(entry->id.text(), kId);
    EXPECT_EQ(entry->kind, EntryKind::Todo);
    EXPECT_EQ(entry->text, "buy milk");
    EXPECT_EQ(entry->categoryID->text(), kCat);
    EXPECT_EQ(domain::encode_timestamp(*entry->dueDate), "2026-07-12 08:00:00.000");
    EXPECT_TRUE(entry->done);
    EXPECT_EQ(domain::encode_timestamp(entry->createdAt), "2026-07-11 09:30:05.123");
    EXPECT_EQ(domain::encode_timestamp(entry->updatedAt), "2026-07-11 10:00:00.000");
    EXPECT_EQ(entry->embedding, (std::vector<float>{1.0f, -0.5f}));
    EXPECT_EQ(entry->embeddingModelVersion, "mini-v2");
    EXPECT_TRUE(entry->hasTime);
    EXPECT_FALSE(entry->isPinned);
    EXPECT_TRUE(entry->isLocked);
    EXPECT_FALSE(entry->sourceRecordingID);
    EXPECT_TRUE(entry->alarmEnabled);
    EXPECT_EQ(domain::encode_timestamp(*entry->alarmDate), "2026-07-12 07:45:00.000");
    EXPECT_FALSE(entry->completedAt);

    // The same stored row read through the shorter column list: its embedding and model version
    // come back empty although the row holds both, so empty here does not mean that none is
    // stored.
    auto lean = decode(Malformed::Report, LEAN_ENTRY_COLUMNS);
    ASSERT_TRUE(lean);
    EXPECT_TRUE(lean->embedding.empty());
    EXPECT_TRUE(lean->embeddingModelVersion.empty());
    EXPECT_EQ(lean->text, "buy milk");
}

// In both modes an unknown kind number reads as a note, a value of the wrong storage type fails,
// and a bad id, createdAt or updatedAt fails, as an entry cannot do without them. The modes part
// on optional values: categoryID 'not-a-uuid' is dropped under Trust and fails at column 3 under
// Report. A dimension of 3 over 8 stored bytes gives an empty embedding, which even Report
// accepts. Columns are not read in index order: with embeddingDim and id both bad, column 10 is
// reported, not column 0.
TEST_F(EntryRecordTest, stored_values_decode_in_each_mode_as_the_rules_say) {
    // When ok is true, column and type_error are not looked at; check is optional and runs on the
    // decoded entry.
    struct Expect {
        bool ok;
        int column = -1;                        // the failing column
        bool type_error = false;                // invalid column type, else conversion failure
        std::function<void(const Entry&)> check = nullptr;
    };
    struct Case {
        // The SET clause of an UPDATE, so one case can damage several columns at once.
        const char* damage;
        Expect trust;
        Expect report;
    } cases[] = {
        {"kind = 7", {true, -1, false, [](const Entry& e) { EXPECT_EQ(e.kind, EntryKind::Note); }},
         {true, -1, false, [](const Entry& e) { EXPECT_EQ(e.kind, EntryKind::Note); }}},
        {"kind = -1", {true, -1, false, [](const Entry& e) { EXPECT_EQ(e.kind, EntryKind::Note); }},
         {true, -1, false, [](const Entry& e) { EXPECT_EQ(e.kind, EntryKind::Note); }}},
        {"kind = 'two'", {false, 1, true}, {false, 1, true}},
        {"done = 2", {true, -1, false, [](const Entry& e) { EXPECT_TRUE(e.done); }},
         {true, -1, false, [](const Entry& e) { EXPECT_TRUE(e.done); }}},
        {"categoryID = 'not-a-uuid'", {true, -1, false, [](const Entry& e) { EXPECT_FALSE(e.categoryID); }},
         {false, 3}},
        {"categoryID = x'0102'", {false, 3, true}, {false, 3, true}},
        {"dueDate = 'soon'", {true, -1, false, [](const Entry& e) { EXPECT_FALSE(e.dueDate); }}, {false, 4}},
        {"alarmDate = '2026-07-12T07:45:00.000'", {true}, {false, 16}},
        {"completedAt = 'x'", {true}, {false, 17}},
        {"sourceRecordingID = 'rec'", {true}, {false, 14}},
        {"createdAt = NULL", {false, 6}, {false, 6}},
        {"createdAt = 'yesterday'", {false, 6}, {false, 6}},
        {"updatedAt = '2026-02-30 00:00:00.000'", {false, 7}, {false, 7}},
        {"id = 'not-an-id'", {false, 0}, {false, 0}},
        {"text = NULL", {false, 2, true}, {false, 2, true}},
        {"text = CAST(x'FF' AS TEXT)", {false, 2}, {false, 2}},
        {"embeddingDim = 3", {true, -1, false, [](const Entry& e) { EXPECT_TRUE(e.embedding.empty()); }}, {true}},
        {"embeddingDim = 'two'", {false, 10, true}, {false, 10, true}},
        {"embedding = 'abc'", {false, 8, true}, {false, 8, true}},
        // Several bad columns: the one read first is reported.
        {"embeddingDim = NULL, id = 'bad'", {false, 10, true}, {false, 10, true}},
        {"id = 'bad', createdAt = NULL", {false, 0}, {false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        // A copy without the NOT NULL constraints, so that any stored value can be tried.
        exec(conn_, "DELETE FROM entry");
        // The table was just emptied, so the copy made next holds exactly one undamaged row and no
        // damage carries over from the previous case.
        insert();
        // CREATE TABLE AS SELECT keeps the names, the values and the column affinities but no
        // constraints. That is why NULL can be stored in createdAt, and why 'two' stays text in a
        // numeric column.
        exec(conn_, "DROP TABLE IF EXISTS loose; CREATE TABLE loose AS SELECT * FROM entry");
        exec(conn_, std::string("UPDATE loose SET ") + c.damage);
        table_ = "loose";
        // Both modes read the same stored row, so any difference between the results comes from
        // the mode alone.
        for (auto [mode, expect] : {std::pair{Malformed::Trust, c.trust}, std::pair{Malformed::Report, c.report}}) {
            SCOPED_TRACE(mode == Malformed::Trust ? "trust" : "report");
            auto entry = decode(mode);
            ASSERT_EQ(entry.has_value(), expect.ok) << (entry ? "" : entry.error().to_string());
            if (expect.ok) {
                if (expect.check) expect.check(*entry);
                continue;
            }
            // Both error types carry a column index, so the type must be checked as well: text =
            // NULL and text holding the invalid UTF-8 byte FF both fail at column 2, the first as
            // a wrong type, the second as a failed conversion.
            if (expect.type_error) {
                const auto* e = entry.error().get_if<InvalidColumnType>();
                ASSERT_TRUE(e) << entry.error().to_string();
                EXPECT_EQ(e->index, expect.column);
            } else {
                const auto* e = entry.error().get_if<ConversionFailure>();
                ASSERT_TRUE(e) << entry.error().to_string();
                EXPECT_EQ(e->index, expect.column);
            }
        }
    }
}

TEST_F(EntryRecordTest, does_not_parse_names_the_stored_type_or_an_invalid_index) {
    insert();
    auto stmt = Statement::prepare(conn_, "SELECT " + std::string(ENTRY_COLUMNS) + " FROM entry");
    ASSERT_TRUE(stmt && *stmt->step());
    // Column 6 holds a valid time here: the helper does not judge the value, it only reports the
    // stored type and the index it was given.
    const StorageError e = does_not_parse(stmt->row(), 6);
    ASSERT_TRUE(e.is<ConversionFailure>());
    EXPECT_EQ(e.get_if<ConversionFailure>()->stored, ValueType::Text);
    EXPECT_EQ(e.get_if<ConversionFailure>()->message, "the stored value does not parse");
    EXPECT_EQ(does_not_parse(stmt->row(), 17).get_if<ConversionFailure>()->stored, ValueType::Null);
    // The list has 18 columns, 0 to 17, so 18 is the first index past the end and yields a
    // different error.
    const StorageError beyond = does_not_parse(stmt->row(), 18);
    ASSERT_TRUE(beyond.is<InvalidColumnIndex>());
    EXPECT_EQ(beyond.get_if<InvalidColumnIndex>()->index, 18);
}

TEST_F(EntryRecordTest, first_damaged_names_the_first_bad_row_in_id_order) {
    // The first star opens the result and what remains is the optional finding: an empty table
    // counts as having no damage.
    EXPECT_FALSE(*first_damaged(conn_));
    insert("00000000-0000-0000-0000-000000000001");
    insert("00000000-0000-0000-0000-000000000002");
    insert("00000000-0000-0000-0000-000000000003");
    EXPECT_FALSE(*first_damaged(conn_));

    exec(conn_, "UPDATE entry SET createdAt = 'yesterday' WHERE id LIKE '%3'");
    // Row 2 is damaged after row 3 and only in an optional column, yet it is the one named: the
    // search follows the id and applies the strict reading.
    exec(conn_, "UPDATE entry SET dueDate = 'soon' WHERE id LIKE '%2'");
    // An unknown kind is a note, not damage.
    exec(conn_, "UPDATE entry SET kind = 9 WHERE id LIKE '%1'");
    auto found = first_damaged(conn_);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->id->text(), "00000000-0000-0000-0000-000000000002");

    // Column affinity stores 42 as the text "42", which is not an id.
    exec(conn_, "DELETE FROM entry WHERE id LIKE '%2' OR id LIKE '%3'");
    exec(conn_, "UPDATE entry SET id = 42, createdAt = 'yesterday' WHERE id LIKE '%1'");
    found = first_damaged(conn_);
    ASSERT_TRUE(found && *found);
    // The row is still reported, but without an id, as its own does not parse. Callers must check
    // for that before using the id.
    EXPECT_FALSE((*found)->id);
}

// A row can be judged only if its decoding failed because of what it holds. Code 11 is SQLite's
// SQLITE_CORRUPT, a failure of the database, so it comes back as an error instead of a verdict on
// the row. A row that decodes gives a successful but empty verdict.
TEST_F(EntryRecordTest, damage_returns_errors_that_are_not_about_the_row) {
    insert();
    auto stmt = Statement::prepare(conn_, "SELECT " + std::string(ENTRY_COLUMNS) + " FROM entry");
    ASSERT_TRUE(stmt && *stmt->step());
    StorageResult<Entry> failed = quorvane_support::fail(StorageError::sqlite(11, std::string("disk image is malformed")));
    auto verdict = damage(stmt->row(), failed);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().sqlite_code(), 11);
    EXPECT_FALSE(*damage(stmt->row(), decode_entry(stmt->row(), Malformed::Report)));
}

// Both times take the one instant passed in, so a new note does not look edited; everything
// optional starts empty and every flag off.
TEST(EntryMake, makes_a_plain_note_at_the_given_time) {
    const auto id = *domain::Uuid::parse(kId);
    const auto t = domain::Timestamp{std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}};
    const Entry e = Entry::make(id, "buy milk", t);
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.kind, EntryKind::Note);
    EXPECT_EQ(e.text, "buy milk");
    EXPECT_EQ(e.createdAt, t);
    EXPECT_EQ(e.updatedAt, t);
    EXPECT_FALSE(e.categoryID || e.dueDate || e.alarmDate || e.completedAt || e.sourceRecordingID);
    EXPECT_FALSE(e.done || e.hasTime || e.isPinned || e.isLocked || e.alarmEnabled);
    EXPECT_TRUE(e.embedding.empty() && e.embeddingModelVersion.empty());
}

}  // namespace
}  // namespace quorvane_storage::repository
