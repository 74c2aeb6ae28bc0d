/*
 * Judges the run before this one from the text of its log and finds the crash notes that belong to
 * it. The log text is walked line by line, keeping the state of the latest run that has a start
 * record, and that run's start time then serves as the lower bound when the crash folder is
 * scanned. Text that goes back into a log passes through the redaction helper first. Nothing here
 * keeps state between calls, and unreadable input gives an empty result or a zero time instead of
 * an error.
 */
#include "diag/launch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include <date/date.h>

#include "diag/redact.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::diag::launch {

namespace fs = std::filesystem;

namespace {

// Two spaces in a row give an empty token between them, and an empty line gives one empty token,
// so a token's position stays meaningful and short lines fail the caller's count check.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    while (true) {
        const auto space = line.find(' ', start);
        tokens.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos
                                                                            : space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return tokens;
}

// Needs at least four tokens, or the iterator would start past the end; previous_run checks that
// before it calls. The search skips time, level, event and run id.
bool later_token_is(const std::vector<std::string_view>& tokens, std::string_view wanted) {
    return std::find(tokens.begin() + 4, tokens.end(), wanted) != tokens.end();
}

}  // namespace

// Takes "Z", "+02:00" and "+0200" endings in turn. An offset is subtracted, so 09:30:05+02:00
// becomes 07:30:05 UTC.
std::optional<std::uint64_t> parse_rfc3339_millis(std::string_view text) {
    using namespace std::chrono;
    const std::string owned(text);
    for (const char* format : {"%FT%TZ", "%FT%T%Ez", "%FT%Tz"}) {
        // A fresh stream for each format, since a failed parse leaves the old one in a failed
        // state and partly read.
        std::istringstream in(owned);
        date::sys_time<milliseconds> t;
        in >> date::parse(format, t);
        if (in.fail()) continue;
        // Text left over after a match means the timestamp is not the whole input, so the next
        // format is tried.
        if (in.peek() != std::char_traits<char>::eof()) continue;
        const auto ms = t.time_since_epoch().count();
        // Times before 1970 become 0, because the cast would turn a negative count into a huge
        // one.
        return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    }
    return std::nullopt;
}

std::optional<Previous> previous_run(std::string_view text) {
    struct Current {
        std::string id;
        std::string start;
        std::uint64_t start_ms = 0;
        bool clean = false;
        bool other_platform = false;
    };
    std::optional<Current> current;
    std::string last_time;

    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const auto tokens = split_spaces(line);
        // The first four tokens are time, level, area.name and "run=", the order in which
        // Log::build_line writes them. Other lines are ignored and do not move last_time.
        if (tokens.size() < 4 || tokens[3].size() < 4 || tokens[3].substr(0, 4) != "run=") continue;
        last_time = std::string(tokens[0]);
        const std::string_view id = tokens[3].substr(4);
        const std::string_view event = tokens[2];

        if (event == "app.start") {
            // A start record with the id already being followed is the copy repeated at the top of
            // a fresh file, so it must not reset what is known about the run. A different id
            // starts over, which leaves the last run in the text as the answer.
            if (!current || current->id != id) {
                Current next;
                next.id = std::string(id);
                next.start = std::string(tokens[0]);
                // With 0 as the start time, crash notes of any age later count as being since this
                // run.
                next.start_ms = parse_rfc3339_millis(tokens[0]).value_or(0);
                next.other_platform = later_token_is(tokens, "os=windows");
                current = std::move(next);
            }
        } else if (current && id == current->id) {
            if (event == "app.exit") {
                current->clean = true;
            } else if (event == "app.quit_taken_back") {
                // The later record wins: an exit followed by a quit taken back leaves the run
                // unclean until another record marks it clean.
                current->clean = false;
            } else if (event == "app.quit_requested" && current->other_platform &&
                       later_token_is(tokens, "cause=update")) {
                current->clean = true;
            }
        }
    }
    if (!current) return std::nullopt;
    Previous previous;
    previous.run_id = redact::plain(current->id, 16);
    previous.start = redact::plain(current->start, 32);
    previous.last_line_at = redact::plain(last_time, 32);
    previous.start_ms = current->start_ms;
    previous.clean = current->clean;
    return previous;
}

// Compares a folded prefix: ASCII capitals are lowered and spaces, '-' and '_' dropped, so "A-B_c"
// is compared as "abc". What follows the prefix does not matter.
bool ours(std::string_view file_name) {
    std::string folded;
    for (char32_t c : quorvane_support::utf8::to_utf32(file_name)) {
        if (c == ' ' || c == '-' || c == '_') continue;
        if (c >= 'A' && c <= 'Z') c += 32;
        quorvane_support::utf8::append(folded, c);
    }
    return folded.rfind("quorvane", 0) == 0;
}

std::vector<fs::path> crash_report_files(const fs::path& folder, std::uint64_t since_ms) {
    struct Found {
        std::uint64_t ms;
        fs::path path;
    };
    std::vector<Found> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (!ours(path.filename().string())) continue;
        struct stat st {};
        // A file that vanished since the listing is skipped, and so is a time before 1970, which
        // would wrap in the unsigned cast below.
        if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) continue;
        // Whole milliseconds, rounded down: 5 s and 250,999,999 ns give 5,250.
        const std::uint64_t ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
        if (ms >= since_ms) found.push_back({ms, path});
    }
    // Directory order is unspecified, and crash_reports relies on the newest files standing last.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.ms != b.ms ? a.ms < b.ms : a.path < b.path;
    });
    std::vector<fs::path> paths;
    paths.reserve(found.size());
    for (auto& f : found) paths.push_back(std::move(f.path));
    return paths;
}

std::vector<std::string> crash_reports(const fs::path& folder, std::uint64_t since_ms) {
    const auto files = crash_report_files(folder, since_ms);
    // With 13 files the first 3 are skipped and indexes 3 to 12 remain; with ten or fewer none
    // are.
    const std::size_t skip = files.size() > 10 ? files.size() - 10 : 0;
    std::vector<std::string> names;
    for (std::size_t i = skip; i < files.size(); ++i) {
        names.push_back(redact::plain(quorvane_support::utf8::sanitize(files[i].filename().string()), 96));
    }
    return names;
}

}  // namespace quorvane::diag::launch
