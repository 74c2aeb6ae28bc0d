/*
 * Reads the entries of a topic in two stages: first light rows of rowid, id, creation time, pin
 * and category, ordered newest first, then the entries themselves. A full-text match or a list of
 * ids yields the light rows; topic_slice narrows them with load_bound, loads them by rowid and
 * hands them on oldest first. Long lists are split over several statements, so order across
 * statements is either restored in memory or follows the order of the input. prioritised_topic_cut
 * then trims loaded entries to a budget.
 */
#include <algorithm>
#include <map>
#include <unordered_set>

#include "entry_columns.hpp"
#include "quorvane_storage/windows.hpp"

namespace quorvane_storage::windows {

using quorvane_support::fail;

namespace {

// A topic row, or none for a row whose id or creation time does not parse.
StorageResult<std::optional<TopicRow>> topic_row(const Row& row) {
    // The column numbers here and below rely on TOPIC_COLUMNS listing rowid, id, creation time,
    // pin and category in that order, counted from 0.
    const auto id_text = QV_TRY(row.text_view(1));
    const auto created_text = QV_TRY(row.text_view(2));
    auto id = Uuid::parse(id_text);
    auto created = domain::decode_timestamp(created_text);
    if (!id || !created) return std::optional<TopicRow>{};
    const auto category = QV_TRY(row.optional_text_view(4));
    const auto rowid = QV_TRY(row.integer(0));
    const auto pinned = QV_TRY(row.integer(3));
    std::optional<Uuid> category_id;
    // A category that does not parse leaves the field empty but keeps the row, unlike a bad id or
    // creation time.
    if (category) category_id = Uuid::parse(*category);
    return std::optional<TopicRow>{TopicRow{rowid, std::move(*id), *created, pinned != 0, std::move(category_id)}};
}

// Appends to out without clearing it, which lets topic_rows_by_id gather several statements into
// one list. A read error ends the loop and leaves the rows already added in out.
StorageResult<void> read_topic_rows(Statement& stmt, std::vector<TopicRow>& out) {
    for (;;) {
        if (!QV_TRY(stmt.step())) return {};
        auto row = QV_TRY(topic_row(stmt.row()));
        if (row) out.push_back(std::move(*row));
    }
}

// A count of 3 gives ?,?,? because only the first mark goes without a comma; a count of 0 gives an
// empty string.
std::string placeholders(std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) out += i ? ",?" : "?";
    return out;
}

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Each id twice, as stored canonically and in lower case, so rows written
// with a lower-case id are found too.
std::vector<Value> id_values(const std::vector<Uuid>& ids, std::size_t from, std::size_t count) {
    std::vector<Value> out;
    out.reserve(count * 2);
    for (std::size_t i = from; i < from + count; ++i) {
        out.emplace_back(ids[i].text());
        out.emplace_back(lower_ascii(ids[i].text()));
    }
    return out;
}

bool before(const TopicRow& a, const TopicRow& b) { return newest_first(a, b) < 0; }

}  // namespace

std::weak_ordering newest_first(const TopicRow& a, const TopicRow& b) {
    // The operands are swapped so that the later time compares as less and sorts first. Equal
    // times fall to the higher rowid, the same order as the ORDER BY in topic_ids_newest.
    if (auto c = b.createdAt <=> a.createdAt; c != 0) return c;
    return b.rowid <=> a.rowid;
}

StorageResult<std::vector<TopicRow>> topic_ids_newest(Connection& conn, std::string_view match_expression) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT " + std::string(TOPIC_COLUMNS) +
                  " FROM \"entry\"\n"
                  "           WHERE \"rowid\" IN (SELECT \"rowid\" FROM \"entry_ft\" WHERE \"entry_ft\" MATCH ?1)\n"
                  "           ORDER BY \"createdAt\" DESC, \"rowid\" DESC"));
    QV_TRY_VOID(stmt.bind(1, match_expression));
    std::vector<TopicRow> out;
    QV_TRY_VOID(read_topic_rows(stmt, out));
    return out;
}

StorageResult<std::vector<TopicRow>> topic_rows_by_id(Connection& conn, const std::vector<Uuid>& ids) {
    std::vector<TopicRow> out;
    for (std::size_t from = 0; from < ids.size(); from += IDS_PER_STATEMENT) {
        // The last round takes what is left over. Each id fills two placeholders, so 3 ids need 6,
        // in step with id_values.
        const std::size_t k = std::min(IDS_PER_STATEMENT, ids.size() - from);
        auto stmt = QV_TRY(Statement::prepare(conn, "SELECT " + std::string(TOPIC_COLUMNS) +
                                                        " FROM \"entry\" WHERE \"id\" IN (" + placeholders(2 * k) + ")"));
        QV_TRY_VOID(stmt.bind_all(id_values(ids, from, k)));
        QV_TRY_VOID(read_topic_rows(stmt, out));
    }
    // The statements carry no ORDER BY, and an id given twice can be read by two of them. Sorting
    // puts copies of one row side by side, which std::unique needs because it drops only adjacent
    // repeats.
    std::stable_sort(out.begin(), out.end(), before);
    out.erase(std::unique(out.begin(), out.end(), [](const TopicRow& a, const TopicRow& b) { return a.rowid == b.rowid; }),
              out.end());
    return out;
}

std::vector<TopicRow> load_bound(const std::vector<TopicRow>& rows) {
    const auto pinned = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const TopicRow& r) { return r.isPinned; }));
    // Pinned rows are all kept, even beyond the bound, and the others fill what room remains in
    // input order. With a bound of 5 and 2 pinned rows, the first 3 unpinned rows stay; with 6
    // pinned rows, none do.
    std::size_t room = pinned <= LOAD_BOUND ? LOAD_BOUND - pinned : 0;
    std::vector<TopicRow> out;
    for (const auto& r : rows) {
        if (r.isPinned) {
            out.push_back(r);
        } else if (room > 0) {
            out.push_back(r);
            --room;
        }
    }
    return out;
}

// Rowids ascend within one statement, so the whole result ascends only if the pairs arrive sorted
// by rowid, as topic_slice passes them.
StorageResult<std::vector<Entry>> entries_by_rowid(Connection& conn,
                                                   const std::vector<std::pair<std::int64_t, std::string>>& pairs) {
    std::vector<Entry> out;
    for (std::size_t from = 0; from < pairs.size(); from += ROWIDS_PER_STATEMENT) {
        const std::size_t k = std::min(ROWIDS_PER_STATEMENT, pairs.size() - from);
        auto stmt = QV_TRY(Statement::prepare(conn, "SELECT " + std::string(repository::ENTRY_COLUMNS) +
                                                        " FROM \"entry\" WHERE \"rowid\" IN (" + placeholders(k) +
                                                        ") ORDER BY \"rowid\""));
        std::unordered_set<std::string> expected;
        for (std::size_t i = 0; i < k; ++i) {
            const auto& [rowid, id] = pairs[from + i];
            QV_TRY_VOID(stmt.bind(static_cast<int>(i) + 1, rowid));
            auto parsed = Uuid::parse(id);
            // Ids are brought to the form Uuid::text gives, since the check below compares that
            // form. Without this a lower-case id would count as another entry.
            expected.insert(parsed ? parsed->text() : id);
        }
        // A row number that now belongs to another entry is dropped.
        for (;;) {
            if (!QV_TRY(stmt.step())) break;
            auto entry = QV_TRY(repository::row_to_entry(stmt.row()));
            if (expected.contains(entry.id.text())) out.push_back(std::move(entry));
        }
    }
    return out;
}

StorageResult<std::vector<Entry>> lean_entries_by_id(Connection& conn, const std::vector<Uuid>& ids) {
    std::vector<Entry> out;
    for (std::size_t from = 0; from < ids.size(); from += IDS_PER_STATEMENT) {
        const std::size_t k = std::min(IDS_PER_STATEMENT, ids.size() - from);
        auto stmt = QV_TRY(Statement::prepare(conn, "SELECT " + std::string(repository::LEAN_ENTRY_COLUMNS) +
                                                        " FROM \"entry\" WHERE \"id\" IN (" + placeholders(2 * k) + ")"));
        QV_TRY_VOID(stmt.bind_all(id_values(ids, from, k)));
        std::map<Uuid, Entry> by_id;
        for (;;) {
            if (!QV_TRY(stmt.step())) break;
            auto entry = QV_TRY(repository::row_to_entry(stmt.row()));
            by_id.insert_or_assign(entry.id, std::move(entry));
        }
        // The database returns rows in no promised order, so walking ids restores the caller's
        // order. Ids without a row are skipped, and erasing a used entry keeps an id repeated
        // within this statement from yielding a moved-from one.
        for (std::size_t i = from; i < from + k; ++i) {
            auto found = by_id.find(ids[i]);
            if (found == by_id.end()) continue;
            out.push_back(std::move(found->second));
            by_id.erase(found);
        }
    }
    return out;
}

StorageResult<Topic> topic_slice(Connection& conn, const std::vector<TopicRow>& rows) {
    std::vector<std::pair<std::int64_t, std::string>> pairs;
    for (const auto& r : load_bound(rows)) pairs.emplace_back(r.rowid, r.id.text());
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto entries = QV_TRY(entries_by_rowid(conn, pairs));
    // Being stable, the sort leaves entries of the same creation time in the rowid order they were
    // loaded in.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.createdAt < b.createdAt; });
    // The count is that of all rows before load_bound, so it can exceed the number of entries
    // returned.
    return Topic{std::move(entries), rows.size()};
}

unsigned topic_tier(const Entry& entry) {
    // Lower tiers rank first: pinned entries of whatever kind are 0, unpinned notes 2 and other
    // unpinned entries 1. The count of 3 passed to prioritised_cut must match.
    if (entry.isPinned) return 0;
    return entry.kind == domain::EntryKind::Note ? 2 : 1;
}

std::vector<Entry> prioritised_topic_cut(const std::vector<Entry>& entries, std::size_t budget) {
    // A budget that covers everything returns the entries in their given order; only an actual cut
    // is sorted oldest first.
    if (budget >= entries.size()) return entries;
    auto out = prioritised_cut(entries, budget, topic_tier, 3);
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.createdAt < b.createdAt; });
    return out;
}

}  // namespace quorvane_storage::windows
