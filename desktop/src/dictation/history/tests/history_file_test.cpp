/*
 * Exercises how a history database file is opened, upgraded, repaired and wiped, working on real
 * files in a temporary folder. Tests put a file into some state through a connection or raw bytes,
 * call `open`, then look at the result through further connections and the folder's contents.
 * Opening ends in a file at the present schema, in a refusal that leaves the file untouched, or in
 * a damaged file renamed to a stamped copy with a fresh one in its place. `remove_everything`
 * clears the database, its copies and the marker of an owed wipe; `settle_owed_wipe` finishes a
 * wipe that could not be completed.
 */
#include "dictation/history/history_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>

#include <quorvane_storage/dictation_history.hpp>

#include "dictation/history/tests/history_fixture.hpp"

namespace quorvane::dictation::history {
namespace {

namespace sql = quorvane_storage::dictation_history;
namespace fs = std::filesystem;
using testing::HistoryTest;

// Keeps the nine permission bits and drops the file type. `st` starts zeroed, so a path that
// cannot be read gives 0 and fails the comparisons below.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

void write_random(const fs::path& p, std::size_t size) {
    std::mt19937 gen(46);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    quorvane::testing::write_file(p, bytes);
}

void touch(const fs::path& p) { quorvane::testing::write_file(p, ""); }

class HistoryFile : public HistoryTest {};

TEST_F(HistoryFile, ANewFolderGetsTheCurrentSchemaPrivately) {
    db = folder.path() / "fresh" / "inner" / "dictation.sqlite";
    auto conn = open(db);
    ASSERT_TRUE(conn) << conn.error().display();
    EXPECT_EQ(*sql::user_version(*conn), sql::kSchemaVersion);
    // The inner query sorts the names before they are joined, and SQLite's own sqlite_ objects are
    // left out. The index brings the _config, _data and _idx tables along with it.
    EXPECT_EQ(scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE name NOT LIKE "
                     "'sqlite_%' ORDER BY name)"),
              "dictation,dictation_newest,dictation_trigrams,dictation_trigrams_config,dictation_trigrams_data,"
              "dictation_trigrams_delete,dictation_trigrams_idx,dictation_trigrams_insert,dictation_trigrams_update,"
              "prefs");
    EXPECT_EQ(scalar("SELECT count(*) FROM prefs"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM pragma_table_info('dictation')"), "24");
    EXPECT_EQ(mode_of(db.parent_path()), 0700u);
    EXPECT_EQ(mode_of(db.parent_path().parent_path()), 0700u);
    EXPECT_EQ(mode_of(db), 0600u);
}

TEST_F(HistoryFile, AFirstVersionFileKeepsItsRowsWithTheirRulesText) {
    {
        // The inner block closes this connection before `open` upgrades the file.
        auto conn = plain();
        ASSERT_TRUE(sql::create_first_schema(conn));
        ASSERT_TRUE(conn.execute_batch(
            "INSERT INTO dictation (id, created_at, raw_text, cleaned_text, delivered_text, stt_model, stt_backend, "
            "record_ms, transcribe_ms, cleanup_ms, deliver_ms, delivery, search_text) VALUES "
            "('A', 1, 'um hi', 'Hi', 'Hi', 'm', 'cpu', 1, 2, 3, 4, 'inserted', 's'),"
            "('B', 2, 'so', 'So.', 'So.', 'm', 'gpu', 1, 2, 3, 4, 'pasted', 's');"
            "PRAGMA user_version = 1;"));
    }
    auto conn = open(db);
    ASSERT_TRUE(conn) << conn.error().display();
    EXPECT_EQ(*sql::user_version(*conn), sql::kSchemaVersion);
    // Both rows predate rules_text, so the upgrade has to fill it from cleaned_text.
    EXPECT_EQ(scalar("SELECT count(*) FROM dictation WHERE rules_text = cleaned_text AND guard_reason IS NULL"), "2");
}

TEST_F(HistoryFile, ASecondVersionFileGetsItsStoredRowsIndexed) {
    {
        auto conn = plain();
        ASSERT_TRUE(sql::create_first_schema(conn));
        ASSERT_TRUE(sql::add_rules_text(conn));
        // The stored search text of A holds `zanzibar`, which none of its other columns do, so a
        // match on it shows that the index was built from search_text. B's rules text differs from
        // its cleaned text, which would reveal a second fill.
        ASSERT_TRUE(conn.execute_batch(
            "INSERT INTO dictation (id, created_at, raw_text, cleaned_text, delivered_text, stt_model, stt_backend, "
            "record_ms, transcribe_ms, cleanup_ms, deliver_ms, delivery, search_text, rules_text) VALUES "
            "('A', 1, 'trip', 'Trip', 'Trip', 'm', 'cpu', 1, 2, 3, 4, 'inserted', 'zanzibar trip', 'Trip'),"
            "('B', 2, 'so', 'So.', 'So.', 'm', 'gpu', 1, 2, 3, 4, 'pasted', 'so', 'own rules');"
            "PRAGMA user_version = 2;"));
    }
    auto conn = open(db);
    ASSERT_TRUE(conn) << conn.error().display();
    EXPECT_EQ(*sql::user_version(*conn), sql::kSchemaVersion);
    EXPECT_EQ(scalar("SELECT group_concat(rowid) FROM dictation_trigrams WHERE dictation_trigrams MATCH "
                     "'\"zib\" AND \"rip\"'"),
              scalar("SELECT rowid FROM dictation WHERE id = 'A'"));
    // Its rules texts are kept as stored, not filled again.
    EXPECT_EQ(scalar("SELECT count(*) FROM dictation WHERE rules_text = cleaned_text"), "1");
}

TEST_F(HistoryFile, ANewerFileIsRefusedAndLeftAlone) {
    {
        auto conn = plain();
        // Version 4 lies above kSchemaVersion, so the file cannot be upgraded; it must not be
        // mistaken for a damaged one and moved aside either.
        ASSERT_TRUE(conn.execute_batch("CREATE TABLE later (x); PRAGMA user_version = 4;"));
    }
    const std::string before = quorvane::testing::read_file(db);
    auto conn = open(db);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().display(), "storage: dictation.sqlite is from a newer version of the app (schema 4)");
    EXPECT_EQ(quorvane::testing::read_file(db), before);
    EXPECT_TRUE(copies_now().empty());
}

TEST_F(HistoryFile, RandomBytesAreMovedAsideAndAFreshFileOpens) {
    write_random(db, 8192);
    ::chmod(db.c_str(), 0644);
    // SQLite ties a journal to a database by its name, so one left behind would be taken as the
    // fresh file's own.
    touch(fs::path(db.string() + "-journal"));
    const std::int64_t before = testing::now_ms();
    auto conn = open(db);
    const std::int64_t after = testing::now_ms();
    ASSERT_TRUE(conn) << conn.error().display();
    EXPECT_EQ(*sql::user_version(*conn), sql::kSchemaVersion);
    const auto moved = copies_now();
    ASSERT_EQ(moved.size(), 1u);
    // What follows the prefix is the time of the move in milliseconds, which must fall between the
    // two clock readings.
    const std::int64_t stamp = std::stoll(moved[0].filename().string().substr(kCopyPrefix.size()));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(mode_of(moved[0]), 0600u);
    EXPECT_EQ(fs::file_size(moved[0]), 8192u);
    EXPECT_FALSE(fs::exists(db.string() + "-journal"));
    // The log is shared by the tests of the program, so the search runs from the end for the
    // latest record, and the value is looked for within that one line.
    const std::string records = log();
    const auto line = records.rfind("history_damaged_moved_aside");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(records.find("retention_read", line), std::string::npos);
    EXPECT_NE(records.substr(line, records.find('\n', line) - line).find("false"), std::string::npos);
}

TEST_F(HistoryFile, ADamagedFileThatStillReadsItsRetentionKeepsIt) {
    int page_size = 0;
    int dictation_root = 0;
    {
        auto conn = open(db);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(sql::write_retention(*conn, 30));
        // Rows enough for the takes to fill pages of their own.
        ASSERT_TRUE(conn->execute_batch(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
            "INSERT INTO dictation (id, created_at, raw_text, cleaned_text, delivered_text, stt_model, stt_backend, "
            "record_ms, transcribe_ms, cleanup_ms, deliver_ms, delivery, search_text, rules_text) "
            "SELECT printf('%05d', i), i, hex(randomblob(100)), 'c', 'd', 'm', 'cpu', 1, 1, 1, 1, 'k', 's', 'r' "
            "FROM n"));
        page_size = std::stoi(scalar("PRAGMA page_size"));
        dictation_root = std::stoi(scalar("SELECT rootpage FROM sqlite_master WHERE name = 'dictation'"));
    }
    {
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers pages from 1, so page n starts at (n - 1) * page_size: root page 3 with
        // pages of 4096 bytes would start at 8192. One page is overwritten, which leaves the
        // header, the schema and the prefs table readable.
        f.seekp(static_cast<std::streamoff>(dictation_root - 1) * page_size);
        const std::string junk(static_cast<std::size_t>(page_size), '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto conn = open(db);
    ASSERT_TRUE(conn) << conn.error().display();
    EXPECT_EQ(copies_now().size(), 1u);
    auto days = sql::read_retention(*conn);
    ASSERT_TRUE(days);
    EXPECT_EQ(*days, std::optional<std::uint32_t>(30));
    EXPECT_EQ(scalar("SELECT count(*) FROM dictation"), "0");
}

TEST_F(HistoryFile, ARepairKeepsOneCopyAndAWipeRemovesThemAll) {
    for (const char* suffix : {"1", "2", "old"}) touch(folder.path() / (std::string(kCopyPrefix) + suffix));
    write_random(db, 4096);
    ASSERT_TRUE(open(db));
    std::vector<std::string> names;
    for (const auto& p : copies_now()) names.push_back(p.filename().string());
    std::sort(names.begin(), names.end());
    // Left are the copy just made and `old`, whose suffix is no time stamp. Digits sort before
    // letters, so the stamped name comes first.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "dictation.sqlite.corrupt-old");
    EXPECT_NE(names[0], "dictation.sqlite.corrupt-1");

    touch(folder.path() / std::string(kWipeOwed));
    ASSERT_TRUE(remove_everything(db));
    EXPECT_TRUE(copies_now().empty());
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(folder.path() / std::string(kWipeOwed)));
    // Nothing there: still a success, and no marker appears.
    ASSERT_TRUE(remove_everything(db));
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(HistoryFile, SweepsRemoveOnlyCopiesStampedBeforeTheCutOff) {
    struct Case {
        const char* suffix;
        bool removed;
    };
    // Against a cut-off of 10: 5, +5 and -3 are whole numbers below it and go, while 10 itself
    // stays. The twenty-digit number exceeds 64 bits and `5-journal` has text after the number, so
    // neither counts as a stamp.
    const Case cases[] = {{"5", true},     {"+5", true},  {"-3", true},  {"10", false}, {"12", false},
                          {"x", false},    {"1x", false}, {"+-1", false}, {"", false},  {"+", false},
                          {"99999999999999999999", false}, {"5-journal", false}};
    for (const Case& c : cases) touch(folder.path() / (std::string(kCopyPrefix) + c.suffix));
    sweep_copies(db, 10);
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(folder.path() / (std::string(kCopyPrefix) + c.suffix)), !c.removed) << c.suffix;
    }
    // Without a cut-off the sweep takes stamped copies of whatever age, yet still leaves names
    // that hold no number.
    sweep_copies(db, std::nullopt);
    EXPECT_FALSE(fs::exists(folder.path() / (std::string(kCopyPrefix) + "12")));
    EXPECT_TRUE(fs::exists(folder.path() / (std::string(kCopyPrefix) + "x")));
}

TEST_F(HistoryFile, AWipeThatCannotRemoveTheDatabaseStaysOwedUntilSettled) {
    // A folder in the database's place cannot be removed while it holds a file.
    fs::create_directory(db);
    touch(db / "held");
    touch(folder.path() / std::string(kWipeOwed));
    touch(folder.path() / (std::string(kCopyPrefix) + "7"));
    auto wiped = remove_everything(db);
    ASSERT_FALSE(wiped);
    EXPECT_TRUE(wiped.error().is(BridgeError::Variant::Path));
    EXPECT_TRUE(wiped.error().text().starts_with(db.string() + ": ")) << wiped.error().text();
    // The marker must outlast the failure, as it is what tells a later run that a wipe is still
    // owed.
    EXPECT_TRUE(fs::exists(folder.path() / std::string(kWipeOwed)));
    EXPECT_TRUE(copies_now().empty());  // the rest still went

    // An empty folder can be removed like a file, so the second attempt succeeds.
    fs::remove(db / "held");
    ASSERT_TRUE(settle_owed_wipe(db));
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(folder.path() / std::string(kWipeOwed)));
}

}  // namespace
}  // namespace quorvane::dictation::history
