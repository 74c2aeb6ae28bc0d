// Copying a notebook's write-ahead log back into its file off the writer.
//
// Left to itself, SQLite checkpoints inside the COMMIT that takes the log past
// 1000 pages, so that commit (and whoever waits on the writer) pays for the
// copy and the file's sync. A Checkpointer takes that over for one writer
// connection: after each commit the writer learns the log's length; each
// background mark's worth of new log wakes a thread that runs a PASSIVE
// checkpoint on a connection of its own, outside any lock of the writer's.
// Past the writer mark (the thread has fallen far behind, or is stopped), the
// committing writer checkpoints itself, as SQLite would, so the log stays
// bounded.
//
// Every commit is durable in the log already; when its pages reach the file
// changes nothing a crash keeps. A PASSIVE checkpoint never waits: readers
// holding older snapshots may leave part of the log uncopied, and the log
// starts over only when a write begins after a complete checkpoint.
// SQLite syncs the file only after a pass that reached the log's end; after
// one the writer outran, the thread syncs what it copied itself, so that the
// writer's checkpoint at its mark has little left to write.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

// Log lengths in pages.
struct CheckpointMarks {
    int background = 1000;  // each time a commit adds this much log, it wakes the thread
    int writer = 8000;      // a commit leaving it this long checkpoints on the writer
};

struct CheckpointCounts {
    std::uint64_t passes = 0;     // background checkpoints run
    std::uint64_t complete = 0;   // of them, those that copied the whole log
    std::uint64_t failures = 0;   // of them, those that failed (another checkpoint running is none)
    std::uint64_t by_writer = 0;  // checkpoints the committing writer ran at the writer mark
    std::uint64_t file_syncs = 0; // of the passes, those after which the thread synced the file itself
};

namespace checkpointing {
struct Shared;
}

class Checkpointer {
public:
    // Takes over the checkpoints of `writer`, which must be the connection
    // that writes the file; called on the thread that uses it. None when the
    // file is not in write-ahead mode (in memory, or another journal): SQLite's
    // own handling stays. Raises the writer's cap on the log file's length to
    // the writer mark's and a background mark more. Fails only when the
    // thread's connection cannot open or the cap cannot be read or set.
    static StorageResult<std::unique_ptr<Checkpointer>> start(Connection& writer, CheckpointMarks marks = {});

    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;
    ~Checkpointer();

    // Joins the thread and closes its connection; the writer then checkpoints
    // at the writer mark alone. Idempotent; any thread.
    void stop() noexcept;

    CheckpointCounts counts() const;
    // The last background failure's message, empty when none.
    std::string last_failure() const;
    // Waits until no background pass is running or asked for (every commit
    // that asked has been served, or the thread stopped); false when the
    // timeout came first.
    bool wait_until_idle(std::chrono::milliseconds timeout) const;

private:
    Checkpointer(std::shared_ptr<checkpointing::Shared> shared, Connection own);
    void run() noexcept;
    void pass() noexcept;

    std::shared_ptr<checkpointing::Shared> shared_;
    std::optional<Connection> own_;  // used by the thread alone while it runs
    std::thread thread_;
    std::mutex stopping_;  // one stop at a time
};

// While it lives, the writer's own checkpoint waits for a longer log than the
// writer mark: for a step that commits many large slices in a row (each
// several thousand pages), whose every pass at the writer mark would copy the
// newest slice and sync the file inside the writer's turn. The background
// passes go on as before, so most of the log is copied and synced by the
// time the longer mark is reached, and the log stays bounded by it; a step
// that never pauses its writes has the log copied back whole between its
// turns (copy_back), so that it starts over well before that mark. The
// log file's cap is raised to match, so that a log that starts over keeps its
// length instead of growing again. Both come back when it ends; the next
// commit past the writer mark then checkpoints as before.
class LongLog {
public:
    // On the writer a Checkpointer was started on, and on its thread; on any
    // other connection, or with `pages` not above the writer mark, it does
    // nothing.
    static StorageResult<LongLog> open(Connection& writer, int pages);

    LongLog(LongLog&& other) noexcept;
    LongLog& operator=(LongLog&&) = delete;
    ~LongLog();

    // Outside any turn of the writer, from any thread: for a step that
    // commits slice after slice with saves in between, so that the log never
    // pauses long enough to start over and would grow to the long mark (and
    // the log file with it). With the log at `past_pages` or longer at the
    // writer's last commit, asks the thread for a pass and waits for it,
    // again while commits come in as the passes run (three passes at most),
    // and `most` in all: a pass that copied the whole log with no commit
    // since lets the next write start the log over at its beginning. The checkpoint is the thread's, as
    // any other, and syncs the log before it copies. True when the log was
    // shorter or was copied whole; false when a reader holds part of it, the
    // thread is stopped, the time ran out, or no checkpointer keeps the log.
    bool copy_back(int past_pages, std::chrono::milliseconds most) const;

    // For an end away from the writer's thread (the writer could not be
    // taken): the writer mark still comes back, from any thread, but the log
    // file's cap stays raised, as setting it needs the writer connection.
    void keep_file_cap() noexcept { own_limit_.reset(); }

private:
    static constexpr int kCopyBackPasses = 3;

    LongLog(Connection& writer, std::shared_ptr<checkpointing::Shared> shared, int own_mark,
            std::optional<std::int64_t> own_limit) noexcept
        : writer_(&writer), shared_(std::move(shared)), own_mark_(own_mark), own_limit_(own_limit) {}

    Connection* writer_;
    std::shared_ptr<checkpointing::Shared> shared_;
    int own_mark_;
    std::optional<std::int64_t> own_limit_;
};

// On the writer a Checkpointer was started on, and on its thread: the
// checkpoint a commit leaving the log past the writer mark would run, run now
// if the log is that long. For a step that ends a long log in its own writer
// turn, so that the next commit (a save, as likely as not) does not copy back
// and sync in its place. Nothing on any other connection, below the mark, or
// while a background pass is under way (the next commit past the mark then
// checkpoints as before).
void checkpoint_past_writer_mark(Connection& writer) noexcept;

}  // namespace quorvane_storage
