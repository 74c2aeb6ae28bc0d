/*
 * Opens and prepares the SQLite connections of a notebook, sorts their failures, and starts what
 * runs beside the writer. The writer is prepared first, because open_reader looks at the journal
 * mode and table that preparation leaves behind. Failures take different ways out: prepare reports
 * errors, open_reader and start_checkpointer quietly give nothing, and resume_engine separates a
 * passing database failure from sync data that cannot be used.
 */
#include "state/connections.hpp"

#include <sqlite3.h>

#include <quorvane_storage/checkpointer.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_sync/store.hpp>

#include "diag/log.hpp"
#include "error/conversions.hpp"
#include "sync/device_name.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane::state {

// The header spells the flags as plain numbers and does without sqlite3.h; these checks stop the
// build if a number and SQLite's own constants ever differ.
static_assert(kWriterFlags == (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                               SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW));
static_assert(kReaderFlags == (SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                               SQLITE_OPEN_NOFOLLOW));

namespace {

namespace setup = quorvane_storage::setup;
using quorvane_support::fail;

BridgeError converted(const quorvane_storage::StorageError& e) { return error::from_storage(e); }

// SQLite's own words for a failure, without the code around them.
std::string storage_message(const quorvane_storage::StorageError& e) {
    // Takes the most specific text there is: the message stored with the failure, then SQLite's
    // general text for the code, then the error's own description.
    if (const auto* failure = e.get_if<quorvane_storage::SqliteFailure>(); failure && failure->message)
        return *failure->message;
    if (const int code = e.sqlite_code()) return sqlite3_errstr(code);
    return e.to_string();
}

// Expects a primary code, so callers mask the extended one first: SQLITE_BUSY_SNAPSHOT, 517,
// becomes 517 & 0xff = 5, SQLITE_BUSY.
bool is_environmental(int primary) {
    switch (primary) {
        case SQLITE_PERM:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
            return true;
        default:
            return false;
    }
}

}  // namespace

BridgeResult<void> prepare_connection(Connection& conn) {
    if (auto r = setup::configure(conn); !r) return fail(converted(r.error()));
    return {};
}

BridgeError damaged(const std::string& finding) {
    diag::error("notebook", "damaged", {{"finding", diag::Value::error(finding)}});
    return BridgeError::storage("the notebook file is damaged and is left as it is");
}

BridgeResult<void> prepare(Connection& conn, bool skip_journal_mode, setup::Check check) {
    const auto journal = skip_journal_mode ? setup::Journal::AsItIs : setup::Journal::WriteAhead;
    auto r = setup::prepare(conn, setup::Role::Writer, journal, check);
    if (r) return {};
    // The low byte is the primary code, so extended forms of corruption count too:
    // SQLITE_CORRUPT_INDEX, 779, gives 11, SQLITE_CORRUPT.
    const int primary = r.error().sqlite_code() & 0xff;
    if (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) return fail(converted(r.error()));
    // Nothing more reaches a file whose pages do not read back, not even the
    // write-ahead log folded in as the connection closes: it stays as it was
    // found, for whatever can still read it.
    (void)sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return fail(damaged(storage_message(r.error())));
}

std::optional<Connection> open_reader(Connection& writer, const std::filesystem::path& path) {
    // A reader beside the writer is worth having only with a write-ahead log, where reads and a
    // commit do not block each other.
    auto mode = setup::journal_mode(writer);
    if (!mode || *mode != setup::JournalMode::WriteAhead) return std::nullopt;
    auto reader = Connection::open(linkless(path).string(), kReaderFlags);
    if (!reader) return std::nullopt;
    if (!prepare_connection(*reader)) return std::nullopt;
    // A second look through the reader itself: a file it cannot query, or one without the table,
    // gives no reader.
    auto exists = setup::has_entry_table(*reader);
    if (!exists || !*exists) return std::nullopt;
    return std::move(reader).value();
}

std::unique_ptr<quorvane_storage::Checkpointer> start_checkpointer(Connection& writer) {
    auto started = quorvane_storage::Checkpointer::start(writer);
    if (!started) {
        diag::warn("notebook", "checkpointer_didnt_start",
                   {{"error", diag::Value::error(started.error().to_string())}});
        // Null is an ordinary outcome that stop_checkpointer accepts.
        return nullptr;
    }
    return std::move(started).value();
}

void stop_checkpointer(std::unique_ptr<quorvane_storage::Checkpointer>& checkpointer) {
    if (!checkpointer) return;
    // Stopping comes before reading the counts, so the failures logged are those of the whole run.
    checkpointer->stop();
    if (const auto counts = checkpointer->counts(); counts.failures > 0) {
        diag::warn("notebook", "checkpoints_failed",
                   {{"count", diag::Value::count(counts.failures)},
                    {"error", diag::Value::error(checkpointer->last_failure())}});
    }
    // Leaves the caller's pointer null, so a second call returns at once.
    checkpointer.reset();
}

// Ends in one of three ways: an error for an environmental failure, a Resumed with an engine, or a
// Resumed without one. In the last case `refused` tells why; if it is empty too, the probe simply
// found no installed sync tables.
BridgeResult<Resumed> resume_engine(Connection& writer, const std::shared_ptr<sync::SessionCell>& session) {
    // A notebook the system will not let us read (locked by another process,
    // full, unreadable) must not open as if it had no sync; a damaged store
    // or row opens without an engine, the reason kept.
    auto sorted = [](const quorvane_sync::SyncError& error) -> BridgeResult<Resumed> {
        if (const auto* sql = error.get_if<quorvane_sync::SyncError::Sql>()) {
            // Other SQL codes, corruption for one, fall through to Unreadable below, so the
            // notebook still opens.
            if (is_environmental(sql->error.sqlite_code() & 0xff)) return fail(converted(sql->error));
        }
        if (const auto* row = error.get_if<quorvane_sync::SyncError::MalformedRow>()) {
            const auto refused =
                row->row == quorvane_sync::NotebookRow::Note ? ResumeRefused::NoteRow : ResumeRefused::CategoryRow;
            return Resumed{std::nullopt, refused, std::nullopt};
        }
        return Resumed{std::nullopt, ResumeRefused::Unreadable, std::nullopt};
    };
    auto probed = quorvane_sync::store::cursor::probe(writer);
    if (!probed) return sorted(probed.error());
    if (!probed->is<sync::Probe::Installed>()) return Resumed{std::nullopt, std::nullopt, std::move(probed).value()};
    auto engine = quorvane_sync::engine::Engine::resume_with(writer, session);
    if (!engine) {
        auto outcome = sorted(engine.error());
        // The probe did succeed here, so its result is kept beside the refusal; an environmental
        // error has nothing to attach it to.
        if (outcome) outcome->probed = std::move(probed).value();
        return outcome;
    }
    return Resumed{std::move(engine).value(), std::nullopt, std::move(probed).value()};
}

void name_this_device(Connection& writer) {
    const auto machine = sync::device_name::this_machine();
    const auto label = sync::device_name::compose_label(std::nullopt, machine.system, machine.version);
    (void)sync::device_name::set_event_label(writer, label);
}

std::filesystem::path linkless(const std::filesystem::path& path) {
    const auto folder = path.parent_path();
    // A bare file name has no folder to resolve, and a path ending in a slash has no file name to
    // put back.
    if (folder.empty() || !path.has_filename()) return path;
    std::error_code ec;
    // Only the folder is resolved. Resolving the whole path would follow a link in the notebook's
    // own place, and the open flags could no longer refuse it. With /home/a linked to /data/a,
    // /home/a/n.db becomes /data/a/n.db.
    auto real = std::filesystem::canonical(folder, ec);
    if (ec) return path;
    return real / path.filename();
}

std::filesystem::path sidecar(const std::filesystem::path& path, std::string_view suffix) {
    // Works on the raw bytes because the path operators would add a separator or replace the
    // extension: "n.db" with "-wal" must give "n.db-wal".
    std::string bytes = path.native();
    bytes.append(suffix.data(), suffix.size());
    return std::filesystem::path(std::move(bytes));
}

}  // namespace quorvane::state
