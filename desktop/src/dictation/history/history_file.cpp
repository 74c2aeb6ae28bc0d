/*
 * Opens, repairs and deletes the SQLite file that holds the dictation history. open() makes the
 * folder, then try_open checks and upgrades the file. Only damage leads to a replacement: the
 * retention setting is read out, the bad file is renamed to a time-stamped copy beside the
 * database, and an empty one is started; other errors leave the file where it is. Copies are later
 * found by their name prefix and removed by age, or together with everything else in a full wipe.
 * A marker file beside the database keeps an unfinished wipe owed until it succeeds.
 */
#include "dictation/history/history_file.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <system_error>

#include <quorvane_storage/dictation_history.hpp>
#include <quorvane_support/utf8.hpp>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "shell/services/backup_exclusion.hpp"

namespace quorvane::dictation::history {

namespace fs = std::filesystem;
namespace sql = quorvane_storage::dictation_history;
using quorvane_storage::Connection;
using quorvane_storage::StorageError;
using quorvane_support::fail;

namespace {

constexpr diag::Word kItem = diag::Word::trusted("a dictation history file");

// The history holds everything the user said: private to the user.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

fs::path beside(const fs::path& db, std::string_view name) { return db.parent_path() / std::string(name); }
// Appends to the whole file name, as SQLite does: "x.db" gives "x.db-journal", with the extension
// kept.
fs::path side(const fs::path& db, std::string_view suffix) { return fs::path(db.string() + std::string(suffix)); }

BridgeError path_error(const std::string& what, const std::error_code& ec) {
    return BridgeError::path(what + ": " + ec.message());
}

// Sorts the error into the two kinds that open() treats differently: Damaged leads to a
// replacement file, anything else is returned to the caller.
OpenError open_error(const StorageError& e) {
    if (is_damage(e)) return Damaged{storage_error(e).text()};
    return storage_error(e);
}

template <class T>
quorvane_support::Result<T, OpenError> opened(quorvane_storage::StorageResult<T> r) {
    if (!r) return fail(open_error(r.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(r).value();
    }
}

// Each missing folder on the way is made private; existing ones are left.
std::error_code make_folders(const fs::path& folder) {
    std::error_code ec;
    // An empty path comes from a bare file name and means the current folder, so there is nothing
    // to make.
    if (folder.empty() || fs::is_directory(folder, ec)) return {};
    // The root is its own parent; without this test the recursion would not end there.
    if (const fs::path parent = folder.parent_path(); parent != folder) {
        if (auto failed = make_folders(parent)) return failed;
    }
    // EEXIST is accepted because another process may make the folder between the check and this
    // call.
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    return {};
}

// SQLite gives its journal the database's own mode, so a database made 0600
// here keeps every side file 0600 too.
void create_private(const fs::path& db) {
    // O_EXCL and O_NOFOLLOW keep this from opening an existing file or following a link. A failure
    // is not reported here, as SQLite's own open comes next and gives the error. The empty file
    // left behind is a valid new database with user version 0.
    const int fd = ::open(db.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd >= 0) ::close(fd);
}

bool present(const fs::path& p) {
    std::error_code ec;
    // Looks at the name itself, so a link that leads nowhere still counts as present. A status
    // that can't be read counts as absent.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// "+12", "-3" and "42" are stamps; "", "+", "1x", "+-1" and anything past
// the signed 64-bit range are not.
std::optional<std::int64_t> stamp_of(std::string_view suffix) {
    std::string_view digits = suffix;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // std::from_chars takes a leading minus but not a plus, so "+12" is passed on as "12" and "-3"
    // as it is.
    if (!suffix.empty() && suffix.front() == '+') suffix.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(suffix.data(), suffix.data() + suffix.size(), value);
    // The characters were checked above, so what remains to fail here is a number too large for 64
    // bits.
    if (ec != std::errc() || end != suffix.data() + suffix.size()) return std::nullopt;
    return value;
}

// Reads the retention setting from a damaged file, when it still reads.
struct Rescued {
    // Tells a setting that was read and is empty apart from one that could not be read at all.
    bool read = false;
    std::optional<std::uint32_t> days;
};
// Opens read-only, so the damaged file is not written to before it is moved aside. Any failure
// gives read = false and does not stop the recovery.
Rescued rescue_retention(const fs::path& db) {
    auto conn = sql::open_read_only(db.string());
    if (!conn) return {};
    auto days = sql::read_retention(*conn);
    if (!days) return {};
    return Rescued{true, *days};
}

}  // namespace

bool is_damage(const StorageError& error) noexcept {
    // The low byte of an extended SQLite code is its primary code: SQLITE_CORRUPT_INDEX is 779,
    // and 779 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = error.sqlite_code() & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

BridgeError storage_error(const StorageError& error) {
    if (const auto* failure = error.get_if<quorvane_storage::SqliteFailure>()) {
        // The message recorded with the failure says more than SQLite's general text for the code,
        // which is the fallback.
        if (failure->message) return BridgeError::storage(*failure->message);
        return BridgeError::storage(sqlite3_errstr(failure->extended_code));
    }
    return BridgeError::storage(error.to_string());
}

BridgeError newer_file(std::int64_t version) {
    return BridgeError::storage(std::string(kFileName) + " is from a newer version of the app (schema " +
                                std::to_string(version) + ")");
}

// Brings an older file up to the current schema in a single transaction, so a failure part way
// leaves the file at its old version.
quorvane_support::Result<void, OpenError> migrate(Connection& conn) {
    const std::int64_t seen = QV_TRY(opened(sql::user_version(conn)));
    // Read outside a transaction, so opening an up-to-date file takes no write lock.
    if (seen == sql::kSchemaVersion) return {};
    QV_TRY_VOID(opened(sql::begin_immediate(conn)));
    // Gathers the steps in one closure, so that an early return from any of them reaches the one
    // rollback below.
    auto steps = [&]() -> quorvane_support::Result<void, OpenError> {
        // Another process may have upgraded the file since the first read.
        const std::int64_t version = QV_TRY(opened(sql::user_version(conn)));
        if (version == sql::kSchemaVersion) {
            sql::rollback_if_open(conn);
            return {};
        }
        if (version < 0 || version > sql::kSchemaVersion) return fail(OpenError(newer_file(version)));
        // The steps build on each other. Version 0 runs all of them, version 1 skips the first
        // schema, and a later one still below the current version gets the search index alone. The
        // new version number is written last, inside the same transaction.
        if (version == 0) QV_TRY_VOID(opened(sql::create_first_schema(conn)));
        if (version < 2) QV_TRY_VOID(opened(sql::add_rules_text(conn)));
        QV_TRY_VOID(opened(sql::add_search_index(conn)));
        QV_TRY_VOID(opened(sql::set_current_version(conn)));
        return opened(sql::commit(conn));
    };
    auto done = steps();
    if (!done) sql::rollback_if_open(conn);
    return done;
}

quorvane_support::Result<Connection, OpenError> try_open(const fs::path& db) {
    // The file has to exist with its private mode before SQLite opens it, or SQLite would create
    // it with its own default mode.
    if (!present(db)) create_private(db);
    auto conn = QV_TRY(opened(sql::open_file(db.string())));
    const std::int64_t version = QV_TRY(opened(sql::user_version(conn)));
    // Tested before the integrity check and the upgrade, so a file from a newer app is neither
    // treated as damaged nor changed.
    if (version > sql::kSchemaVersion) return fail(OpenError(newer_file(version)));
    auto check = sql::quick_check(conn);
    // Damage can show in two ways: the check itself fails with an error code, or it runs and
    // returns a text other than "ok".
    if (!check) return fail(open_error(check.error()));
    if (check.value() != "ok") return fail(OpenError(Damaged{check.value()}));
    QV_TRY_VOID(migrate(conn));
    return conn;
}

BridgeResult<Connection> open(const fs::path& db) {
    if (db.has_parent_path()) {
        if (auto ec = make_folders(db.parent_path())) return fail(path_error(db.parent_path().string(), ec));
    }
    auto first = try_open(db);
    if (first) {
        ::chmod(db.c_str(), kFileMode);
    } else if (auto* other = std::get_if<BridgeError>(&first.error())) {
        // A locked, unreadable or newer file may hold good history, so it stays in place and the
        // error is returned.
        return fail(std::move(*other));
    } else {
        // Must come before the rename, while the damaged file is still at this path.
        const Rescued rescued = rescue_retention(db);
        // With no cutoff every stamped copy goes, so damaged files don't pile up: the one made
        // next replaces them.
        sweep_copies(db, std::nullopt);
        const auto now = QV_TRY(dto::host_now());
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        // The stamp is the time in milliseconds since the epoch, the number that sweep_copies
        // later compares with its cutoff.
        const fs::path copy = beside(db, std::string(kCopyPrefix) + std::to_string(ms));
        std::error_code ec;
        fs::rename(db, copy, ec);
        if (ec) return fail(path_error(db.string(), ec));
        ::chmod(copy.c_str(), kFileMode);
        shell::backup_exclusion::keep_out(copy, kItem);
        // A journal left at this name would belong to the old file, and SQLite could roll its
        // pages back into the new one.
        fs::remove(side(db, "-journal"), ec);
        diag::warn("dictation", "history_damaged_moved_aside", {{"retention_read", diag::Value::flag(rescued.read)}});

        auto fresh = try_open(db);
        if (!fresh) {
            // The replacement gets one try. If even that reads as damaged, it becomes an ordinary
            // storage error, not another round of recovery.
            if (auto* damaged = std::get_if<Damaged>(&fresh.error())) {
                return fail(BridgeError::storage(damaged->message));
            }
            return fail(std::get<BridgeError>(std::move(fresh).error()));
        }
        // Writes back only a number that was really read; otherwise the new file keeps what its
        // schema sets up. If the write fails, open fails too, so a lost retention doesn't go
        // unnoticed.
        if (rescued.read && rescued.days) {
            if (auto written = sql::write_retention(*fresh, rescued.days); !written) {
                return fail(storage_error(written.error()));
            }
        }
        first = std::move(fresh);
    }
    // Side files come and go with SQLite's journal mode, so only those that exist now are kept out
    // of backups.
    for (const fs::path& file : {db, side(db, "-journal"), side(db, "-wal"), side(db, "-shm")}) {
        if (present(file)) shell::backup_exclusion::keep_out(file, kItem);
    }
    return std::move(first).value();
}

// Does its best without reporting: an unreadable folder gives an empty list, and an error part way
// gives the names found so far.
std::vector<fs::path> copies(const fs::path& db) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(db.parent_path().empty() ? fs::path(".") : db.parent_path(), ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!quorvane_support::utf8::is_valid(name)) continue;
        if (name.starts_with(kCopyPrefix)) out.push_back(it->path());
    }
    return out;
}

void sweep_copies(const fs::path& db, std::optional<std::int64_t> cutoff_ms) {
    for (const fs::path& copy : copies(db)) {
        const std::string name = copy.filename().string();
        const auto stamp = stamp_of(std::string_view(name).substr(kCopyPrefix.size()));
        // With a cutoff of 1000, a copy stamped 999 is removed and one stamped 1000 stays. A name
        // with the prefix but no valid stamp is left alone, even without a cutoff.
        if (!stamp || (cutoff_ms && *stamp >= *cutoff_ms)) continue;
        std::error_code ec;
        fs::remove(copy, ec);
        // A copy that can't be removed is logged and the loop goes on to the next.
        if (ec) {
            diag::warn("dictation", "moved_aside_history_copy_wasnt_removed",
                       {{"error", diag::Value::error(path_error(copy.string(), ec).display())}});
        }
    }
}

// Needs the database closed, since an open connection would go on using the unlinked file. Unlike
// sweep_copies it removes anything with the copy prefix, stamped or not.
BridgeResult<void> remove_everything(const fs::path& db) {
    const std::vector<fs::path> found = copies(db);
    std::optional<BridgeError> first;
    auto remove = [&](const fs::path& file) {
        std::error_code ec;
        fs::remove(file, ec);
        // Keeps the first error but goes on, so one stubborn file doesn't save the others from
        // deletion.
        if (ec && ec != std::errc::no_such_file_or_directory && !first) first = path_error(file.string(), ec);
    };
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) remove(side(db, suffix));
    for (const fs::path& copy : found) remove(copy);
    // Returns before the marker is touched: it may go only when everything else is gone, so that
    // settle_owed_wipe tries again after a failure.
    if (first) return fail(std::move(*first));
    std::error_code ec;
    fs::remove(beside(db, kWipeOwed), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(path_error(std::string(kWipeOwed), ec));
    return {};
}

// Without the marker this does nothing. It belongs before open(), which would otherwise bring back
// a history that was meant to be gone.
BridgeResult<void> settle_owed_wipe(const fs::path& db) {
    if (!present(beside(db, kWipeOwed))) return {};
    return remove_everything(db);
}

}  // namespace quorvane::dictation::history
