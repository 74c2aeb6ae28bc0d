#include "sync/join_stash_windows.hpp"

#include "sync/join_stash_compact.hpp"
#include "sync/join_stash_rows.hpp"

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/sync.hpp>

#include "state/notebook_state.hpp"
#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync::testing {
namespace {

using join_stash::JoinStash;
using join_stash::Rows;
using join_stash::SeedRecord;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_sync::migrate::CategoryBody;

constexpr const char* kStashedOnlyWin = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";
constexpr const char* kNewerHereWin = "2B3C4D5E-6F70-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kNewerStashedWin = "3C4D5E6F-7081-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kSameMsWin = "4D5E6F70-8192-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kHereOnlyWin = "5E6F7081-92A3-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kCatWin = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";
constexpr const char* kCatHereOnlyWin = "6F708192-A3B4-4A1B-8C2D-3E4F5A6B7C8D";

Timestamp windows_at(const char* text) { return join_stash::read_date(text).value(); }

Entry windows_entry(const char* id, const char* text, const char* updated) {
    Entry e = Entry::make(*Uuid::parse(id), text, windows_at("2024-05-01T10:00:00Z"));
    e.updatedAt = windows_at(updated);
    return e;
}

SeedRecord windows_stashed(const char* id, const char* text, const char* updated) {
    return SeedRecord::entry(windows_entry(id, text, updated));
}

// A compact stash of one row whose kind is stored as `kind`, which reads as
// a note but is not what this build writes for one.
std::string compact_with_kind(const SeedRecord& row, std::int64_t kind) {
    std::string bytes = join_stash::row_text(row);
    constexpr std::size_t kKindAt = 1 + 36;
    for (int i = 0; i < 8; ++i) bytes[kKindAt + i] = static_cast<char>(static_cast<std::uint64_t>(kind) >> (8 * i));
    std::string out = join_stash::compact::head();
    join_stash::compact::put_u64(out, bytes.size());
    out += bytes;
    join_stash::compact::Sum sum;
    sum.feed(out);
    return out + join_stash::compact::tail(1, sum);
}

ino_t inode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

class JoinStashWindowsTest : public MarkerTest {
protected:
    JoinStash stash = JoinStash::beside(notebook);
    std::unique_ptr<state::NotebookState> book;
    join_stash::LendReader lend = [this](const join_stash::ReaderBody& work) { return book->with_reader(work); };

    void SetUp() override {
        MarkerTest::SetUp();
        book = state::NotebookState::open(notebook).value();
    }
    void TearDown() override {
        book.reset();
        MarkerTest::TearDown();
    }
    void write(const std::function<bool(state::Connection&)>& work) { ASSERT_TRUE(book->with_conn(work)); }
    void save_entry(const Entry& e) {
        write([&](state::Connection& c) { return quorvane_storage::repository::upsert(c, e).has_value(); });
    }
    // Every seed of the windows, read in one go as a seeding would read them.
    Rows every_seed(const join_stash::SeedWindows& windows) {
        std::vector<std::size_t> all(windows.outlines.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        std::map<std::size_t, SeedRecord> bodies;
        EXPECT_TRUE(windows.read(windows.outlines, all, bodies));
        Rows out;
        for (auto& [i, body] : bodies) {
            EXPECT_EQ(windows.outlines[i], quorvane_sync::migrate::outline_of(body)) << i;
            out.push_back(std::move(body));
        }
        return out;
    }
};

// Held a window at a time, the seeds are those the whole road holds, in its
// order, and the stash is rewritten to the same bytes (or left alone).
TEST_F(JoinStashWindowsTest, TheWindowsHoldWhatTheWholeRoadHoldsAndRewriteTheSameStash) {
    save_entry(windows_entry(kNewerHereWin, "here, later", "2024-05-03T10:00:00Z"));
    save_entry(windows_entry(kNewerStashedWin, "here, earlier", "2024-05-01T10:00:00Z"));
    save_entry(windows_entry(kSameMsWin, "here, same time", "2024-05-02T10:00:00.0004Z"));
    save_entry(windows_entry(kHereOnlyWin, "only here", "2024-05-02T10:00:00Z"));
    write([](state::Connection& c) {
        return quorvane_storage::categories::upsert(c, {*Uuid::parse(kCatWin), "Here", "h", "#000000", ""}).has_value() &&
               quorvane_storage::categories::upsert(c, {*Uuid::parse(kCatHereOnlyWin), "Mine", "m", "#111111", "x"})
                   .has_value();
    });
    const Rows before_stash{
        windows_stashed(kNewerHereWin, "stashed, earlier", "2024-05-02T10:00:00Z"),
        SeedRecord{CategoryBody{{*Uuid::parse(kCatWin), "Stashed", "s", "#222222", ""}, 3}, windows_at("2024-04-01T10:00:00Z"),
                   windows_at("2024-04-02T10:00:00Z")},
        windows_stashed(kStashedOnlyWin, "only stashed", "2024-05-01T10:00:00Z"),
        windows_stashed(kNewerStashedWin, "stashed, later", "2024-05-04T10:00:00Z"),
        windows_stashed(kSameMsWin, "stashed, same time", "2024-05-02T10:00:00.0001Z"),
    };
    const Timestamp now = windows_at("2024-06-01T10:00:00Z");
    struct Case {
        const char* name;
        Rows stash;
    };
    for (const Case& c : {Case{"differs", before_stash}, Case{"empty", Rows{}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(stash.save(c.stash));
        auto whole = book->with_reader([&](state::Connection& conn) { return stash.holding(conn, now); });
        ASSERT_TRUE(whole) << whole.error().text();
        const std::string whole_bytes = read_file(stash.file());

        ASSERT_TRUE(stash.save(c.stash));
        auto windows = join_stash::held_windows(stash, lend, now);
        ASSERT_TRUE(windows) << windows.error().text();
        EXPECT_EQ(read_file(stash.file()), whole_bytes);
        EXPECT_EQ(every_seed(*windows), *whole);

        // Held again, they are the stash as it now stands: nothing is written.
        const auto written = inode_of(stash.file());
        auto again = join_stash::held_windows(stash, lend, now);
        ASSERT_TRUE(again);
        EXPECT_EQ(every_seed(*again), *whole);
        EXPECT_EQ(inode_of(stash.file()), written);
    }
    ASSERT_TRUE(stash.remove());
    auto none = join_stash::held_windows(stash, lend, now);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "the join stash: no join stash");
}

// A stash of the notebook's own rows, then one of them changed: the rows
// before it, found to stand as stashed, go into the new stash as they were,
// the rest as they are read, and the file is the whole road's, wherever the
// change falls among the windows. With nothing changed nothing is written.
TEST_F(JoinStashWindowsTest, AStashThatDiffersPastItsFirstWindowIsWrittenAsTheWholeRoadWritesIt) {
    constexpr int kNotes = 600;
    const auto id_of = [](int i) {
        char id[40];
        std::snprintf(id, sizeof id, "7A000000-0000-4000-8000-%012d", i);
        return std::string(id);
    };
    const auto as_made = [&](state::Connection& c) {
        bool ok = c.execute_batch("BEGIN").has_value();
        for (int i = 0; i < kNotes && ok; ++i)
            ok = quorvane_storage::repository::upsert(c, windows_entry(id_of(i).c_str(), "note", "2024-05-02T10:00:00Z"))
                     .has_value();
        return ok && c.execute_batch("COMMIT").has_value();
    };
    write(as_made);
    const Timestamp now = windows_at("2024-06-01T10:00:00Z");
    auto own = book->with_reader([&](state::Connection& conn) {
        return quorvane_sync::migrate::join_stash_as_held(conn, {}, now);
    });
    ASSERT_TRUE(own);
    ASSERT_EQ(own->size(), static_cast<std::size_t>(kNotes));

    const auto nothing = [](state::Connection&) { return true; };
    const auto changed = [&](const std::string& id) {
        return [id](state::Connection& c) {
            return quorvane_storage::repository::upsert(c, windows_entry(id.c_str(), "changed", "2024-05-03T10:00:00Z"))
                .has_value();
        };
    };
    const struct {
        const char* name;
        std::function<bool(state::Connection&)> change;
        bool written;
    } cases[] = {
        {"nothing changed", nothing, false},
        {"a note changed past the first window", changed(id_of(550)), true},
        {"the first window's last note changed", changed(id_of(511)), true},
        {"the first note changed", changed(id_of(0)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(as_made);
        ASSERT_TRUE(stash.save(*own));
        write(c.change);
        auto whole = book->with_reader([&](state::Connection& conn) { return stash.holding(conn, now); });
        ASSERT_TRUE(whole) << whole.error().text();
        const std::string whole_bytes = read_file(stash.file());

        ASSERT_TRUE(stash.save(*own));
        const auto saved = inode_of(stash.file());
        auto windows = join_stash::held_windows(stash, lend, now);
        ASSERT_TRUE(windows) << windows.error().text();
        EXPECT_EQ(read_file(stash.file()), whole_bytes);
        EXPECT_EQ(every_seed(*windows), *whole);
        EXPECT_EQ(inode_of(stash.file()) != saved, c.written);
    }
}

// A rewrite copies a stash row as it stands only when it stands as this
// build writes it: a row of the JSON form an earlier build wrote (as it
// wrote it, or written otherwise: an escaped slash, a shortened time, space
// between its keys), or a compact row this build would write otherwise,
// goes in as the whole road encodes it.
TEST_F(JoinStashWindowsTest, ARewriteEncodesARowWrittenOtherwiseAsTheWholeRoadDoes) {
    save_entry(windows_entry(kHereOnlyWin, "only here", "2024-05-02T10:00:00Z"));
    const std::string written = join_stash::json_document(Rows{
        windows_stashed(kStashedOnlyWin, "only/stashed", "2024-05-01T10:00:00Z"),
        windows_stashed(kNewerStashedWin, "stashed as written", "2024-05-04T10:00:00Z"),
    });
    const Timestamp now = windows_at("2024-06-01T10:00:00Z");
    const auto otherwise = [&](const std::string& from, const std::string& to) {
        std::string bytes = written;
        const auto at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return bytes.replace(at, from.size(), to);
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"the JSON form", written},
        {"a kind written otherwise", compact_with_kind(windows_stashed(kStashedOnlyWin, "only/stashed", "2024-05-01T10:00:00Z"), 7)},
        {"escaped slash", otherwise("only/stashed", "only\\/stashed")},
        {"shortened time", otherwise("2024-05-01T10:00:00.000000000Z\",\"updatedAt", "2024-05-01T10:00:00Z\",\"updatedAt")},
        {"space between keys", otherwise("\"kind\":0,", "\"kind\": 0,")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(stash.folder());
        write_file(stash.file(), c.bytes);
        auto whole = book->with_reader([&](state::Connection& conn) { return stash.holding(conn, now); });
        ASSERT_TRUE(whole) << whole.error().text();
        const std::string whole_bytes = read_file(stash.file());

        write_file(stash.file(), c.bytes);
        auto windows = join_stash::held_windows(stash, lend, now);
        ASSERT_TRUE(windows) << windows.error().text();
        EXPECT_EQ(read_file(stash.file()), whole_bytes);
        EXPECT_EQ(every_seed(*windows), *whole);
    }
}

// Each window is read in a reader turn of its own: a note saved between two
// turns is held as it now stands, and one deleted is held no more, the
// stash written again without it.
TEST_F(JoinStashWindowsTest, ANoteChangedWhileTheStashIsHeldIsHeldAsItNowStands) {
    save_entry(windows_entry(kNewerHereWin, "before", "2024-05-02T10:00:00Z"));
    save_entry(windows_entry(kHereOnlyWin, "going", "2024-05-02T10:00:00Z"));
    const Timestamp now = windows_at("2024-06-01T10:00:00Z");
    ASSERT_TRUE(stash.save(Rows{windows_stashed(kNewerHereWin, "before", "2024-05-02T10:00:00Z"),
                                windows_stashed(kHereOnlyWin, "going", "2024-05-02T10:00:00Z")}));
    int turns = 0;
    const join_stash::LendReader meddling = [&](const join_stash::ReaderBody& work) {
        if (++turns == 2) {
            // After the plan's read, before the first window's.
            save_entry(windows_entry(kNewerHereWin, "after", "2024-05-03T10:00:00Z"));
            write([](state::Connection& c) {
                return quorvane_storage::repository::remove(c, *Uuid::parse(kHereOnlyWin)).has_value();
            });
        }
        return lend(work);
    };
    auto windows = join_stash::held_windows(stash, meddling, now);
    ASSERT_TRUE(windows) << windows.error().text();
    // The outlines are the plan's; the bodies are read as they stand.
    std::map<std::size_t, SeedRecord> held;
    ASSERT_TRUE(windows->read(windows->outlines, std::vector<std::size_t>{0, 1}, held));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(std::get<Entry>(held.begin()->second.body).text, "after");
    auto stashed = stash.load();
    ASSERT_TRUE(stashed && *stashed);
    ASSERT_EQ((*stashed)->size(), 1u);
    EXPECT_EQ(std::get<Entry>((**stashed)[0].body).text, "after");
}

// The rows written a window at a time are the rows the whole road saves;
// one deleted while they were written goes from the stash once it stands.
TEST_F(JoinStashWindowsTest, HeldRowsAreStashedAsTheWholeRoadSavesThemAndDeletedOnesGo) {
    save_entry(windows_entry(kNewerHereWin, "one", "2024-05-03T10:00:00Z"));
    save_entry(windows_entry(kHereOnlyWin, "two", "2024-05-02T10:00:00Z"));
    write([](state::Connection& c) {
        return quorvane_storage::categories::upsert(c, {*Uuid::parse(kCatWin), "Here", "h", "#000000", ""}).has_value();
    });
    const Timestamp now = windows_at("2024-06-01T10:00:00Z");
    auto whole = book->with_reader([&](state::Connection& conn) {
        return quorvane_sync::migrate::join_stash_as_held(conn, {}, now);
    });
    ASSERT_TRUE(whole);
    join_stash::StoreRows rows;
    ASSERT_TRUE(lend([&](state::Connection& conn) -> join_stash::SyncResult<void> {
        rows = QV_TRY(join_stash::store_rows(conn, now));
        return {};
    }));
    auto written = join_stash::write_held(stash, rows, lend);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 3u);
    EXPECT_EQ(read_file(stash.file()), join_stash::document(*whole));

    ASSERT_TRUE(join_stash::drop_deleted_since(stash, *written, lend));
    EXPECT_EQ(read_file(stash.file()), join_stash::document(*whole));
    write([](state::Connection& c) {
        return quorvane_storage::repository::remove(c, *Uuid::parse(kHereOnlyWin)).has_value();
    });
    ASSERT_TRUE(join_stash::drop_deleted_since(stash, *written, lend));
    Rows kept = *whole;
    std::erase_if(kept, [](const SeedRecord& r) {
        const auto* e = std::get_if<Entry>(&r.body);
        return e && e->id.text() == kHereOnlyWin;
    });
    EXPECT_EQ(read_file(stash.file()), join_stash::document(kept));
}

}  // namespace
}  // namespace quorvane::sync::testing
