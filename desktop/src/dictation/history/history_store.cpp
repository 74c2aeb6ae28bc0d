/*
 * Runs the reads and writes of the dictation history over one SQLite connection that its methods
 * share. An operation takes the store lock, asks connection() for the open handle, passes the
 * statement's result through checked(), and answers with a value, an empty result or a bridge
 * error. A NewTake becomes a row with folded search text on the way in, and rows become Take
 * values on the way out. The store lock is a plain mutex that one thread can't take twice, so
 * insert_since and set_retention let it go before they call other locking methods.
 */
#include "dictation/history/history_store.hpp"

#include <algorithm>
#include <chrono>

#include <quorvane_storage/dictation_history.hpp>

#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "dto/instant.hpp"

namespace quorvane::dictation {

namespace fs = std::filesystem;
namespace sql = quorvane_storage::dictation_history;
using history::BridgeError;
using history::BridgeResult;
using history::Take;
using quorvane_storage::Connection;
using quorvane_support::fail;

namespace {

// Whether an operation may bring the file into being. Starring and deleting count as Reading too:
// with no file there is no row for them to change.
enum class Use { Reading, Writing };

// Rounds down to the earlier millisecond, also before 1970: 1.5 ms before the epoch gives -2, not
// -1.
std::int64_t millis(history::Timestamp at) {
    return std::chrono::floor<std::chrono::milliseconds>(at).time_since_epoch().count();
}

// Looks at the entry itself and doesn't follow a link, so a dangling link counts as present. A
// path that can't be examined counts as absent.
bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

// Kept behind a pointer because mutexes and atomics can't be moved, while the store itself can. A
// moved-from store has no Inner, so its methods must not be called.
struct HistoryStore::Inner {
    // Guards conn. An operation that threw while holding it leaves conn as
    // it was; the next holder carries on with it.
    std::mutex lock;
    std::optional<Connection> conn;
    // Raised under the store lock but read without it by generation(), hence atomic.
    std::atomic<std::uint64_t> generation{0};
    std::mutex save_lock;
};

HistoryStore::HistoryStore(fs::path path) : path_(std::move(path)), inner_(std::make_unique<Inner>()) {}
HistoryStore::~HistoryStore() = default;
HistoryStore::HistoryStore(HistoryStore&&) noexcept = default;
HistoryStore& HistoryStore::operator=(HistoryStore&&) noexcept = default;

HistoryStore HistoryStore::beside(const fs::path& data) {
    HistoryStore store(data / std::string(history::kFileName));
    // A failure here needs no more than a log line, since connection() tries to settle the wipe
    // again before it opens the file.
    if (auto settled = history::settle_owed_wipe(store.path_); !settled) {
        diag::warn("dictation", "history_wipe_still_owed", {{"error", diag::Value::error(settled.error().display())}});
    }
    return store;
}

std::uint64_t HistoryStore::generation() const noexcept { return inner_->generation.load(); }
std::mutex& HistoryStore::save_lock() noexcept { return inner_->save_lock; }

namespace {

// The connection for one operation, under the held store lock: none means
// the operation answers its empty result (reading with no file, or with a
// wipe that is still owed).
BridgeResult<Connection*> connection(std::optional<Connection>& conn, const fs::path& path, Use use) {
    // An open connection skips the checks below. That holds because wipe() drops the connection
    // before it marks and removes the files.
    if (conn) return &*conn;
    if (use == Use::Reading) {
        if (!history::settle_owed_wipe(path)) return static_cast<Connection*>(nullptr);
        if (!file_exists(path)) return static_cast<Connection*>(nullptr);
    } else {
        // A writer fails while the wipe can't be finished; otherwise the new row would go into a
        // file that is still due for removal.
        QV_TRY_VOID(history::settle_owed_wipe(path));
    }
    conn.emplace(QV_TRY(history::open(path)));
    return &*conn;
}

// A statement's failure as the history answers it; a damaged file also
// drops the connection, so the next operation reopens and repairs it.
template <class T>
BridgeResult<T> checked(std::optional<Connection>& conn, quorvane_storage::StorageResult<T> r) {
    if (r) {
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(r).value();
        }
    }
    // The Connection* the caller got from connection() points into this optional and dangles after
    // the reset, so callers must return on an error without touching it again.
    if (history::is_damage(r.error())) conn.reset();
    return fail(history::storage_error(r.error()));
}

}  // namespace

// Stores the take under the lock, then runs a retention pass and reads the row back, each under
// its own locking. An empty success means a wipe came in between: a take begun at generation 4 is
// refused once the counter stands at 5.
BridgeResult<std::optional<Take>> HistoryStore::insert_since(std::uint64_t generation, const history::NewTake& take) {
    std::string id;
    {
        std::lock_guard lock(inner_->lock);
        if (generation != inner_->generation.load()) return std::optional<Take>{};
        Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Writing));
        id = QV_TRY(checked(inner_->conn, history::mint_uuid(*conn)));
        sql::NewRow row;
        row.id = id;
        row.created_at = millis(take.created_at);
        row.raw_text = take.raw_text;
        row.cleaned_text = take.cleaned_text;
        row.delivered_text = take.delivered_text;
        row.app_bundle_id = take.app_bundle_id;
        row.app_name = take.app_name;
        row.window_title = take.window_title;
        row.language = take.language;
        row.stt_model = take.stt_model;
        row.stt_backend = std::string(history::word_of(take.stt_backend));
        row.record_ms = take.record_ms;
        row.transcribe_ms = take.transcribe_ms;
        row.cleanup_ms = take.cleanup_ms;
        row.deliver_ms = take.deliver_ms;
        row.delivery = take.delivery.kind;
        row.delivery_reason = take.delivery.reason;
        row.cleanup_provider = take.cleanup_provider;
        row.cleanup_error = take.cleanup_error;
        // Folded the same way as a query is in like_pattern, so that search compares like with
        // like. A change to the fold leaves rows already stored with the old form.
        row.search_text = history::search_text(take.raw_text, take.cleaned_text, take.delivered_text);
        row.rules_text = take.rules_text;
        row.guard_reason = take.guard_reason;
        QV_TRY_VOID(checked(inner_->conn, sql::insert_row(*conn, row)));
    }
    // The take is already stored, so a failed pass is logged and doesn't fail the insert. With the
    // take's own time as now, a setting of one day or more puts the cutoff at least a day before
    // the new row.
    if (auto pass = history::retention_pass(*this, take.created_at); !pass) {
        diag::warn("dictation", "retention_pass_after_take_failed",
                   {{"error", diag::Value::error(pass.error().display())}});
    }
    auto stored = QV_TRY(get(id));
    // An empty answer already stands for a refusal by a wipe, so a row missing at this point is
    // reported as an error.
    if (!stored) return fail(BridgeError::storage("the dictation just written is not there"));
    return stored;
}

BridgeResult<std::optional<Take>> HistoryStore::get(const std::string& id) {
    std::lock_guard lock(inner_->lock);
    Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Reading));
    if (conn == nullptr) return std::optional<Take>{};
    auto row = QV_TRY(checked(inner_->conn, sql::get_row(*conn, id)));
    if (!row) return std::optional<Take>{};
    return std::optional<Take>{Take::from_row(std::move(*row))};
}

BridgeResult<std::vector<Take>> HistoryStore::page(const std::optional<std::string>& pattern,
                                                   const std::optional<history::Cursor>& cursor,
                                                   std::uint32_t limit,
                                                   const std::optional<std::string>& trigrams) {
    // The cursor is parsed before the lock is taken, so a malformed one is refused without opening
    // the file. Its time is cut to whole milliseconds, the grain in which created_at is stored.
    std::optional<sql::After> after;
    if (cursor) {
        auto at = dto::parse_rfc3339(cursor->created_at);
        if (!at) return fail(BridgeError::invalid("cursor.createdAt", at.error()));
        after = sql::After{std::chrono::floor<std::chrono::milliseconds>(*at).time_since_epoch().count(), cursor->id};
    }
    // Out-of-range limits are adjusted, not refused: 0 becomes 1 and 9000 becomes 500.
    limit = std::clamp<std::uint32_t>(limit, 1, kMostPerPage);
    std::lock_guard lock(inner_->lock);
    Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Reading));
    if (conn == nullptr) return std::vector<Take>{};
    auto rows = QV_TRY(checked(inner_->conn, sql::page_rows(*conn, pattern, after, limit, trigrams)));
    std::vector<Take> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(Take::from_row(std::move(row)));
    return out;
}

BridgeResult<std::vector<Take>> HistoryStore::search(std::string_view query,
                                                     const std::optional<history::Cursor>& cursor,
                                                     std::uint32_t limit) {
    // Both forms come from the same folded query. One that folds to nothing, such as blanks, gives
    // no pattern.
    return page(history::like_pattern(query), cursor, limit, history::index_query(query));
}

BridgeResult<bool> HistoryStore::set_starred(const std::string& id, bool starred) {
    std::lock_guard lock(inner_->lock);
    Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Reading));
    if (conn == nullptr) return false;
    return checked(inner_->conn, sql::set_starred(*conn, id, starred));
}

BridgeResult<bool> HistoryStore::set_saved_note(const std::string& id, const std::optional<std::string>& note_id) {
    std::lock_guard lock(inner_->lock);
    Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Reading));
    if (conn == nullptr) return false;
    return checked(inner_->conn, sql::set_saved_note(*conn, id, note_id));
}

// Replaces the cleanup results of a stored take inside one transaction, so the texts read, the
// rewrite and the row returned belong together. An unknown id answers empty and changes nothing.
BridgeResult<std::optional<Take>> HistoryStore::rerun_cleanup(const std::string& id, const history::Rerun& rerun) {
    std::lock_guard lock(inner_->lock);
    Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Reading));
    if (conn == nullptr) return std::optional<Take>{};
    auto body = [&]() -> BridgeResult<std::optional<Take>> {
        QV_TRY_VOID(checked(inner_->conn, sql::begin_deferred(*conn)));
        auto kept = QV_TRY(checked(inner_->conn, sql::kept_texts(*conn, id)));
        if (!kept) {
            // This exit is a success, so the rollback after body() doesn't cover it. Left open,
            // the transaction would stay on the shared connection and the next begin would fail.
            sql::rollback_if_open(*conn);
            return std::optional<Take>{};
        }
        // The raw and delivered texts stay as they were, yet the search text joins them with the
        // cleaned one, so it has to be rebuilt from the kept two and the new one.
        sql::Recleaned texts{rerun.rules_text, rerun.cleaned_text, rerun.cleanup_provider, rerun.guard_reason,
                             rerun.cleanup_error,
                             history::search_text(kept->raw_text, rerun.cleaned_text, kept->delivered_text)};
        QV_TRY(checked(inner_->conn, sql::write_recleaned(*conn, id, texts)));
        auto row = QV_TRY(checked(inner_->conn, sql::get_row(*conn, id)));
        QV_TRY_VOID(checked(inner_->conn, sql::commit(*conn)));
        if (!row) return std::optional<Take>{};
        return std::optional<Take>{Take::from_row(std::move(*row))};
    };
    auto done = body();
    // A damaged file has already dropped the connection (and its transaction).
    if (!done && inner_->conn) sql::rollback_if_open(*inner_->conn);
    return done;
}

BridgeResult<bool> HistoryStore::delete_take(const std::string& id) {
    std::lock_guard lock(inner_->lock);
    Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Reading));
    if (conn == nullptr) return false;
    return checked(inner_->conn, sql::delete_row(*conn, id));
}

// Leaves the generation alone, unlike wipe(), so a take in progress can still be stored
// afterwards. The count covers database rows, not swept copies, and the sweep runs even when there
// is no database file.
BridgeResult<std::uint64_t> HistoryStore::delete_all() {
    std::uint64_t removed = 0;
    {
        std::lock_guard lock(inner_->lock);
        Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Reading));
        if (conn != nullptr) removed = static_cast<std::uint64_t>(QV_TRY(checked(inner_->conn, sql::delete_all(*conn))));
    }
    // Damaged copies still hold old takes.
    history::sweep_copies(path_, std::nullopt);
    return removed;
}

BridgeResult<std::uint64_t> HistoryStore::purge_older_than(std::uint32_t days, history::Timestamp now) {
    // Widened before multiplying because the product outgrows 32 bits: 30 days are already
    // 2,592,000,000 ms. The largest 32-bit day count still fits in 64 bits.
    const std::int64_t cutoff = millis(now) - static_cast<std::int64_t>(days) * 86'400'000;
    std::uint64_t removed = 0;
    {
        std::lock_guard lock(inner_->lock);
        Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Reading));
        if (conn != nullptr) {
            removed = static_cast<std::uint64_t>(
                QV_TRY(checked(inner_->conn, sql::delete_unstarred_before(*conn, cutoff))));
        }
    }
    history::sweep_copies(path_, cutoff);
    return removed;
}

BridgeResult<std::optional<std::uint32_t>> HistoryStore::retention() {
    std::lock_guard lock(inner_->lock);
    Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Reading));
    if (conn == nullptr) return std::optional<std::uint32_t>{};
    return checked(inner_->conn, sql::read_retention(*conn));
}

BridgeResult<std::uint64_t> HistoryStore::set_retention(std::optional<std::uint32_t> days, history::Timestamp now) {
    // Checked before the file is opened, so a refused value creates nothing. No value at all
    // passes and is written as the absence of a limit.
    if (days && (*days == 0 || *days > kMostDays)) {
        return fail(BridgeError::invalid("retentionDays",
                                         std::to_string(*days) + " is not between 1 and " + std::to_string(kMostDays)));
    }
    {
        // Writing, so the choice is kept even before the first take exists. The block ends before
        // retention(), which takes the same lock.
        std::lock_guard lock(inner_->lock);
        Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Writing));
        QV_TRY_VOID(checked(inner_->conn, sql::write_retention(*conn, days)));
    }
    const auto kept = QV_TRY(retention());
    if (!kept) return std::uint64_t{0};
    return purge_older_than(*kept, now);
}

BridgeResult<std::string> HistoryStore::mint_id() {
    std::lock_guard lock(inner_->lock);
    // The random bytes come from SQLite, so minting an id needs an open database and creates the
    // file if there is none.
    Connection* conn = QV_TRY(connection(inner_->conn, path_, Use::Writing));
    return checked(inner_->conn, history::mint_uuid(*conn));
}

BridgeResult<void> HistoryStore::wipe() {
    // Held until the files are gone, so no other operation can reopen the database halfway through
    // the removal.
    std::lock_guard lock(inner_->lock);
    // Closed before the removal, because Windows may refuse to delete a file that is still open.
    inner_->conn.reset();
    inner_->generation.fetch_add(1);
    // On the device before the first removal, so a wipe cut short by a crash
    // is still owed at the next start.
    const fs::path marker = path_.parent_path() / std::string(history::kWipeOwed);
    // Without the marker the removal still goes ahead; what is lost is the retry after an
    // interruption.
    if (auto marked = durable::replace_whole(marker, ""); !marked) {
        diag::warn("dictation", "history_removal_couldnt_be_marked_owed",
                   {{"error", diag::Value::error(marker.filename().string() + ": " + marked.error().message())}});
    }
    return history::remove_everything(path_);
}

namespace history {

// Takes the store lock twice, once to read the setting and once to purge, so the caller must not
// hold it. With no limit set it removes nothing and answers 0.
BridgeResult<std::uint64_t> retention_pass(HistoryStore& store, Timestamp now) {
    const auto days = QV_TRY(store.retention());
    if (!days) return std::uint64_t{0};
    return store.purge_older_than(*days, now);
}

}  // namespace history

}  // namespace quorvane::dictation
