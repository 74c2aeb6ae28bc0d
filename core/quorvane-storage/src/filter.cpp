/*
 * Turns an entry filter into SQL and runs it as pages and counts, and reads or counts the stored
 * embeddings. A filter first becomes a Predicate: a condition with lettered places such as ?a, and
 * their values in letter order. renumber makes the letters numbers, and the page builders append
 * the cursor, limit and offset after them. A value's place in the list is its parameter number, so
 * values must be appended in step with the SQL naming them. Pages run newest first with the id
 * breaking ties, and the cursor's bound relies on that order.
 */
#include "quorvane_storage/filter.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "entry_columns.hpp"

namespace quorvane_storage::filter {

using quorvane_support::fail;

namespace {

std::string sort_column(bool by_update) { return by_update ? "\"updatedAt\"" : "\"createdAt\""; }

std::string text(Timestamp at) { return domain::encode_timestamp_bound(at); }

// Unpacks nested AllOf filters depth first, so that their conditions are joined at one level. The
// pointers lead into the caller's filter and hold only while it lives.
void flatten(const std::vector<EntryFilter>& filters, std::vector<const EntryFilter*>& out) {
    for (const auto& f : filters) {
        if (const auto* nested = std::get_if<EntryFilter::AllOf>(&f.value)) {
            flatten(nested->filters, out);
        } else {
            out.push_back(&f);
        }
    }
}

// Makes the condition for one filter alternative. Letters start again at ?a in each condition, and
// the values must stand in letter order, because their numbers are given out in that order.
struct Single {
    const std::string col;
    Timestamp now;
    bool by_update;

    // A constant that is true for each row lets the builders add further terms without a special
    // case.
    Predicate operator()(const EntryFilter::All&) const { return {"1", {}}; }
    Predicate operator()(const EntryFilter::Day& d) const {
        // The end is excluded, so an entry stamped exactly at `end` is not in this day. The column
        // is the one the page is sorted by.
        return {col + " >= ?a AND " + col + " < ?b", values(text(d.start), text(d.end))};
    }
    Predicate operator()(const EntryFilter::Range& r) const {
        // Unlike Day, this tests "createdAt" even when the page is sorted by update.
        return {"\"createdAt\" >= ?a AND \"createdAt\" < ?b", values(text(r.start), text(r.end))};
    }
    Predicate operator()(const EntryFilter::InCategory& c) const {
        // In SQL a comparison with NULL is never true, so entries without a category need IS NULL,
        // which takes no value.
        if (!c.id) return {"\"categoryID\" IS NULL", {}};
        return {"\"categoryID\" = ?a", values(c.id->text())};
    }
    Predicate operator()(const EntryFilter::RemindersUpcoming&) const {
        // A reminder due exactly now is upcoming; RemindersPast uses a strict comparison, so no
        // entry is in both.
        return {"(\"kind\" = 1 OR \"kind\" = 2) AND \"done\" = 0\n                   AND \"dueDate\" IS NOT NULL AND "
                "\"dueDate\" >= ?a",
                values(text(now))};
    }
    Predicate operator()(const EntryFilter::RemindersPast&) const {
        // The unary plus keeps the planner off the due-date index, whose
        // range would then need every past-due row sorted; the open-dated
        // index's condition is the first three terms, word for word.
        return {"(\"kind\" = 1 OR \"kind\" = 2) AND \"done\" = 0\n                   AND \"dueDate\" IS NOT NULL AND "
                "+\"dueDate\" < ?a",
                values(text(now))};
    }
    Predicate operator()(const EntryFilter::TodosOpen&) const { return {"\"kind\" = 2 AND \"done\" = 0", {}}; }
    Predicate operator()(const EntryFilter::TodosDone&) const { return {"\"kind\" = 2 AND \"done\" = 1", {}}; }
    Predicate operator()(const EntryFilter::Pinned&) const { return {"\"isPinned\" = 1", {}}; }
    Predicate operator()(const EntryFilter::Matching& m) const {
        return {"\"rowid\" IN (SELECT \"rowid\" FROM \"entry_ft\" WHERE \"entry_ft\" MATCH ?a)", values(m.expression)};
    }
    Predicate operator()(const EntryFilter::Kind& k) const {
        return {"\"kind\" = ?a", values(static_cast<std::int64_t>(k.kind))};
    }
    // Joins the members' conditions with AND under one numbering. For a Day and a Kind, the day's
    // ?a and ?b become ?1 and ?2, the kind's ?a becomes ?3, and the values follow in that order.
    Predicate operator()(const EntryFilter::AllOf& all) const {
        std::vector<const EntryFilter*> members;
        flatten(all.filters, members);
        if (members.empty()) return {"1", {}};
        Predicate out;
        unsigned n = 0;
        for (const EntryFilter* member : members) {
            Predicate p = std::visit(*this, member->value);
            // Numbering goes on after the values gathered so far, which is right only while each
            // condition has as many values as distinct letters.
            auto [sql, letters] = renumber(p.sql, n + 1);
            (void)letters;
            if (!out.sql.empty()) out.sql += " AND ";
            // Without the parentheses an OR within a member would bind more loosely than the AND
            // around it.
            out.sql += "(" + sql + ")";
            n += static_cast<unsigned>(p.values.size());
            for (auto& v : p.values) out.values.push_back(std::move(v));
        }
        return out;
    }
};

// The predicate made positional from ?1.
Predicate positional(const EntryFilter& filter, bool by_update, Timestamp now) {
    // An AllOf condition is numbered from ?1 already; renumber finds no letters in it and leaves
    // it as it is.
    Predicate p = filter.predicate(by_update, now);
    p.sql = renumber(p.sql, 1).first;
    return p;
}

// The blob must hold at least `dim` values of 4 bytes: 12 bytes serve a dimension of 3 but not 4.
// Dividing the size, where multiplying `dim` could overflow, keeps a huge stored dimension
// harmless.
bool usable(const std::optional<Bytes>& blob, std::int64_t dim) {
    return blob && dim >= 1 && static_cast<std::uint64_t>(dim) <= blob->size() / 4;
}

}  // namespace

Predicate EntryFilter::predicate(bool by_update, Timestamp now) const {
    return std::visit(Single{sort_column(by_update), now, by_update}, value);
}

// Numbers the letters from `first` on in alphabetical order, not in order of appearance, and
// returns how many distinct ones there were. With `first` 3, "x < ?b AND y = ?a AND z > ?b"
// becomes "x < ?4 AND y = ?3 AND z > ?4", with a count of 2.
std::pair<std::string, unsigned> renumber(std::string_view sql, unsigned first) {
    std::array<bool, 26> seen{};
    // Comparing i + 1 with the size keeps an empty string out of the loop, where size() - 1 would
    // wrap around.
    for (std::size_t i = 0; i + 1 < sql.size(); ++i) {
        if (sql[i] == '?' && sql[i + 1] >= 'a' && sql[i + 1] <= 'z') seen[sql[i + 1] - 'a'] = true;
    }
    std::array<unsigned, 26> number{};
    unsigned distinct = 0;
    for (int letter = 0; letter < 26; ++letter) {
        if (seen[letter]) number[letter] = first + distinct++;
    }
    std::string out;
    out.reserve(sql.size() + 8);
    for (std::size_t i = 0; i < sql.size(); ++i) {
        // The scan knows nothing of SQL quoting, so a condition must carry its text as a bound
        // value and not as a literal.
        if (sql[i] == '?' && i + 1 < sql.size() && sql[i + 1] >= 'a' && sql[i + 1] <= 'z') {
            out += '?';
            out += std::to_string(number[sql[i + 1] - 'a']);
            ++i;
        } else {
            out += sql[i];
        }
    }
    return {std::move(out), distinct};
}

// Both times are kept so that the cursor serves either sort; page_condition picks the one in use.
PageCursor PageCursor::after(const Entry& entry) { return {entry.id, entry.createdAt, entry.updatedAt}; }

namespace {

// The filter's predicate and the cursor's bound, positional from ?1.
Predicate page_condition(const EntryFilter& filter, const std::optional<PageCursor>& cursor, bool by_update,
                         Timestamp now, std::string& clause) {
    const std::string col = sort_column(by_update);
    Predicate p = positional(filter, by_update, now);
    clause.clear();
    if (cursor) {
        // The cursor's places follow the predicate's: after two values the time is ?3 and the id
        // ?4. The time is named twice in the clause but bound once.
        const std::size_t u = p.values.size();
        const std::string t = "?" + std::to_string(u + 1), id = "?" + std::to_string(u + 2);
        // Admits what comes strictly after the cursor: an earlier time, or the same time and a
        // smaller id. Without the id term, entries that share a time could be lost at a page's
        // edge.
        clause = " AND (" + col + " < " + t + " OR (" + col + " = " + t + " AND \"id\" < " + id + "))";
        p.values.push_back(text(by_update ? cursor->updatedAt : cursor->createdAt));
        p.values.push_back(cursor->id.text());
    }
    return p;
}

// How many rows after the cursor a windowed page looks at, per row it wants.
constexpr std::int64_t kWindowPerRow = 20;

// By creation, a page of past-due reminders walks the open-dated index. By
// update no index serves it: past-due rows are many and spread through the
// notebook, so the planner's choice (the due-date index, then sorting every
// past-due row on every page) costs far more than walking the sort column's
// index. The window reads the next rows in the page's own order and stops
// at a whole page of those that pass: when it yields one, that page is the
// plain statement's.
bool windowed(const EntryFilter& filter, bool by_update) {
    // Only a bare RemindersPast qualifies; inside an AllOf it takes the plain statement.
    return by_update && std::holds_alternative<EntryFilter::RemindersPast>(filter.value);
}

// For a cursor and a limit of 50, ?1 is the current time, ?2 and ?3 the cursor, ?4 the window of
// 1000 rows and ?5 the page's 50.
Predicate window_statement(const EntryFilter& filter, const std::optional<PageCursor>& cursor, std::int64_t limit,
                           bool by_update, Timestamp now) {
    const std::string col = sort_column(by_update);
    std::string clause;
    Predicate p = page_condition(filter, cursor, by_update, now, clause);
    // The product cannot overflow, since page checks the limit before it calls this.
    p.values.push_back(limit * kWindowPerRow);
    // The window carries only what the filter reads, so that the rows it
    // passes over are never copied whole; the page's rows are fetched by
    // rowid and put back in the page's order.
    const std::string window =
        "SELECT \"rowid\" AS \"r\", \"kind\", \"done\", \"dueDate\" FROM \"entry\" WHERE 1" + clause +
        "\n           ORDER BY " + col + " DESC, \"id\" DESC LIMIT ?" + std::to_string(p.values.size());
    p.values.push_back(limit);
    // The filter is tested outside the window and so can name only the columns the window selects;
    // another filter let through by windowed may need more of them.
    const std::string hits =
        "SELECT \"r\" FROM (" + window + ") WHERE (" + p.sql + ") LIMIT ?" + std::to_string(p.values.size());
    p.sql = "SELECT " + std::string(repository::ENTRY_COLUMNS) + " FROM \"entry\" WHERE \"rowid\" IN (" + hits +
            ")\n           ORDER BY " + col + " DESC, \"id\" DESC";
    return p;
}

// Expects a statement that selects ENTRY_COLUMNS, as row_to_entry reads by position, with its
// values listed from ?1 on.
StorageResult<std::vector<Entry>> run_page(Connection& conn, const Predicate& p) {
    auto stmt = QV_TRY(Statement::prepare(conn, p.sql));
    QV_TRY_VOID(stmt.bind_all(p.values));
    return collect<Entry>(stmt, repository::row_to_entry);
}

}  // namespace

// For a Kind filter with a cursor, ?1 is the kind, ?2 and ?3 the cursor and ?4 the limit. The
// filter stands in parentheses so that the cursor's clause applies to all of it.
Predicate page_statement(const EntryFilter& filter, const std::optional<PageCursor>& cursor, std::int64_t limit,
                         bool by_update, Timestamp now) {
    const std::string col = sort_column(by_update);
    std::string clause;
    Predicate p = page_condition(filter, cursor, by_update, now, clause);
    p.values.push_back(limit);
    p.sql = "SELECT " + std::string(repository::ENTRY_COLUMNS) + " FROM \"entry\" WHERE (" + p.sql + ")" + clause +
            "\n           ORDER BY " + col + " DESC, \"id\" DESC LIMIT ?" + std::to_string(p.values.size());
    return p;
}

StorageResult<std::vector<Entry>> page(Connection& conn, const EntryFilter& filter,
                                       const std::optional<PageCursor>& cursor, std::int64_t limit, bool by_update,
                                       Timestamp now) {
    // A limit of zero or less, or one whose window size would overflow, goes straight to the plain
    // statement.
    if (windowed(filter, by_update) && limit > 0 && limit <= std::numeric_limits<std::int64_t>::max() / kWindowPerRow) {
        auto found = QV_TRY(run_page(conn, window_statement(filter, cursor, limit, by_update, now)));
        // A shorter result proves nothing, as more matches may lie beyond the window, so the plain
        // statement then answers from the same cursor. A last page below the limit therefore costs
        // both reads.
        if (static_cast<std::int64_t>(found.size()) == limit) return found;
    }
    return run_page(conn, page_statement(filter, cursor, limit, by_update, now));
}

StorageResult<std::vector<Entry>> page_at(Connection& conn, const EntryFilter& filter,
                                          const std::optional<PageCursor>& cursor, std::int64_t offset,
                                          std::int64_t limit, bool by_update, Timestamp now) {
    // Zero or a negative offset skips nothing, and page may then use the window.
    if (offset <= 0) return page(conn, filter, cursor, limit, by_update, now);
    const std::string col = sort_column(by_update);
    std::string clause;
    Predicate p = page_condition(filter, cursor, by_update, now, clause);
    p.values.push_back(limit);
    const std::string limit_at = "?" + std::to_string(p.values.size());
    p.values.push_back(offset);
    const std::string offset_at = "?" + std::to_string(p.values.size());
    // Rows are chosen by "rowid" alone, so the wide columns, the embedding among them, are fetched
    // only for the page and not for the rows the offset passes over. IN keeps no order, which is
    // why the outer select sorts again.
    const std::string hits = "SELECT \"rowid\" FROM \"entry\" WHERE (" + p.sql + ")" + clause +
                             "\n           ORDER BY " + col + " DESC, \"id\" DESC LIMIT " + limit_at + " OFFSET " +
                             offset_at;
    p.sql = "SELECT " + std::string(repository::ENTRY_COLUMNS) + " FROM \"entry\" WHERE \"rowid\" IN (" + hits +
            ")\n           ORDER BY " + col + " DESC, \"id\" DESC";
    return run_page(conn, p);
}

// `by_update` matters here although nothing is sorted: a Day filter tests the column it selects,
// so it must be the same as for the page being counted.
StorageResult<std::int64_t> count(Connection& conn, const EntryFilter& filter, bool by_update, Timestamp now) {
    Predicate p = positional(filter, by_update, now);
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT COUNT(*) FROM \"entry\" WHERE (" + p.sql + ")"));
    QV_TRY_VOID(stmt.bind_all(p.values));
    // COUNT(*) yields a row even for an empty table, so a step without one is an error and not a
    // count of zero.
    if (!QV_TRY(stmt.step())) return fail(StorageError(NoRows{}));
    return stmt.row().integer(0);
}

// Gives the ids and vectors stored under `version`, in id order. A row whose id does not parse or
// whose blob is too short for its dimension is left out without notice, while a column that cannot
// be read ends the whole read.
StorageResult<std::vector<std::pair<Uuid, std::vector<float>>>> embedding_rows(Connection& conn,
                                                                               std::string_view version) {
    auto stmt = QV_TRY(Statement::prepare(conn,
                                          "SELECT \"id\", \"embedding\", \"embeddingDim\" FROM \"entry\"\n"
                                          "           WHERE \"embeddingModelVersion\" = ?1 AND \"embedding\" IS NOT "
                                          "NULL\n           ORDER BY \"id\""));
    QV_TRY_VOID(stmt.bind(1, version));
    std::vector<std::pair<Uuid, std::vector<float>>> out;
    for (;;) {
        if (!QV_TRY(stmt.step())) break;
        const Row row = stmt.row();
        auto id_text = QV_TRY(row.text(0));
        auto blob = QV_TRY(row.optional_bytes(1));
        const auto dim = QV_TRY(row.integer(2));
        auto id = Uuid::parse(id_text);
        if (!id || !usable(blob, dim)) continue;
        out.emplace_back(std::move(*id), domain::decode_embedding(blob, dim));
    }
    return out;
}

namespace {

// Maps a name from SQLite's typeof() back to a ValueType; "null" takes the last branch.
StorageError wrong_type(int index, const char* column, std::string_view type) {
    const ValueType stored = type == "integer" ? ValueType::Integer
                             : type == "real"  ? ValueType::Real
                             : type == "text"  ? ValueType::Text
                             : type == "blob"  ? ValueType::Blob
                                               : ValueType::Null;
    return StorageError(InvalidColumnType{index, column, stored});
}

}  // namespace

StorageResult<EmbeddingCensus> embedding_census(Connection& conn) {
    // Counted by group: a blob's length comes from its record header, so no
    // vector is read. The types are kept so a value of another type refuses
    // the census as a row-by-row read of it would.
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT typeof(\"embeddingModelVersion\"), \"embeddingModelVersion\", typeof(\"embedding\"), "
              "length(\"embedding\") / 4, typeof(\"embeddingDim\"), \"embeddingDim\", count(*) FROM \"entry\" "
              "GROUP BY 1, 2, 3, 4, 5, 6"));
    EmbeddingCensus census;
    for (;;) {
        if (!QV_TRY(stmt.step())) break;
        const Row row = stmt.row();
        const std::string version_type = QV_TRY(row.text(0));
        const std::string blob_type = QV_TRY(row.text(2));
        const std::string dim_type = QV_TRY(row.text(4));
        // A value of another type refuses the census, as reading it would.
        if (version_type != "text" && version_type != "null") return fail(wrong_type(0, "embeddingModelVersion", version_type));
        if (blob_type != "blob" && blob_type != "null") return fail(wrong_type(1, "embedding", blob_type));
        if (dim_type != "integer") return fail(wrong_type(2, "embeddingDim", dim_type));
        auto version = QV_TRY(row.optional_text(1));
        const std::int64_t dim = QV_TRY(row.integer(5));
        const std::int64_t count = QV_TRY(row.integer(6));
        const bool has_blob = blob_type == "blob";
        // The division in the select drops a remainder, so 10 bytes give 2. For a NULL blob the
        // result is NULL, hence the read only when there is a blob.
        const std::int64_t quarters = has_blob ? QV_TRY(row.integer(3)) : 0;
        const bool usable_vector = has_blob && dim >= 1 && dim <= quarters;
        // A usable vector whose version is NULL or empty still counts as without one. Several
        // groups can share a bucket, so counts are added: 5 rows of one version with dimension 3
        // and 2 with dimension 4 make 7.
        auto& bucket = usable_vector && version && !version->empty() ? census.by_version[*version] : census.without_vector;
        bucket += static_cast<std::uint64_t>(count);
    }
    return census;
}

}  // namespace quorvane_storage::filter
