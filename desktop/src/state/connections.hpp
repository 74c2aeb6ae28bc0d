// The set-up of every SQLite connection on the notebook file. Nothing else
// opens the notebook: NotebookState::open and wipe_behind call these, in the
// order their steps give.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quorvane_storage/setup.hpp>
#include <quorvane_storage/sqlite.hpp>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "sync/notebook_engine.hpp"

namespace quorvane_storage {
class Checkpointer;
}

namespace quorvane::state {

using error::BridgeError;
using quorvane_storage::Connection;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

// SQLite open flags: read-write, create, URI names, no connection mutex; and
// the read-only reader. Both refuse a path that goes through a symbolic
// link (SQLITE_OPEN_NOFOLLOW), so a link planted in place of the notebook
// is never followed; open through `linkless` so only such a plant is refused.
inline constexpr int kWriterFlags = 0x01008046;
inline constexpr int kReaderFlags = 0x01008041;

// The notebook path with its folder resolved to the folder's real path, the
// file name kept as given: a notebook kept under a linked folder (a linked
// home) still opens, while a link in the notebook's own place is refused by
// the open flags. A folder that cannot be resolved leaves the path as it is.
std::filesystem::path linkless(const std::filesystem::path& path);

// Double-quoted string literals off (read back), busy time-out 5 s, the
// multilingual tokenizer and the category collation.
BridgeResult<void> prepare_connection(Connection& conn);

// prepare_connection, the page check (unless left to a PageCheck run
// beside the writer), then (unless skipped) write-ahead logging and a 4 MiB
// journal cap, the schema when the "entry" table is missing, and the trash.
// A damaged file is answered in one line of words, SQLite's finding logged.
BridgeResult<void> prepare(Connection& conn, bool skip_journal_mode,
                           quorvane_storage::setup::Check check = quorvane_storage::setup::Check::First);

// The answer for a notebook file found damaged, in words; `finding` (SQLite's
// own, over lines) goes to the diagnostic log.
BridgeError damaged(const std::string& finding);

// The read-only second connection, only when the writer runs in WAL mode and
// the notebook holds "entry"; every failure gives none, unreported.
std::optional<Connection> open_reader(Connection& writer, const std::filesystem::path& path);

// The writer's log copied back into the file on a thread of its own, off the
// writer's commits; none on a file without a log, or when it cannot start
// (logged): SQLite's own checkpoints then stay. Called under the writer.
std::unique_ptr<quorvane_storage::Checkpointer> start_checkpointer(Connection& writer);
// Stops the thread before its file is folded, removed or left; logs what
// failed meanwhile.
void stop_checkpointer(std::unique_ptr<quorvane_storage::Checkpointer>& checkpointer);

// Why the sync engine could not be resumed: a synced note row (0) or category
// row (1) does not read, or the sync state is otherwise unreadable (2).
enum class ResumeRefused : std::uint8_t { NoteRow = 0, CategoryRow = 1, Unreadable = 2 };

struct Resumed {
    sync::EngineSlot engine;               // never together with a refusal
    std::optional<ResumeRefused> refused;
    std::optional<sync::Probe> probed;     // empty when the probe failed
};

// Probes the sync tables and resumes the engine when they are installed. Only
// environmental database failures (permission, busy, locked, memory,
// read-only, I/O, full, cannot open) fail; other failures refuse.
BridgeResult<Resumed> resume_engine(Connection& writer, const std::shared_ptr<sync::SessionCell>& session);

// Records this device's label for account notices; failures are dropped.
void name_this_device(Connection& writer);

// The path with a four-byte suffix ("-wal", "-shm") appended to its bytes.
std::filesystem::path sidecar(const std::filesystem::path& path, std::string_view suffix);

}  // namespace quorvane::state
