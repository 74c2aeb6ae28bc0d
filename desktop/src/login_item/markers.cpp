/*
 * Keeps yes-or-no settings as files whose presence is the whole value, and works out from them and
 * the arguments whether a start stays hidden. write_marker and remove_marker turn an I/O failure
 * into its text; their callers then return that text, log it or drop it. Nothing is cached in
 * memory, so a question about a marker asks the file system again.
 */
#include "login_item/markers.hpp"

#include <algorithm>
#include <system_error>

#include "diag/log.hpp"
#include "durable/durable.hpp"

namespace quorvane::login_item {

namespace fs = std::filesystem;

bool marker_exists(const fs::path& path) {
    std::error_code ec;
    // This overload reports trouble through ec instead of throwing, and an error counts as absent.
    return fs::exists(path, ec) && !ec;
}

quorvane_support::Result<void, std::string> write_marker(const fs::path& path) {
    // Through a sibling and a rename: whatever stands at the path (a planted
    // link included) is replaced, never opened, and the marker survives a crash.
    if (auto written = durable::replace_whole(path, ""); !written) {
        return quorvane_support::fail(written.error().message());
    }
    return {};
}

quorvane_support::Result<void, std::string> remove_marker(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return quorvane_support::fail(ec.message());
    return {};
}

void ChoseStartAtLogin::remember() const {
    if (auto written = write_marker(path); !written)
        diag::warn("login_item", "choice_wasnt_kept", {{"error", diag::Value::error(written.error())}});
}

bool hidden_at_this_start(const fs::path& data_folder, std::span<const std::string> args) {
    const fs::path once = data_folder / kShowAtNextStartFile;
    // Looked at before the standing marker and the arguments, so the one-shot marker is used up
    // even by a start that would have shown the window anyway.
    if (marker_exists(once)) {
        (void)remove_marker(once);
        return false;
    }
    if (marker_exists(data_folder / kShowWindowAtLoginFile)) return false;
    return std::find(args.begin(), args.end(), kAtLogin) != args.end();
}

quorvane_support::Result<void, std::string> show_at_next_start(const ShowAtNextStart& marker, bool on) {
    if (on) return write_marker(marker.path);
    (void)remove_marker(marker.path);
    return {};
}

}  // namespace quorvane::login_item
