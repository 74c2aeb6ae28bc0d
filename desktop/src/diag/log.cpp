/*
 * Turns events into single text lines and appends them to a size-limited file that rotates through
 * two older names. A call to a free function goes to the installed log if there is one and this
 * thread is not already writing; the line is built without the lock, then passes the per-minute
 * limiter and the append step under the mutex. That mutex guards the descriptor, file size, counts
 * and remembered states, so the private append and limit steps expect it to be held. Starting a
 * log reads the last run's file before adding to it. I/O failures drop lines and are not reported
 * to the caller.
 */
#include "diag/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <limits>
#include <thread>

#include "diag/launch.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::diag {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCurrent = "diagnostic.log";
constexpr std::string_view kPrevious = "diagnostic.1.log";
constexpr std::string_view kOldest = "diagnostic.2.log";

// One flag per thread, so a nested write is refused while other threads carry on. Without it, a
// write begun inside another on the same thread could lock the non-recursive mutex twice.
thread_local bool t_writing = false;
// Set at most once and not freed here, so a pointer from installed() stays usable for the rest of
// the process.
std::atomic<Log*> g_log{nullptr};

// These records bypass the limiter. launch::previous_run reads the start, exit and quit records to
// decide whether a run ended cleanly, so dropping one could change its verdict.
bool never_limited(std::string_view area, std::string_view name) {
    if (area != "app") return false;
    static constexpr std::string_view names[] = {
        "exit", "start", "exiting", "quit_requested", "quit_taken_back",
        "crash_reports_after_exit", "previous_run_ended_unexpectedly"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Mixes the clock's sub-second part with the process id, halves swapped so that a small id lands
// in the high digits. For example, pid 1234 (0x04d2) and 500,000,000 ns (0x1dcd6500) give
// "191f6500". Always eight hex digits, but not guaranteed unique.
std::string make_run_id() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    std::uint32_t nanos = 0;
    if (since.count() >= 0) {
        const auto subsec = since - std::chrono::duration_cast<std::chrono::seconds>(since);
        nanos = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(subsec).count());
    }
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const std::uint32_t rotated = (pid >> 16) | (pid << 16);
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08x", nanos ^ rotated);
    return buffer;
}

// A symlink at a log name is never followed: reading through it would show
// another file's text as the last run, appending would write into it.
std::string read_whole(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has this name. The type check
    // below uses the descriptor, so it applies to the very file that was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // A read error ends the loop like the end of the file, and what was read so far is
            // still used.
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return quorvane_support::utf8::sanitize(text);
}

// Creates the folder and its missing parents, private to the user.
void create_private_folder(const fs::path& folder) {
    std::error_code ec;
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // Only folders made here get mode 0700; existing ones keep theirs. A failed mkdir is not
        // reported, and the later open then fails and drops the line.
        if (!fs::exists(partial, ec)) ::mkdir(partial.c_str(), 0700);
    }
}

// The log cannot record its own trouble, so a refused symlink is said once
// per process on standard error; the log stays off while the link is there.
int open_log(const fs::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        // Set after close, which could itself change errno, so that this case reaches the message
        // below.
        errno = ELOOP;  // not a plain file: refused like a link
    }
    if (fd < 0 && errno == ELOOP) {
        static std::atomic<bool> said{false};
        // exchange lets exactly one thread see false, even when several fail at once.
        if (!said.exchange(true))
            std::fprintf(stderr, "quorvane: not logging: %s is a symbolic link or not a plain file, and is never followed\n",
                         path.c_str());
    }
    return fd;
}

// Without `create` a missing file stays missing and the result is -1.
int open_append(const fs::path& path, bool create) {
    return open_log(path, O_WRONLY | O_APPEND | (create ? O_CREAT : 0));
}

int open_truncated(const fs::path& path) { return open_log(path, O_WRONLY | O_CREAT | O_TRUNC); }

}  // namespace

std::uint64_t now_millis() noexcept {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return static_cast<std::uint64_t>(ms);
}

std::string timestamp(std::uint64_t millis) {
    // Beyond year 9999 the text would grow past 24 characters and no longer
    // order or parse like the others: such times take the out-of-range form.
    constexpr std::uint64_t kYear10000 = 253'402'300'800'000ULL;
    if (millis >= kYear10000) return "0000-00-00T00:00:00.000Z";
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds{static_cast<std::int64_t>(millis)}};
    // Splits the time into whole days and a remainder: 86,461,005 ms is day 1 plus 61,005 ms,
    // giving 1970-01-02T00:01:01.005Z.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> hms{t - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                  static_cast<int>(hms.subseconds().count()));
    return buffer;
}

// Only the outermost scope on a thread takes the flag. A nested one remembers that it did not, so
// its destructor leaves the flag set for the outer write still in progress.
WritingScope::WritingScope() noexcept : entered_(!t_writing) {
    if (entered_) t_writing = true;
}

WritingScope::~WritingScope() {
    if (entered_) t_writing = false;
}

bool writing_on_this_thread() noexcept { return t_writing; }

Log::Log(fs::path folder, std::string run_id, std::uint64_t cap)
    : folder_(std::move(folder)), run_id_(std::move(run_id)), cap_(cap) {}

Log::~Log() { close_file(); }

std::unique_ptr<Log> Log::start(fs::path folder, std::optional<fs::path> crash_folder,
                                std::vector<Field> header) {
    return start_with_cap(std::move(folder), std::move(crash_folder), std::move(header), kCap);
}

std::unique_ptr<Log> Log::start_with_cap(fs::path folder, std::optional<fs::path> crash_folder,
                                         std::vector<Field> header, std::uint64_t cap) {
    const fs::path current = folder / kCurrent;
    // Must come before anything is appended; otherwise this run's own start record would be found
    // as the previous run.
    const std::string previous_text = read_whole(current);
    const auto previous = launch::previous_run(previous_text);

    // A run cut off in the middle of a line: finish that line so that this
    // run's first record starts on a line of its own.
    if (!previous_text.empty() && previous_text.back() != '\n') {
        const int fd = open_append(current, false);
        if (fd >= 0) {
            [[maybe_unused]] const auto n = ::write(fd, "\n", 1);
            ::close(fd);
        }
    }

    create_private_folder(folder);
    std::unique_ptr<Log> log(new Log(std::move(folder), make_run_id(), cap));
    log->crash_folder_ = crash_folder;

    const std::string line = log->build_line(now_millis(), Level::Info, "app", "start", header);
    {
        std::lock_guard lock(log->mutex_);
        // Goes straight to append, outside the limiter. start_line is set only afterwards, so if
        // this record itself triggers a rotation, no continued copy is written ahead of it.
        log->append(line);
        log->inner_.start_line = line;
    }

    if (previous) {
        std::vector<std::string> names;
        // A start time of 0 lets crash notes of any age through. At most ten names come back, so
        // the crash_reports count below stops at ten too.
        if (crash_folder) names = launch::crash_reports(*crash_folder, previous->start_ms);
        std::string joined;
        for (const auto& name : names) {
            if (!joined.empty()) joined.push_back(',');
            joined += name;
        }
        const Field fields[] = {
            {"prev_run", Value::redacted(previous->run_id)},
            {"prev_start", Value::redacted(previous->start)},
            {"last_line_at", Value::redacted(previous->last_line_at)},
            {"crash_reports", Value::count(names.size())},
            {"names", Value::redacted(joined)},
        };
        // An unclean end is recorded even without crash notes. A clean end is recorded only if
        // there are some, and a clean run without notes adds nothing.
        if (!previous->clean) {
            log->write(Level::Warn, "app", "previous_run_ended_unexpectedly", fields);
        } else if (!names.empty()) {
            log->write(Level::Warn, "app", "crash_reports_after_exit", fields);
        }
    }
    return log;
}

// Reads no guarded state, only the run id that is fixed at construction, so callers may build
// lines before taking the lock. Time, level, area.name and run= must remain the first four
// space-separated tokens, because launch::previous_run finds them by position.
std::string Log::build_line(std::uint64_t time_ms, Level level, std::string_view area,
                            std::string_view name, std::span<const Field> fields) const {
    std::string line;
    line.reserve(160);
    line += timestamp(time_ms);
    line.push_back(' ');
    line += level_word(level);
    line.push_back(' ');
    line += area;
    line.push_back('.');
    line += name;
    line += " run=";
    line += run_id_;
    for (const Field& field : fields) {
        line.push_back(' ');
        line += field.key.text();
        line.push_back('=');
        field.value.push_to(line);
    }
    return line;
}

void Log::write(Level level, Word area, Word name, std::span<const Field> fields) {
    write_at(now_millis(), level, area, name, fields);
}

// The line is built before locking to keep the locked part short.
void Log::write_at(std::uint64_t time_ms, Level level, Word area, Word name,
                   std::span<const Field> fields) {
    const std::string line = build_line(time_ms, level, area.text(), name.text(), fields);
    std::lock_guard lock(mutex_);
    append_limited(time_ms, area.text(), name.text(), line);
}

void Log::forget_counts_for_tests() {
    std::lock_guard lock(mutex_);
    inner_.counts.clear();
}

// Polls instead of blocking. With a patience of 0 a busy lock is tried once and the line is given
// up. True means that the line reached the limiter, which may still have held it back.
bool Log::append_prebuilt(std::uint64_t time_ms, std::string_view area, std::string_view name,
                          std::string line, std::chrono::nanoseconds patience) {
    const auto first = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_, std::try_to_lock);
    while (!lock.owns_lock()) {
        if (std::chrono::steady_clock::now() - first >= patience) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.try_lock();
    }
    append_limited(time_ms, area, name, line);
    return true;
}

// The caller holds the mutex. Counts are kept per area and name within one minute of record time,
// so 119,999 ms falls in minute 1 and 120,000 ms in minute 2.
void Log::append_limited(std::uint64_t time_ms, std::string_view area, std::string_view name,
                         const std::string& line) {
    const std::uint64_t minute = time_ms / 60'000;
    // Any different minute opens a new window, including an earlier one after the clock was set
    // back. Summaries of the old window wait for this moment, and thus for the next record.
    if (minute != inner_.minute) {
        inner_.minute = minute;
        inner_.counts.clear();
        const auto summaries = std::move(inner_.suppressed);
        inner_.suppressed.clear();
        for (const Suppressed& s : summaries) {
            const Field fields[] = {
                {"area", Value::redacted(s.area)},
                {"name", Value::redacted(s.name)},
                {"count", Value::count(s.count)},
            };
            // Summaries go directly to append, so they neither use up an allowance nor get
            // suppressed themselves.
            append(build_line(time_ms, Level::Warn, "diag", "suppressed", fields));
        }
    }
    // Checked after the minute change, so an exempt record still brings out pending summaries.
    if (never_limited(area, name)) {
        append(line);
        return;
    }
    auto& count = inner_.counts[{std::string(area), std::string(name)}];
    // Stops at the maximum, because wrapping to 0 would let records through again.
    if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
    // Of 25 records of one kind in a minute, 20 are written, the 21st creates the suppressed entry
    // with count 1, and the summary later says 5.
    if (count <= 20) {
        append(line);
        return;
    }
    for (Suppressed& s : inner_.suppressed) {
        if (s.area == area && s.name == name) {
            ++s.count;
            return;
        }
    }
    inner_.suppressed.push_back({std::string(area), std::string(name), 1});
}

void Log::close_file() {
    if (inner_.fd >= 0) ::close(inner_.fd);
    // The -1 makes a second close do nothing and tells append to open the file again.
    inner_.fd = -1;
}

// Repeats this run's start record, with its original time, at the top of a fresh file.
// previous_run sees only the current file, so after a rotation it would otherwise find no start
// for this run. A copy that would not fit under the cap with its newline is left out.
void Log::append_continued_start() {
    if (!inner_.start_line) return;
    std::string continued = *inner_.start_line + " continued=1";
    if (continued.size() < cap_) append(continued);
}

// The caller holds the mutex. The file is opened on first use and after each close; while opening
// fails, lines are dropped and the next call tries again.
void Log::append(const std::string& line) {
    const fs::path current = folder_ / kCurrent;
    if (inner_.fd < 0) {
        inner_.fd = open_append(current, true);
        struct stat st {};
        // Text left by earlier runs counts towards the cap.
        inner_.size = (inner_.fd >= 0 && ::fstat(inner_.fd, &st) == 0) ? static_cast<std::uint64_t>(st.st_size) : 0;
    }

    // The 1 is the newline. With a cap of 100 and 90 bytes in the file, a 9-character line fits
    // exactly, while one of 10 rotates first. An empty file takes even an overlong line, as
    // rotating would gain no room.
    if (inner_.size > 0 && inner_.size + line.size() + 1 > cap_) {
        close_file();
        std::error_code ec;
        // The older file moves first, or the second rename would replace it. Both share `ec`, so
        // only the second result counts: a missing previous file, as on the first rotation, is no
        // obstacle.
        fs::rename(folder_ / kPrevious, folder_ / kOldest, ec);
        fs::rename(current, folder_ / kPrevious, ec);
        // Three times the cap, held at the maximum where the product would overflow.
        const std::uint64_t limit =
            cap_ > std::numeric_limits<std::uint64_t>::max() / 3 ? std::numeric_limits<std::uint64_t>::max() : cap_ * 3;
        if (!ec) {
            inner_.fd = open_truncated(current);
            inner_.size = 0;
            append_continued_start();
        } else if (inner_.size < limit) {
            // The rename failed: keep growing the file and try again next line.
            inner_.fd = open_append(current, true);
        } else {
            // The file could not be moved aside and has reached the limit, so it is emptied in
            // place to bound its size.
            inner_.fd = open_truncated(current);
            inner_.size = 0;
            append_continued_start();
        }
    }

    if (inner_.fd < 0) return;
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer += line;
    // Line and newline go out in one call, leaving no gap between two writes in which the run
    // could end.
    buffer.push_back('\n');
    const auto written = ::write(inner_.fd, buffer.data(), buffer.size());
    if (written == static_cast<ssize_t>(buffer.size())) inner_.size += buffer.size();
}

void Log::changed(Word area, Word name, Word state, std::span<const Field> fields) {
    bool differs;
    {
        std::lock_guard lock(mutex_);
        // The first state seen for a key counts as a change. The states on, on, off give two
        // records.
        auto [it, inserted] = inner_.states.try_emplace(
            {std::string(area.text()), std::string(name.text())}, state.text());
        differs = inserted || it->second != state.text();
        // Remembered even if the limiter then holds the record back, so the same state does not
        // come up as new again.
        it->second = std::string(state.text());
    }
    // The lock has been released by now, as it must be: write below takes the same mutex.
    if (!differs) return;
    std::vector<Field> all;
    all.reserve(fields.size() + 1);
    all.push_back({"state", Value::word(state)});
    all.insert(all.end(), fields.begin(), fields.end());
    write(Level::Info, area, name, all);
}

void Log::data_deleted(Word when) {
    const Field fields[] = {{"when", Value::word(when)}};
    const std::string line = build_line(now_millis(), Level::Info, "app", "data_deleted", fields);
    std::lock_guard lock(mutex_);
    // Closed before the files are removed, because an open descriptor would keep writing to a file
    // that no longer has a name.
    close_file();
    inner_.size = 0;
    // With the states forgotten, the next changed call for each key writes a record again.
    // Dropping the pending summaries keeps events from before the deletion out of the new file.
    inner_.states.clear();
    inner_.counts.clear();
    inner_.suppressed.clear();
    for (std::string_view file : {kCurrent, kPrevious, kOldest}) {
        const fs::path path = folder_ / file;
        std::error_code ec;
        // remove also returns false for a file that was not there, hence the second test. A file
        // that cannot be removed is emptied instead.
        if (!fs::remove(path, ec) && fs::exists(path, ec)) {
            const int fd = open_log(path, O_WRONLY | O_TRUNC);
            if (fd >= 0) ::close(fd);
        }
    }
    // The start record comes first, so the new file still identifies this run to the next start.
    // Both lines skip the limiter.
    append_continued_start();
    append(line);
}

void install(std::unique_ptr<Log> log) {
    Log* expected = nullptr;
    // Only the first caller finds null and hands over ownership. For a later one the unique_ptr
    // still owns its log and destroys it on return, closing its file.
    if (g_log.compare_exchange_strong(expected, log.get(), std::memory_order_acq_rel)) {
        log.release();  // lives until the process exits
    }
}

Log* installed() noexcept { return g_log.load(std::memory_order_acquire); }

void write(Level level, Word area, Word name, std::span<const Field> fields) {
    Log* log = installed();
    if (log == nullptr) return;
    // Held until the write returns, so a write begun further down on this thread is dropped.
    WritingScope scope;
    if (!scope.entered()) return;
    log->write(level, area, name, fields);
}

void write(Level level, Word area, Word name, std::initializer_list<Field> fields) {
    write(level, area, name, std::span<const Field>(fields.begin(), fields.size()));
}

void changed(Word area, Word name, Word state, std::initializer_list<Field> fields) {
    Log* log = installed();
    if (log == nullptr) return;
    WritingScope scope;
    // A call refused here does not update the remembered state either, so the same state still
    // counts as a change next time.
    if (!scope.entered()) return;
    log->changed(area, name, state, std::span<const Field>(fields.begin(), fields.size()));
}

void data_deleted(Word when) {
    Log* log = installed();
    // Without an installed log, no file is touched.
    if (log == nullptr) return;
    WritingScope scope;
    if (!scope.entered()) return;
    log->data_deleted(when);
}

}  // namespace quorvane::diag
