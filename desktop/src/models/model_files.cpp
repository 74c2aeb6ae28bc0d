/*
 * Builds model addresses and partial-file names, and keeps a marker file that tells the next start
 * whether a download was interrupted. The marker is written with the model's key and removed by
 * clear_in_flight. If one is still there, cut_short_by_quit turns its key back into a file name
 * and compares it with what is on disk.
 */
#include "models/model_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "models/pinned.hpp"
#include "net/api_base.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::models {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBuiltInPackBase = "https://models." QUORVANE_SERVICE_DOMAIN "/ggml/v1";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string url_for(std::string_view file) {
    return url_under("QUORVANE_STT_MODEL_BASE", kBuiltInPackBase, file);
}

std::string url_under(const char* variable, std::string_view built_in, std::string_view file) {
    std::string_view base = built_in;
    // An unset, empty or non-UTF-8 variable leaves the built-in base in place.
    if (const char* set = std::getenv(variable); set && *set && quorvane_support::utf8::is_valid(set))
        base = set;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    // All trailing slashes are gone by now, so "base/m//" with "a.bin" gives "base/m/a.bin".
    std::string url(base);
    url += '/';
    url += file;
    return url;
}

fs::path partial_path(const fs::path& final_path) {
    fs::path partial = final_path;
    partial += ".partial";
    return partial;
}

// Gives 0 both for a missing partial and for an empty one; callers cannot tell them apart.
std::uint64_t partial_len(const fs::path& final_path) {
    struct stat info {};
    if (::stat(partial_path(final_path).c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

quorvane_support::Result<void, std::error_code> create_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return quorvane_support::fail(ec);
    return {};
}

// Best effort: a failed write is logged and the caller carries on, at the cost of a later
// interruption going unnoticed.
void mark_in_flight(const fs::path& dir, std::string_view key) {
    (void)create_dir(dir);
    if (auto written = durable::replace_whole(dir / kInFlightMarker, key); !written)
        diag::warn("download", "marker_failed",
                   {{"error", diag::Value::error(written.error().message())}});
}

void clear_in_flight(const fs::path& dir) {
    std::error_code ec;
    fs::remove(dir / kInFlightMarker, ec);
}

// Returns a value only when the marker names a known model whose download looks unfinished.
// `speech` is set for a speech model and left at its default for the clean-up model.
std::optional<CutShort> cut_short_by_quit(const fs::path& dir, const Pins& pins) {
    std::ifstream in(dir / kInFlightMarker, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream read;
    read << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string_view key = read.view();
    while (!key.empty() && is_space(key.front())) key.remove_prefix(1);
    while (!key.empty() && is_space(key.back())) key.remove_suffix(1);

    CutShort cut;
    std::string file;
    if (key == kCleanupModel.key) {
        file = pins.cleanup.file;
    } else if (const auto* model = quorvane_stt::catalogue::model_for(key)) {
        cut.speech = model;
        file = pins.of(*model).file;
    } else {
        // A key that matches no model can never be resolved, so the marker is dropped rather than
        // examined at every call.
        clear_in_flight(dir);
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path final_path = dir / file;
    // Unfinished means no final file, or a partial with bytes beside it. A final file with no
    // partial means the download completed and only the marker was left over, so it is cleared.
    if (!fs::exists(final_path, ec) || partial_len(final_path) > 0) return cut;
    clear_in_flight(dir);
    return std::nullopt;
}

}  // namespace quorvane::models
