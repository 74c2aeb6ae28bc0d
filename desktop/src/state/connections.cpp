#include "state/connections.hpp"

#include <sqlite3.h>

#include <string>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/schema.hpp>
#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/tokenizer.hpp>
#include <quorvane_storage/trash.hpp>

#include "error/conversions.hpp"
#include "sync/device_label.hpp"

namespace quorvane::state {

namespace {

namespace setup = quorvane_storage::setup;
using quorvane_support::fail;

BridgeError converted(const quorvane_storage::StorageError& e) { return error::from_storage(e); }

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
    if (auto r = quorvane_storage::schema::configure(conn); !r) return fail(converted(r.error()));
    if (sqlite3_busy_timeout(conn.handle(), setup::BUSY_TIMEOUT_MS) != SQLITE_OK) {
        return fail(converted(conn.error(sqlite3_errcode(conn.handle()))));
    }
    if (auto r = quorvane_storage::tokenizer::register_tokenizer(conn); !r) {
        return fail(BridgeError::invalid("tokenizer", r.error()));
    }
    if (auto r = quorvane_storage::categories::register_collation(conn); !r) return fail(converted(r.error()));
    return {};
}

BridgeResult<void> prepare(Connection& conn, bool skip_journal_mode) {
    if (auto r = prepare_connection(conn); !r) return r;
    if (!skip_journal_mode) {
        // Write-ahead logging lets reads run beside a write; a notebook that
        // cannot switch still works, without a reader.
        (void)conn.execute_batch("PRAGMA journal_mode = WAL");
        auto stmt = quorvane_storage::Statement::prepare(
            conn, "PRAGMA journal_size_limit = " + std::to_string(setup::JOURNAL_SIZE_LIMIT));
        if (!stmt) return fail(converted(stmt.error()));
        auto row = stmt->step();
        if (!row) return fail(converted(row.error()));
        if (!*row) return fail(converted(quorvane_storage::StorageError(quorvane_storage::NoRows{})));
        if (auto limit = stmt->row().integer(0); !limit) return fail(converted(limit.error()));
    }
    auto exists = setup::has_entry_table(conn);
    if (!exists) return fail(converted(exists.error()));
    if (!*exists) {
        if (auto r = quorvane_storage::schema::create(conn); !r) return fail(converted(r.error()));
    }
    if (auto r = quorvane_storage::trash::ensure(conn); !r) return fail(converted(r.error()));
    return {};
}

std::optional<Connection> open_reader(Connection& writer, const std::filesystem::path& path) {
    auto stmt = quorvane_storage::Statement::prepare(writer, "PRAGMA journal_mode");
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto mode = stmt->row().text(0);
    if (!mode || mode->size() != 3) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::tolower(static_cast<unsigned char>((*mode)[i])) != "wal"[i]) return std::nullopt;
    }
    auto reader = Connection::open(path.string(), kReaderFlags);
    if (!reader) return std::nullopt;
    if (!prepare_connection(*reader)) return std::nullopt;
    auto exists = setup::has_entry_table(*reader);
    if (!exists || !*exists) return std::nullopt;
    return std::move(reader).value();
}

BridgeResult<Resumed> resume_engine(Connection& writer, sync::SessionCell&) {
    auto probed = sync::probe_tables(writer);
    if (!probed) {
        // A notebook the system will not let us read (locked by another
        // process, full, unreadable) must not open as if it had no sync.
        if (is_environmental(probed.error().sqlite_code() & 0xff)) return fail(converted(probed.error()));
        return Resumed{nullptr, ResumeRefused::Unreadable, std::nullopt};
    }
    // No engine exists in this build to resume an installed store with; an
    // installed store is never reported by the stand-in probe.
    return Resumed{nullptr, std::nullopt, *probed};
}

void name_this_device(Connection& writer) {
    const auto label = sync::device_name::compose_label(std::nullopt, sync::device_name::this_machine());
    (void)sync::device_name::set_event_label(writer, label);
}

std::filesystem::path sidecar(const std::filesystem::path& path, std::string_view suffix) {
    std::string bytes = path.native();
    bytes.append(suffix.data(), suffix.size());
    return std::filesystem::path(std::move(bytes));
}

}  // namespace quorvane::state
