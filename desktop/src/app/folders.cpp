/*
 * Names the application's folders from the environment and makes a folder private to the user.
 * Naming touches no disk; creation and the permission check happen only in ensure_private_folder,
 * which a caller runs for each folder it wants to use.
 */
#include "app/folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <system_error>

namespace quorvane::app {

namespace fs = std::filesystem;
using quorvane_support::fail;

std::optional<fs::path> xdg_folder(const char* variable, const char* fallback_under_home) {
    // A relative or empty value counts as unset, so "data" in the variable falls through to HOME.
    if (const char* base = std::getenv(variable); base && *base == '/') return fs::path(base) / "quorvane";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / fallback_under_home / "quorvane";
    return std::nullopt;
}

quorvane_support::Result<Folders, std::string> resolve_folders() {
    auto data = xdg_folder("XDG_DATA_HOME", ".local/share");
    if (!data) return fail(std::string("the data folder cannot be named: neither XDG_DATA_HOME nor HOME is set"));
    Folders folders;
    folders.data = *data;
    folders.state = xdg_folder("XDG_STATE_HOME", ".local/state");
    folders.cache = xdg_folder("XDG_CACHE_HOME", ".cache");
    // With only XDG_DATA_HOME set there is no state folder, and the logs go under the data folder.
    folders.logs = folders.state ? *folders.state / "logs" : folders.data / "logs";
    return folders;
}

quorvane_support::Result<void, std::string> ensure_private_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The path goes last: the log's redaction takes a path to the end of
    // its words.
    if (ec) return fail("cannot create the folder: " + ec.message() + ": " + folder.string());
    // Mode 0750 leaves 050 under the mask 077 and goes on to chmod; 0700 leaves 0 and returns
    // early.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return fail("cannot read the folder: " + std::generic_category().message(errno) + ": " + folder.string());
    // Already the user's alone: used as it is, on a read-only disk too.
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) return {};
    if (::chmod(folder.c_str(), 0700) == 0) return {};
    std::string why = "cannot make the folder private: " + std::generic_category().message(errno);
    if (st.st_uid != ::geteuid()) why += " (it belongs to another user)";
    return fail(why + ": " + folder.string());
}

}  // namespace quorvane::app
