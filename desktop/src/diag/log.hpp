// The diagnostic log: one structured, human-readable line per record in
// "diagnostic.log" (rotated to ".1" and ".2" at 2 MiB), at most 20 records
// of one kind per UTC minute.
//
//   2026-07-11T09:30:05.123Z WARN sync.turn_on_didnt_finish run=1a2b3c4d step=bind
//
// One `Log` exists per process, installed once by the set-up step; before
// that, and on a thread that is already inside a log write, every write is a
// no-op. Writing never fails and never reports back to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/value.hpp"

namespace quorvane::diag {

class Log {
public:
    static constexpr std::uint64_t kCap = 2'097'152;

    // Reads the previous run's file, completes a torn last line, writes this
    // run's start record and, when the previous run did not end cleanly or
    // crash notes appeared since it began, the previous-run record.
    static std::unique_ptr<Log> start(std::filesystem::path folder,
                                      std::optional<std::filesystem::path> crash_folder,
                                      std::vector<Field> header);

    void write(Level level, Word area, Word name, std::span<const Field> fields);
    void write(Level level, Word area, Word name, std::initializer_list<Field> fields) {
        write(level, area, name, std::span<const Field>(fields.begin(), fields.size()));
    }

    // Records a state; writes an INFO record only when it changed.
    void changed(Word area, Word name, Word state, std::span<const Field> fields);

    // Empties the log after the user's data was deleted ("now" or "launch").
    void data_deleted(Word when);

    // Writes a prebuilt line through the limiter, waiting at most `patience`
    // for the lock (the panic path must never block on a busy log).
    bool append_prebuilt(std::uint64_t time_ms, std::string_view area, std::string_view name,
                         std::string line, std::chrono::nanoseconds patience);

    const std::filesystem::path& folder() const noexcept { return folder_; }
    const std::string& run_id() const noexcept { return run_id_; }
    // Where this program's crash notes are kept, as the log was started with.
    const std::optional<std::filesystem::path>& crash_folder() const noexcept { return crash_folder_; }
    std::uint64_t cap() const noexcept { return cap_; }

    // Builds a record line (without its "\n").
    std::string build_line(std::uint64_t time_ms, Level level, std::string_view area,
                           std::string_view name, std::span<const Field> fields) const;

    // For tests: a log whose files rotate at `cap` bytes, started as usual.
    static std::unique_ptr<Log> start_with_cap(std::filesystem::path folder,
                                               std::optional<std::filesystem::path> crash_folder,
                                               std::vector<Field> header, std::uint64_t cap);
    // For tests: a write with an explicit record time.
    void write_at(std::uint64_t time_ms, Level level, Word area, Word name,
                  std::span<const Field> fields);
    void write_at(std::uint64_t time_ms, Level level, Word area, Word name,
                  std::initializer_list<Field> fields) {
        write_at(time_ms, level, area, name, std::span<const Field>(fields.begin(), fields.size()));
    }

    // For tests: forgets this minute's counts, so that a test sharing its
    // process with earlier ones starts with the whole allowance.
    void forget_counts_for_tests();

    ~Log();

private:
    struct Suppressed {
        std::string area;
        std::string name;
        std::uint32_t count;
    };
    struct Inner {
        int fd = -1;
        std::uint64_t size = 0;
        std::optional<std::string> start_line;
        std::uint64_t minute = 0;
        std::map<std::pair<std::string, std::string>, std::uint32_t> counts;
        std::vector<Suppressed> suppressed;
        std::map<std::pair<std::string, std::string>, std::string> states;
    };

    Log(std::filesystem::path folder, std::string run_id, std::uint64_t cap);

    void append_limited(std::uint64_t time_ms, std::string_view area, std::string_view name,
                        const std::string& line);
    void append(const std::string& line);
    void append_continued_start();
    void close_file();

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> crash_folder_;
    std::string run_id_;
    std::uint64_t cap_;
    std::mutex mutex_;
    Inner inner_;
};

// The process-wide log. `install` keeps the first log it is given and drops
// any later one; `installed` is null until then.
void install(std::unique_ptr<Log> log);
Log* installed() noexcept;

// The per-thread writing flag: true while this thread is inside a log write.
bool writing_on_this_thread() noexcept;

// Writes through the installed log, guarded by the writing flag.
void write(Level level, Word area, Word name, std::initializer_list<Field> fields = {});
void write(Level level, Word area, Word name, std::span<const Field> fields);
inline void info(Word area, Word name, std::initializer_list<Field> fields = {}) {
    write(Level::Info, area, name, fields);
}
inline void warn(Word area, Word name, std::initializer_list<Field> fields = {}) {
    write(Level::Warn, area, name, fields);
}
inline void error(Word area, Word name, std::initializer_list<Field> fields = {}) {
    write(Level::Error, area, name, fields);
}
void changed(Word area, Word name, Word state, std::initializer_list<Field> fields = {});
void data_deleted(Word when);

// The record time: milliseconds since 1970 from the system clock (0 before
// 1970), and its 24-character UTC text.
std::uint64_t now_millis() noexcept;
std::string timestamp(std::uint64_t millis);

// Sets the writing flag for a scope; `entered()` is false when the thread was
// already writing, and the guard then does nothing.
class WritingScope {
public:
    WritingScope() noexcept;
    ~WritingScope();
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;
    bool entered() const noexcept { return entered_; }

private:
    bool entered_;
};

}  // namespace quorvane::diag
