/*
 * Gathers the logs and crash reports into memory and writes them out as one uncompressed ZIP file,
 * built field by field. collect fills the entry list; save_to writes it to a partial file beside
 * the target and then renames it, so a half-written archive never stands under the target's name.
 * write_archive lays down each entry's header and bytes while it builds the central directory,
 * which follows the last entry. Calendar times come from adding the present UTC offset to the
 * seconds and breaking the sum down as if it were UTC.
 */
#include "diag/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "diag/launch.hpp"
#include "durable/durable.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::diag {
namespace fs = std::filesystem;

namespace {

// This text goes into the archive and is also what archive_readme returns. It describes what
// collect gathers, so a change there needs a change here.
constexpr std::string_view kReadme =
    "Quorvane diagnostics\n"
    "\n"
    "Quorvane saved this file because you asked it to. Quorvane never sends it anywhere by "
    "itself.\n"
    "\n"
    "What's inside:\n"
    "- diagnostic.log, and up to two older ones: what the app did and when. Downloads, models "
    "loading, "
    "permissions, how\n"
    "  each dictation ended, and errors. They never include what you write or say, the names of "
    "other apps "
    "or windows,\n"
    "  or any key.\n"
    "- crash-reports (if there are any): Quorvane's own notes of how it crashed, written as it "
    "ended. They "
    "can\n"
    "  show your user name in file paths.\n"
    "\n"
    "Send it only to someone you want to help you with a problem.\n";

constexpr std::array<const char*, 3> kLogsOldestFirst = {"diagnostic.2.log", "diagnostic.1.log",
                                                         "diagnostic.log"};
// Sizes and offsets are 32-bit fields in the headers written here, so anything larger is refused
// with kTooLarge instead of being cut short.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

// The lead byte gives the sequence length, and the bytes after it must be continuation bytes. C3
// A9 passes; a lone C3 at the end fails because two bytes are needed and one is left.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// The first record time of the oldest log that has one.
std::optional<std::uint64_t> archive_start(const fs::path& log_folder) {
    // A log that is missing, is not UTF-8 or has no time at the start of its first line is passed
    // over for the next newer one.
    for (const char* name : kLogsOldestFirst) {
        auto text = read_bytes(log_folder / name);
        if (!text || !valid_utf8(*text)) continue;
        std::string_view line(*text);
        line = line.substr(0, line.find('\n'));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto ms = launch::parse_rfc3339_millis(line.substr(0, line.find(' ')))) return ms;
    }
    return std::nullopt;
}

// The machine's present UTC offset in whole minutes, as seconds; 0 when it
// is a day or more.
std::int64_t utc_offset_seconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    // The division drops odd seconds: 19830 becomes 19800, which is 5 h 30 min.
    const std::int64_t offset = local.tm_gmtoff / 60 * 60;
    if (offset >= 86'400 || offset <= -86'400) return 0;
    return offset;
}

std::optional<std::tm> utc_calendar(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) return std::nullopt;
    return tm;
}

// The result is no longer a true UTC time; it is meant for utc_calendar, whose fields then read as
// local time. The offset is today's, even when time_ms lies in another season.
std::int64_t local_seconds(std::uint64_t time_ms) {
    return static_cast<std::int64_t>(time_ms / 1000) + utc_offset_seconds();
}

// Low byte first, as ZIP requires: 0x0800 is written as 00 08.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct Header {
    DosStamp stamp;
    std::uint32_t crc;
    std::uint32_t size;
    // A reference, not a copy: the ArchiveEntry must outlive the Header.
    const std::string& name;
};

// The fields both headers share, from the version needed to the extra
// field's length: a stored (uncompressed) entry with a UTF-8 name.
void common_fields(std::string& out, const Header& h) {
    put16(out, 20);      // version needed
    put16(out, 0x0800);  // the name is UTF-8
    put16(out, 0);       // stored
    put16(out, h.stamp.time);
    put16(out, h.stamp.date);
    put32(out, h.crc);
    put32(out, h.size);
    put32(out, h.size);
    put16(out, static_cast<std::uint32_t>(h.name.size()));
    put16(out, 0);  // extra field
}

// The fixed part is 30 bytes, so with the name "README.txt" the entry's contents begin 40 bytes
// after the header's start.
std::string local_header(const Header& h) {
    std::string out;
    put32(out, 0x04034B50);
    common_fields(out, h);
    out += h.name;
    return out;
}

void central_header(std::string& out, const Header& h, std::uint32_t offset) {
    put32(out, 0x02014B50);
    put16(out, 20);  // version made by
    common_fields(out, h);
    put16(out, 0);  // comment
    put16(out, 0);  // disk number start
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, offset);
    out += h.name;
}

std::string errno_text(int err) {
    return std::generic_category().message(err);
}

// Everything after the partial file exists; the caller removes it on failure.
quorvane_support::Result<void, std::string> write_archive(int fd,
                                                          const std::vector<ArchiveEntry>& entries,
                                                          DosStamp stamp) {
    std::uint32_t offset = 0;
    std::string central;
    for (const ArchiveEntry& entry : entries) {
        if (entry.name.size() > 0xFFFF || entry.bytes.size() > kMax32) {
            return quorvane_support::fail(std::string(kTooLarge));
        }
        const Header h{stamp, crc32(entry.bytes), static_cast<std::uint32_t>(entry.bytes.size()),
                       entry.name};
        const std::string local = local_header(h);
        if (!durable::write_all(fd, local) || !durable::write_all(fd, entry.bytes))
            return quorvane_support::fail(errno_text(errno));
        // Must run before offset advances: the directory records where this entry's local header
        // starts, which is 0 for the first entry.
        central_header(central, h, offset);
        const std::uint64_t length = local.size() + entry.bytes.size();
        // The sum is made in 64 bits, so it cannot wrap before the comparison.
        if (length > kMax32 || offset + length > kMax32)
            return quorvane_support::fail(std::string(kTooLarge));
        offset += static_cast<std::uint32_t>(length);
    }
    if (entries.size() > 0xFFFF || central.size() > kMax32)
        return quorvane_support::fail(std::string(kTooLarge));
    // The end record comes last and tells a reader how many entries there are, how long the
    // directory is and where it begins. By now offset has passed the last entry, so it is the
    // directory's start.
    std::string end;
    put32(end, 0x06054B50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(entries.size()));
    put16(end, static_cast<std::uint32_t>(entries.size()));
    put32(end, static_cast<std::uint32_t>(central.size()));
    put32(end, offset);
    put16(end, 0);
    if (!durable::write_all(fd, central) || !durable::write_all(fd, end))
        return quorvane_support::fail(errno_text(errno));
    // Flushed before the caller renames, so that the final name is not given to data still waiting
    // to reach the disk.
    if (auto flushed = durable::flush(fd); !flushed)
        return quorvane_support::fail(flushed.error().message());
    return {};
}

}  // namespace

std::string_view archive_readme() {
    return kReadme;
}

std::uint32_t crc32(std::string_view bytes) {
    // Built on the first call and kept; each slot holds the effect of one byte value, so the loop
    // below takes one lookup per byte.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starting from all ones and inverting at the end are part of the ZIP checksum. "123456789"
    // gives 0xCBF43926 and empty input gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

DosStamp dos_stamp(std::int64_t local) {
    const auto tm = utc_calendar(local);
    // 33 is 1 * 32 + 1, the first of January 1980, the earliest date the format can hold.
    if (!tm) return DosStamp{0, 33};
    int year = tm->tm_year + 1900;
    year = year < 1980 ? 1980 : year > 2107 ? 2107 : year;
    // Seconds are kept in steps of two. 13:45:31 gives 26624 + 1440 + 15 = 28079, which reads back
    // as 13:45:30.
    const auto time =
        static_cast<std::uint16_t>(tm->tm_hour * 2048 + tm->tm_min * 32 + tm->tm_sec / 2);
    // The year counts from 1980 in seven bits, hence the clamp to 1980..2107. 17 May 2024 gives
    // 22528 + 160 + 17 = 22705.
    const auto date =
        static_cast<std::uint16_t>((year - 1980) * 512 + (tm->tm_mon + 1) * 32 + tm->tm_mday);
    return DosStamp{time, date};
}

std::string suggested_name(std::uint64_t time_ms) {
    std::string date;
    if (const auto tm = utc_calendar(local_seconds(time_ms))) {
        char buf[32];
        if (std::strftime(buf, sizeof buf, "%Y-%m-%d", &*tm) > 0) date = buf;
    }
    if (date.empty()) return "Quorvane diagnostics.zip";
    return "Quorvane diagnostics " + date + ".zip";
}

std::vector<ArchiveEntry> collect(const fs::path& log_folder,
                                  const std::optional<fs::path>& crash_folder) {
    std::vector<ArchiveEntry> entries;
    entries.push_back(ArchiveEntry{"README.txt", std::string(kReadme)});
    for (const char* name : kLogsOldestFirst) {
        if (auto bytes = read_bytes(log_folder / name))
            entries.push_back(ArchiveEntry{name, std::move(*bytes)});
    }
    const auto start = archive_start(log_folder);
    // Without a start time there is nothing to choose crash reports by, so the archive holds just
    // the readme and the logs that could be read.
    if (!start || !crash_folder) return entries;
    for (const fs::path& report : launch::crash_report_files(*crash_folder, *start)) {
        auto bytes = read_bytes(report);
        if (!bytes) continue;
        // File names are bytes here; what is not UTF-8 is shown replaced.
        const std::string name = quorvane_support::utf8::sanitize(report.filename().string());
        entries.push_back(ArchiveEntry{"crash-reports/" + name, std::move(*bytes)});
    }
    return entries;
}

quorvane_support::Result<void, std::string> save_to(const fs::path& target,
                                                    const std::vector<ArchiveEntry>& entries,
                                                    std::uint64_t time_ms) {
    const fs::path partial = fs::path(target.string() + ".partial");
    // O_EXCL makes an existing partial file an error, and that return comes before the clean-up,
    // so a file this call did not create is not removed.
    const int fd =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return quorvane_support::fail(errno_text(errno));
    auto written = write_archive(fd, entries, dos_stamp(local_seconds(time_ms)));
    // close runs whatever happened before, but its error counts only when the writing succeeded,
    // so the first failure is the one reported.
    if (::close(fd) != 0 && written) written = quorvane_support::fail(errno_text(errno));
    if (written) {
        if (auto renamed = durable::rename(partial, target); !renamed) {
            std::error_code ec;
            // A rename error counts only while the partial file is still there; once it is gone
            // from its old name, the save is reported as done.
            if (fs::exists(partial, ec))
                written = quorvane_support::fail(renamed.error().message());
        }
    }
    if (!written) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return written;
    }
    return {};
}

}  // namespace quorvane::diag
