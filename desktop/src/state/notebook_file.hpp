// What the notebook's files say before SQLite opens them: whether this user
// can write them, whether an empty file is a notebook never begun, and the
// log a crash left, kept as found until the next clean quit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::state::notebook_file {

// Why the notebook at `path` cannot be written, in words, or none: its disk
// mounted read-only, the file or its folder without write rights for this
// user. Saves there would each fail; the open says so instead.
std::optional<std::string> unwritable(const std::filesystem::path& path);

// An empty regular file with no log beside it that nothing has written since
// it was made (its birth time is its last modification): a first launch
// stopped between making the file and its tables. A file emptied later, or
// one whose birth time the file system does not keep, is no such file.
bool never_begun(const std::filesystem::path& path);

// At launch, before any connection opens the notebook: a log that holds
// anything is copied whole beside it ("-wal-kept", flushed, renamed in
// place), so that what only the log holds survives whatever the open does;
// the copy stays until the next clean quit. Answers whether the last run
// ended unclean: such a log, a copy left from an earlier launch, or the mark
// of damage a check found while the notebook was open. Then the pages are
// checked before the notebook opens. A copy that cannot be made is logged.
bool kept_after_unclean_end(const std::filesystem::path& path);

// The mark that the page check found the notebook damaged while it was open
// ("-damaged"), so that the next launch checks before it opens.
void mark_damaged(const std::filesystem::path& path);

// After a clean quit (the log folded into the file): the kept copy and the
// mark go.
void clean_quit(const std::filesystem::path& path);

}  // namespace quorvane::state::notebook_file
