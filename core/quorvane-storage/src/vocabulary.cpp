#include "vocabulary.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "graphemes.hpp"
#include "index_structure.hpp"
#include "quorvane_storage/query.hpp"
#include "quorvane_storage/tokenizer.hpp"

namespace quorvane_storage::vocabulary {
namespace {

using Grouping = std::map<std::string, std::vector<std::string>, std::less<>>;

struct Shared {
    std::mutex mutex;
    bool built = false;
    std::string structure;  // the index's structure record `by_last` is current for
    Grouping by_last;
};

// Which shared grouping a connection uses: the one of its file, or its own
// for a database without a file.
struct Handle {
    bool looked_up = false;
    std::shared_ptr<Shared> shared;
};

// A write transaction's additions, gathered while it runs.
struct Feed {
    bool active = false;
    bool overflowed = false;
    std::shared_ptr<Shared> shared;
    std::string before;
    std::string after;
    std::vector<sqlite3_int64> rowids;
    std::vector<std::string> terms;
};

// Past this many rows a transaction (an import, say) leaves the grouping to
// one rebuild rather than reading its rows back.
constexpr std::size_t kMostRowsFed = 2000;

std::shared_ptr<Shared> shared_for(Connection& conn) {
    auto& handle = conn.memo<Handle>();
    if (handle.looked_up) return handle.shared;
    const char* file = sqlite3_db_filename(conn.handle(), "main");
    if (file == nullptr || *file == '\0') {
        handle.shared = std::make_shared<Shared>();
    } else {
        static std::mutex registry_mutex;
        static std::map<std::string, std::weak_ptr<Shared>, std::less<>> registry;
        std::lock_guard lock(registry_mutex);
        std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
        auto& slot = registry[file];
        handle.shared = slot.lock();
        if (!handle.shared) {
            handle.shared = std::make_shared<Shared>();
            slot = handle.shared;
        }
    }
    handle.looked_up = true;
    return handle.shared;
}

StorageResult<std::string> structure(Connection& conn) { return detail::index_structure(conn); }

// The second cluster of a CJK term of exactly two clusters.
std::optional<std::string_view> second_cluster(std::string_view term, std::vector<std::size_t>& bounds) {
    if (!query::contains_cjk(term)) return std::nullopt;
    detail::grapheme_bounds(term, bounds);
    if (bounds.size() != 3) return std::nullopt;
    return term.substr(bounds[1]);
}

void add_sorted(std::vector<std::string>& terms, std::string term) {
    auto at = std::lower_bound(terms.begin(), terms.end(), term);
    if (at == terms.end() || *at != term) terms.insert(at, std::move(term));
}

StorageResult<Grouping> scan(Connection& conn) {
    QV_TRY_VOID(conn.execute_batch(std::string(kCreateVocabulary)));
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT \"term\" FROM temp.\"quorvane_entry_ft_terms\" ORDER BY \"term\""));
    Grouping by_last;
    std::vector<std::size_t> bounds;
    for (;;) {
        if (!QV_TRY(stmt.step())) break;
        auto text = QV_TRY(stmt.row().text(0));
        if (auto last = second_cluster(text, bounds)) by_last[std::string(*last)].push_back(std::move(text));
    }
    return by_last;
}

std::vector<std::string> found(const Grouping& by_last, std::string_view last) {
    auto at = by_last.find(last);
    return at == by_last.end() ? std::vector<std::string>{} : at->second;
}

void record_row(void* context, int op, const char* database, const char* table, sqlite3_int64 rowid) {
    auto* feed = static_cast<Feed*>(context);
    if (!feed->active || op == SQLITE_DELETE || std::strcmp(database, "main") != 0 ||
        std::strcmp(table, "entry") != 0) {
        return;
    }
    if (feed->rowids.size() >= kMostRowsFed) {
        feed->overflowed = true;
        return;
    }
    feed->rowids.push_back(rowid);
}

StorageResult<void> gather(Connection& conn, Feed& feed) {
    std::vector<std::size_t> bounds;
    for (const sqlite3_int64 rowid : feed.rowids) {
        auto stmt = QV_TRY(conn.prepare_cached("SELECT \"text\" FROM \"entry\" WHERE \"rowid\" = ?1"));
        QV_TRY_VOID(stmt->bind(1, static_cast<std::int64_t>(rowid)));
        if (!QV_TRY(stmt->step())) continue;
        auto text = QV_TRY(stmt->row().optional_text(0));
        if (!text) continue;
        for (auto& term : QV_TRY(tokenizer::index_terms(conn, *text))) {
            if (second_cluster(term, bounds)) feed.terms.push_back(std::move(term));
        }
    }
    // The index takes its pending terms at a savepoint, so the record read
    // next is the one this transaction commits.
    QV_TRY_VOID(conn.execute_batch("SAVEPOINT \"quorvane_vocabulary\"; RELEASE \"quorvane_vocabulary\""));
    feed.after = QV_TRY(structure(conn));
    return {};
}

}  // namespace

StorageResult<std::vector<std::string>> bigrams_ending_in(Connection& conn, std::string_view last) {
    auto shared = shared_for(conn);
    // Read before the vocabulary: a grouping is never labelled newer than
    // the terms it holds.
    const std::string now = QV_TRY(structure(conn));
    {
        std::lock_guard lock(shared->mutex);
        if (shared->built && shared->structure == now) return found(shared->by_last, last);
    }
    Grouping by_last = QV_TRY(scan(conn));
    std::lock_guard lock(shared->mutex);
    shared->by_last = std::move(by_last);
    shared->structure = now;
    shared->built = true;
    return found(shared->by_last, last);
}

void write_began(Connection& conn) noexcept {
    auto& feed = conn.memo<Feed>();
    feed = Feed{};
    auto shared = shared_for(conn);
    {
        std::lock_guard lock(shared->mutex);
        if (!shared->built) return;  // nothing to keep current
    }
    auto before = structure(conn);
    if (!before) return;
    feed.before = std::move(*before);
    feed.shared = std::move(shared);
    feed.active = true;
    sqlite3_update_hook(conn.handle(), record_row, &feed);
}

void write_committing(Connection& conn) noexcept {
    auto& feed = conn.memo<Feed>();
    if (!feed.active) return;
    sqlite3_update_hook(conn.handle(), nullptr, nullptr);
    if (feed.overflowed || !gather(conn, feed)) feed.active = false;
}

void write_ended(Connection& conn, bool committed) noexcept {
    auto& feed = conn.memo<Feed>();
    sqlite3_update_hook(conn.handle(), nullptr, nullptr);
    if (!feed.active) return;
    feed.active = false;
    if (!committed) return;
    std::lock_guard lock(feed.shared->mutex);
    // Another change came first (a rebuild that saw this commit, or a write
    // of another connection): this one's additions are not the whole story.
    if (!feed.shared->built || feed.shared->structure != feed.before) return;
    std::vector<std::size_t> bounds;
    for (auto& term : feed.terms) {
        std::string last(*second_cluster(term, bounds));
        add_sorted(feed.shared->by_last[last], std::move(term));
    }
    feed.shared->structure = std::move(feed.after);
}

}  // namespace quorvane_storage::vocabulary
