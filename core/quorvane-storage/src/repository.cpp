#include "quorvane_storage/repository.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "entry_columns.hpp"
#include "rank_pass.hpp"
#include "quorvane_storage/repository_bulk.hpp"
#include "staging.hpp"
#include "upsert_sql.hpp"

namespace quorvane_storage::repository {

using quorvane_support::fail;

namespace {

constexpr std::string_view UPSERT =
    "INSERT INTO \"entry\"\n"
    "             (\"id\",\"kind\",\"text\",\"categoryID\",\"dueDate\",\"done\",\"createdAt\",\"updatedAt\",\n"
    "              \"embedding\",\"embeddingModelVersion\",\"embeddingDim\",\"hasTime\",\"isPinned\",\n"
    "              \"isLocked\",\"sourceRecordingID\",\"alarmEnabled\",\"alarmDate\",\"completedAt\")\n"
    "           VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18)\n"
    "           ON CONFLICT(\"id\") DO UPDATE SET\n"
    "             \"kind\"=excluded.\"kind\", \"text\"=excluded.\"text\",\n"
    "             \"categoryID\"=excluded.\"categoryID\", \"dueDate\"=excluded.\"dueDate\",\n"
    "             \"done\"=excluded.\"done\", \"createdAt\"=excluded.\"createdAt\",\n"
    "             \"updatedAt\"=excluded.\"updatedAt\", \"embedding\"=excluded.\"embedding\",\n"
    "             \"embeddingModelVersion\"=excluded.\"embeddingModelVersion\",\n"
    "             \"embeddingDim\"=excluded.\"embeddingDim\", \"hasTime\"=excluded.\"hasTime\",\n"
    "             \"isPinned\"=excluded.\"isPinned\", \"isLocked\"=excluded.\"isLocked\",\n"
    "             \"sourceRecordingID\"=excluded.\"sourceRecordingID\",\n"
    "             \"alarmEnabled\"=excluded.\"alarmEnabled\", \"alarmDate\"=excluded.\"alarmDate\",\n"
    "             \"completedAt\"=excluded.\"completedAt\"";

constexpr std::string_view FORGET_TRASHED = "DELETE FROM \"deleted_entry\" WHERE \"id\" = ?1";

std::string select_from_entry(std::string_view columns, std::string_view rest) {
    std::string sql = "SELECT ";
    sql += columns;
    sql += " FROM \"entry\"";
    sql += rest;
    return sql;
}

std::optional<std::string> optional_id(const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    return id->text();
}

// A timestamp outside the storable years is refused, never bound: the row
// would no longer read back.
StorageResult<void> bind_time(Statement& stmt, int index, Timestamp at) {
    auto text = domain::encode_timestamp(at);
    if (!text) {
        return fail(StorageError(
            ConversionFailure{index, ValueType::Text, "timestamp outside the years 0000 to 9999"}));
    }
    return stmt.bind(index, std::move(*text));
}

StorageResult<void> bind_time(Statement& stmt, int index, const std::optional<Timestamp>& at) {
    if (!at) return stmt.bind(index, std::nullopt);
    return bind_time(stmt, index, *at);
}

}  // namespace

std::string_view upsert_on_conflict() noexcept { return UPSERT.substr(UPSERT.find("\n           ON CONFLICT")); }

StorageResult<void> bind_entry(Statement& stmt, const Entry& e, int first) {
    QV_TRY_VOID(stmt.bind(first + 0, e.id.text()));
    QV_TRY_VOID(stmt.bind(first + 1, static_cast<std::int64_t>(e.kind)));
    QV_TRY_VOID(stmt.bind(first + 2, e.text));
    QV_TRY_VOID(stmt.bind(first + 3, optional_id(e.categoryID)));
    QV_TRY_VOID(bind_time(stmt, first + 4, e.dueDate));
    QV_TRY_VOID(stmt.bind(first + 5, e.done ? 1 : 0));
    QV_TRY_VOID(bind_time(stmt, first + 6, e.createdAt));
    QV_TRY_VOID(bind_time(stmt, first + 7, e.updatedAt));
    QV_TRY_VOID(stmt.bind(first + 8, domain::encode_embedding(e.embedding)));
    QV_TRY_VOID(stmt.bind(first + 9, e.embeddingModelVersion));
    QV_TRY_VOID(stmt.bind(first + 10, static_cast<std::int64_t>(e.embedding.size())));
    QV_TRY_VOID(stmt.bind(first + 11, e.hasTime ? 1 : 0));
    QV_TRY_VOID(stmt.bind(first + 12, e.isPinned ? 1 : 0));
    QV_TRY_VOID(stmt.bind(first + 13, e.isLocked ? 1 : 0));
    QV_TRY_VOID(stmt.bind(first + 14, optional_id(e.sourceRecordingID)));
    QV_TRY_VOID(stmt.bind(first + 15, e.alarmEnabled ? 1 : 0));
    QV_TRY_VOID(bind_time(stmt, first + 16, e.alarmDate));
    QV_TRY_VOID(bind_time(stmt, first + 17, e.completedAt));
    return {};
}

// Both statements come from the connection's cache: the re-embedding sweep
// and sync write many entries in a row.
StorageResult<void> upsert(Connection& conn, const Entry& entry) {
    {
        auto write = QV_TRY(conn.prepare_cached(UPSERT));
        QV_TRY_VOID(bind_entry(*write, entry));
        QV_TRY(write->execute());
    }
    auto forget = QV_TRY(conn.prepare_cached(FORGET_TRASHED));
    QV_TRY_VOID(forget->bind(1, entry.id.text()));
    QV_TRY(forget->execute());
    return {};
}

StorageResult<void> upsert_many(Connection& conn, std::span<const Entry> entries) {
    if (entries.empty()) return {};
    return write_staged(conn, QV_TRY(stage_upserts(conn, entries)));
}

StorageResult<std::optional<Entry>> fetch(Connection& conn, const Uuid& id) {
    static const std::string sql = select_from_entry(ENTRY_COLUMNS, " WHERE \"id\" = ?1");
    auto stmt = QV_TRY(conn.prepare_cached(sql));
    QV_TRY_VOID(stmt->bind(1, id.text()));
    return first_row<Entry>(*stmt, row_to_entry);
}

std::string_view detail::ids_among() noexcept {
    static const std::string among = [] {
        std::string out = " WHERE \"id\" IN (";
        for (int i = 1; i <= IDS_PER_READ; ++i) {
            if (i > 1) out += ',';
            out += '?';
            out += std::to_string(i);
        }
        out += ')';
        return out;
    }();
    return among;
}

StorageResult<void> detail::read_by_ids(Connection& conn, const std::string& sql, std::span<const Uuid> ids,
                                        const std::function<StorageResult<void>(const Row&)>& each) {
    if (ids.empty()) return {};
    auto stmt = QV_TRY(conn.prepare_cached(sql));
    for (std::size_t from = 0; from < ids.size(); from += IDS_PER_READ) {
        stmt->reset();
        for (int slot = 0; slot < IDS_PER_READ; ++slot) {
            const std::size_t at = from + static_cast<std::size_t>(slot);
            if (at < ids.size()) {
                QV_TRY_VOID(stmt->bind(slot + 1, ids[at].text()));
            } else {
                QV_TRY_VOID(stmt->bind_null(slot + 1));
            }
        }
        while (QV_TRY(stmt->step())) QV_TRY_VOID(each(stmt->row()));
    }
    return {};
}

StorageResult<std::vector<Entry>> fetch_many(Connection& conn, std::span<const Uuid> ids) {
    static const std::string sql = select_from_entry(ENTRY_COLUMNS, detail::ids_among());
    std::vector<Entry> out;
    QV_TRY_VOID(detail::read_by_ids(conn, sql, ids, [&](const Row& row) -> StorageResult<void> {
        out.push_back(QV_TRY(row_to_entry(row)));
        return {};
    }));
    return out;
}

StorageResult<bool> remove(Connection& conn, const Uuid& id) {
    auto stmt = QV_TRY(conn.prepare_cached("DELETE FROM \"entry\" WHERE \"id\" = ?1"));
    QV_TRY_VOID(stmt->bind(1, id.text()));
    return QV_TRY(stmt->execute()) > 0;
}

StorageResult<std::int64_t> count(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT COUNT(*) FROM \"entry\""));
    auto counted = QV_TRY(first_row<std::int64_t>(stmt, [](const Row& row) { return row.integer(0); }));
    if (!counted) return fail(StorageError(NoRows{}));
    return *counted;
}

StorageResult<std::vector<Entry>> all(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, select_from_entry(ENTRY_COLUMNS, " ORDER BY \"id\" ASC")));
    return collect<Entry>(stmt, row_to_entry);
}

StorageResult<std::vector<Entry>> all_without_vectors(Connection& conn) {
    auto stmt =
        QV_TRY(Statement::prepare(conn, select_from_entry(LEAN_ENTRY_COLUMNS, " ORDER BY \"id\" ASC")));
    return collect<Entry>(stmt, [](const Row& row) { return decode_entry(row, Malformed::Report); });
}

StorageResult<std::vector<Uuid>> all_ids(Connection& conn) {
    auto stmt =
        QV_TRY(Statement::prepare(conn, select_from_entry(LEAN_ENTRY_COLUMNS, " ORDER BY \"id\" ASC")));
    std::vector<Uuid> ids;
    for (;;) {
        if (!QV_TRY(stmt.step())) break;
        ids.push_back(QV_TRY(decode_entry(stmt.row(), Malformed::Report)).id);
    }
    return ids;
}

StorageResult<std::vector<EntryTimes>> all_times(Connection& conn) {
    auto stmt = QV_TRY(
        Statement::prepare(conn, "SELECT \"id\", \"createdAt\", \"updatedAt\" FROM \"entry\" ORDER BY \"id\" ASC"));
    std::vector<EntryTimes> times;
    for (;;) {
        if (!QV_TRY(stmt.step())) break;
        const Row row = stmt.row();
        auto id = Uuid::parse(QV_TRY(row.text_view(0)));
        if (!id) return fail(does_not_parse(row, 0));
        EntryTimes read{std::move(*id)};
        for (const int column : {1, 2}) {
            const auto text = QV_TRY(row.optional_text_view(column));
            const std::optional<Timestamp> at = text ? domain::decode_timestamp(*text) : std::nullopt;
            if (!at) return fail(does_not_parse(row, column));
            (column == 1 ? read.createdAt : read.updatedAt) = *at;
        }
        times.push_back(std::move(read));
    }
    return times;
}

StorageResult<std::vector<Uuid>> ids_in_category(Connection& conn, const Uuid& category) {
    auto stmt = QV_TRY(conn.prepare_cached("SELECT \"id\" FROM \"entry\" WHERE \"categoryID\" = ?1"));
    QV_TRY_VOID(stmt->bind(1, category.text()));
    std::vector<Uuid> ids;
    for (;;) {
        if (!QV_TRY(stmt->step())) break;
        const auto text = QV_TRY(stmt->row().text_view(0));
        if (auto id = Uuid::parse(text)) ids.push_back(std::move(*id));
    }
    return ids;
}

namespace {

// The statement every search answers as: all matches joined to "entry",
// ordered by rank, then id.
StorageResult<std::vector<Entry>> search_every_match(Connection& conn, std::string_view match, std::int64_t limit) {
    static const std::string sql = select_from_entry(
        ENTRY_COLUMNS,
        "\n           JOIN \"entry_ft\" ON \"entry_ft\".\"rowid\" = \"entry\".\"rowid\""
        "\n           WHERE \"entry_ft\" MATCH ?1"
        "\n           ORDER BY bm25(\"entry_ft\") ASC, \"entry\".\"id\" ASC"
        "\n           LIMIT ?2");
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    QV_TRY_VOID(stmt.bind(1, match));
    QV_TRY_VOID(stmt.bind(2, limit));
    return collect<Entry>(stmt, row_to_entry);
}

// The page's rows are asked in groups, one statement per group rather than
// one per row; the places a group leaves over hold NULL, which no rowid
// equals.
constexpr int kRowidsPerRead = 100;

std::string rowid_group_sql(std::string_view columns) {
    std::string rest = " WHERE \"rowid\" IN (";
    for (int i = 1; i <= kRowidsPerRead; ++i) {
        if (i > 1) rest += ',';
        rest += '?';
        rest += std::to_string(i);
    }
    rest += ')';
    return select_from_entry(columns, rest);
}

// Steps `stmt` (prepared from rowid_group_sql) over the rows of "entry"
// whose rowids `rowids` holds (sorted, each once), handing `each` a row and
// the place of its rowid in `rowids`; the rowid is read from the column
// `rowid_column`. True when every rowid answered one row that `each` took.
template <class Each>
StorageResult<bool> read_rowid_groups(CachedStatement& stmt, const std::vector<std::int64_t>& rowids, int rowid_column,
                                      Each&& each) {
    std::vector<bool> answered(rowids.size(), false);
    std::size_t read = 0;
    for (std::size_t from = 0; from < rowids.size(); from += kRowidsPerRead) {
        stmt->reset();
        for (int slot = 0; slot < kRowidsPerRead; ++slot) {
            const std::size_t at = from + static_cast<std::size_t>(slot);
            if (at < rowids.size()) {
                QV_TRY_VOID(stmt->bind(slot + 1, rowids[at]));
            } else {
                QV_TRY_VOID(stmt->bind_null(slot + 1));
            }
        }
        for (;;) {
            if (!QV_TRY(stmt->step())) break;
            const Row row = stmt->row();
            auto rowid = row.integer(rowid_column);
            if (!rowid) return false;
            const auto place = std::lower_bound(rowids.begin(), rowids.end(), *rowid);
            if (place == rowids.end() || *place != *rowid) return false;
            const auto at = static_cast<std::size_t>(place - rowids.begin());
            if (answered[at] || !each(row, at)) return false;
            answered[at] = true;
            ++read;
        }
    }
    return read == rowids.size();
}

struct Tie {
    ranking::Ranked hit;
    std::string id;  // as stored: the order's tie-break
};

// The hits of `ranked` that make the page of `limit`: the score of the
// limit-th hit is the cut, the hits scoring better all make it, and of those
// tied at the cut the lowest ids fill the rest, so only the ties' ids are
// read, and only when more tie than the page has room for; the hits past the
// cut could only follow. Nothing when a tie's row does not read.
StorageResult<std::optional<std::vector<ranking::Ranked>>> page_of(Connection& conn, std::vector<ranking::Ranked> ranked,
                                                                   std::int64_t limit) {
    using ranking::Ranked;
    if (limit <= 0 || static_cast<std::size_t>(limit) >= ranked.size()) return std::optional{std::move(ranked)};
    const auto nth = ranked.begin() + (limit - 1);
    std::nth_element(ranked.begin(), nth, ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score < b.score; });
    const double cut = nth->score;
    std::vector<Ranked> page;
    std::vector<Ranked> tied;
    page.reserve(static_cast<std::size_t>(limit));
    for (const Ranked& r : ranked) {
        if (r.score < cut) page.push_back(r);
        else if (r.score == cut) tied.push_back(r);
    }
    const std::size_t room = static_cast<std::size_t>(limit) - page.size();
    if (tied.size() > room) {
        // Read in the order they are stored, so that neighbours share pages.
        std::sort(tied.begin(), tied.end(), [](const Ranked& a, const Ranked& b) { return a.rowid < b.rowid; });
        std::vector<Tie> ties;
        ties.reserve(tied.size());
        auto read_id = QV_TRY(conn.prepare_cached("SELECT \"id\" FROM \"entry\" WHERE \"rowid\" = ?1"));
        for (const Ranked& r : tied) {
            read_id->reset();
            QV_TRY_VOID(read_id->bind(1, r.rowid));
            if (!QV_TRY(read_id->step())) return std::optional<std::vector<Ranked>>{};
            auto id = read_id->row().text(0);
            if (!id) return std::optional<std::vector<Ranked>>{};
            ties.push_back({r, std::move(*id)});
        }
        std::nth_element(ties.begin(), ties.begin() + static_cast<std::ptrdiff_t>(room - 1), ties.end(),
                         [](const Tie& a, const Tie& b) { return a.id < b.id; });
        ties.resize(room);
        for (const Tie& t : ties) page.push_back(t.hit);
    } else {
        page.insert(page.end(), tied.begin(), tied.end());
    }
    return std::optional{std::move(page)};
}

struct Found {
    double score;
    std::string id;  // as stored: the order's tie-break
    Entry entry;
};

// The ranking pass answers the matches that can make the page with their
// bm25 scores, and only the rows that make it are read from "entry". An index
// row with no entry behind it, or a row that does not read, hands the search
// to the plain statement, which settles what such a notebook answers.
StorageResult<std::vector<Entry>> search_in_snapshot(Connection& conn, std::string_view match, std::int64_t limit) {
    auto page = QV_TRY(page_of(conn, QV_TRY(ranking::best_matches(conn, match, limit)), limit));
    if (!page) return search_every_match(conn, match, limit);
    // Read in the order they are stored, so that neighbours share pages.
    std::sort(page->begin(), page->end(), [](const ranking::Ranked& a, const ranking::Ranked& b) { return a.rowid < b.rowid; });
    std::vector<std::int64_t> rowids;
    rowids.reserve(page->size());
    for (const ranking::Ranked& hit : *page) rowids.push_back(hit.rowid);
    static const std::string entries_by_rowid = rowid_group_sql(std::string(ENTRY_COLUMNS) + ",\"entry\".\"rowid\"");
    constexpr int kEntryRowidColumn = 18;
    auto read = QV_TRY(conn.prepare_cached(entries_by_rowid));
    std::vector<std::optional<Found>> found(page->size());
    const bool all = QV_TRY(read_rowid_groups(read, rowids, kEntryRowidColumn, [&](const Row& row, std::size_t at) {
        auto id = row.text(0);
        auto entry = row_to_entry(row);
        if (!id || !entry) return false;
        found[at] = Found{(*page)[at].score, std::move(*id), std::move(*entry)};
        return true;
    }));
    if (!all) return search_every_match(conn, match, limit);
    std::vector<std::size_t> order(found.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The plain statement's order: bm25 ascending, then the stored id.
    std::sort(order.begin(), order.end(), [&found](std::size_t a, std::size_t b) {
        if (found[a]->score != found[b]->score) return found[a]->score < found[b]->score;
        return found[a]->id < found[b]->id;
    });
    std::vector<Entry> out;
    out.reserve(order.size());
    for (const std::size_t i : order) out.push_back(std::move(found[i]->entry));
    return out;
}

}  // namespace

// The search reads the scores and the entries in several statements; one
// savepoint holds them to one snapshot, as the single plain statement is,
// while a writer commits beside it.
StorageResult<std::vector<Entry>> search(Connection& conn, std::string_view match, std::int64_t limit) {
    if (limit == 0) return std::vector<Entry>{};
    QV_TRY(conn.execute_cached("SAVEPOINT \"quorvane_search\""));
    auto found = search_in_snapshot(conn, match, limit);
    auto released = conn.execute_cached("RELEASE \"quorvane_search\"");
    if (found && !released) return fail(std::move(released).error());
    return found;
}

}  // namespace quorvane_storage::repository
