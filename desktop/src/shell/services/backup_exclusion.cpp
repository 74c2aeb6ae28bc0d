/*
 * Marks an existing path as excluded from backups, choosing the mark by what the path is. A folder
 * gets a tag file inside it, anything else an extended attribute. All failures end in the same
 * warning, and the caller gets no result.
 */
#include "shell/services/backup_exclusion.hpp"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "diag/log.hpp"
#include "durable/durable.hpp"

namespace quorvane::shell::backup_exclusion {

namespace fs = std::filesystem;

namespace {

// The fixed first line every reader of cache-folder tags checks for.
constexpr const char* kTag =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This folder is kept out of backups by Quorvane.\n";

void not_kept_out(diag::Word item, const std::string& error) {
    diag::warn("backup", "not_kept_out",
               {{"item", diag::Value::word(item)}, {"error", diag::Value::error(error)}});
}

}  // namespace

void keep_out(const fs::path& path, diag::Word item) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Checked first so that a missing path is reported as such and not handled as a file.
    if (ec || !fs::exists(status)) {
        not_kept_out(item, path.string() + ": " +
                               (ec ? ec.message() : std::string("no such file or folder")));
        return;
    }
    if (fs::is_directory(status)) {
        if (auto written = durable::replace_whole(path / "CACHEDIR.TAG", kTag); !written)
            not_kept_out(item, (path / "CACHEDIR.TAG").string() + ": " + written.error().message());
        return;
    }
    static constexpr char kFalse[] = "false";
    // The length leaves out the terminating NUL, so exactly the 5 bytes of "false" are stored.
    // Flags of 0 create the attribute or replace an existing one, which lets the call be repeated.
    if (::setxattr(path.c_str(), "user.xdg.robots.backup", kFalse, sizeof kFalse - 1, 0) != 0)
        not_kept_out(item, path.string() + ": " + std::strerror(errno));
}

}  // namespace quorvane::shell::backup_exclusion
