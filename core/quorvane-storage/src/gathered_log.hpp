// The file system every notebook connection opens its files through: the
// process's default one, but for the write-ahead log a writer appends to,
// whose frames it gathers in memory and hands down in large writes.
//
// SQLite writes a frame as two calls (its 24-byte header, then the page), so
// a page of pulled ops (some 900 frames) costs the kernel 1,800 small writes,
// each taking the file's lock and walking the page cache; gathered, it costs a
// handful. What reaches the file, and in what order, is what SQLite wrote:
// only the moment of the write moves, and never past a point anything could
// see it from.
//
// The invariant: every frame a published log header covers is in the file
// (the kernel's, not the disk's) before the header is published. SQLite
// publishes a commit's frames after the last of them, its commit frame (the
// one frame header naming the file's size after the commit), so the gathered
// bytes go down with that frame's page, inside the write SQLite made; a
// failure there is the commit's failure, as it would be. Besides, anything
// held goes down before the log is read, synced, sized, cut or closed, before
// the connection takes or gives back a lock of its log's index (a transaction
// rolled back after spilling frames hands them down before the next writer
// may write where they lie), and before anything overwrites bytes already
// written (a frame rewritten in place, its checksums redone). A process
// killed with frames held loses only a transaction not yet committed; what
// a power cut keeps is what the syncs say, as before.
//
// Files other than a writable log, a log whose disk does not promise that a
// write leaves the bytes around it alone (SQLite then pads a commit's frames
// out to a sector, in pieces split around a sync), and a log whose
// connection's main file cannot be found, are handed through untouched.
// Below it is whatever file system is the process's default when a file
// opens (a test's counting one, say); the default itself is left as it is.
#pragma once

namespace quorvane_storage::gathered_log {

// The registered file system's name, for sqlite3_open_v2; registered on the
// first call, from any thread. Null when it could not be registered: the
// default one is then used as it is.
const char* vfs_name() noexcept;

}  // namespace quorvane_storage::gathered_log
