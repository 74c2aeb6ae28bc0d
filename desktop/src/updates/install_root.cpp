#include "updates/install_root.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "app_context/version.hpp"

namespace quorvane::updates {

namespace fs = std::filesystem;
using quorvane_support::fail;

namespace {

std::string random_suffix() {
    std::array<unsigned char, 8> raw{};
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
        // Uniqueness is all the name needs: fall back on the clock and pid.
        return std::to_string(::getpid()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    std::string out;
    char two[3];
    for (unsigned char b : raw) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

bool flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool flush_tree(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

// The path's parts after "./" prefixes are dropped; none when it is absolute
// or has an empty or ".." part.
std::optional<std::vector<std::string>> relative_parts(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// Whether a link at `at` (parts inside the top folder) pointing at `target`
// stays inside the tree.
bool link_stays_inside(const std::vector<std::string>& at, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    long depth = static_cast<long>(at.size()) - 1;  // the link's folder
    while (!target.empty()) {
        const auto slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

quorvane_support::Result<void, std::string> unpack(const fs::path& into, std::string_view package,
                                                   const UnpackLimits& limits) {
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    if (!in || !out) return fail(std::string("the update could not be unpacked: out of memory"));
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                       ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK)
        return fail("the update is not a gzip tar: " +
                    std::string(archive_error_string(in.get()) ?: ""));
    std::optional<std::string> top;
    std::uint64_t entries = 0, bytes = 0;
    archive_entry* entry = nullptr;
    while (true) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK)
            return fail("the update's archive is damaged: " +
                        std::string(archive_error_string(in.get()) ?: ""));
        if (++entries > limits.entries)
            return fail(std::string("the update's archive holds too many files"));
        const char* name = archive_entry_pathname(entry);
        auto parts = relative_parts(name ? name : "");
        if (!parts || parts->empty())
            return fail("the update's archive holds a path outside its folder: " +
                        std::string(name ? name : ""));
        if (!top) top = (*parts)[0];
        if ((*parts)[0] != *top)
            return fail(std::string("the update's archive has more than one top folder"));
        parts->erase(parts->begin());
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry))
            return fail(std::string("the update's archive holds a hard link"));
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return fail(std::string("the update's archive holds a device, FIFO or socket"));
        if (parts->empty()) {
            if (type != AE_IFDIR)
                return fail(std::string("the update's archive has no top folder"));
            continue;
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(*parts, target))
                return fail(
                    std::string("the update's archive holds a link that leaves its folder"));
        }
        bytes += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
        if (bytes > limits.bytes) return fail(std::string("the update's archive is too large"));
        fs::path target = into;
        for (const auto& part : *parts) target /= part;
        archive_entry_set_pathname(entry, target.c_str());
        // No set-id or sticky bits, nothing writable by others.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return fail("the update could not be unpacked: " +
                        std::string(archive_error_string(out.get()) ?: ""));
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            std::uint64_t written = 0;
            while (true) {
                const int d = archive_read_data_block(in.get(), &block, &size, &offset);
                if (d == ARCHIVE_EOF) break;
                if (d != ARCHIVE_OK)
                    return fail("the update's archive is damaged: " +
                                std::string(archive_error_string(in.get()) ?: ""));
                written += size;
                if (written > limits.bytes)
                    return fail(std::string("the update's archive is too large"));
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return fail("the update could not be unpacked: " +
                                std::string(archive_error_string(out.get()) ?: ""));
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return fail("the update could not be unpacked: " +
                        std::string(archive_error_string(out.get()) ?: ""));
    }
    if (!top) return fail(std::string("the update's archive is empty"));
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return fail("the update could not be unpacked: " +
                    std::string(archive_error_string(out.get()) ?: ""));
    return {};
}

// The versions folder's lock: an install holds it for its whole run, so that
// a sweep in another process never removes the folder that install is
// unpacking. The kernel lets go of it with the descriptor, and when the
// holder dies, so a killed install never keeps it.
class VersionsLock {
public:
    VersionsLock(const fs::path& versions, bool wait) {
        fd_ = ::open(versions.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        int locked;
        do {
            locked = ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        held_ = locked == 0;
    }
    ~VersionsLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    VersionsLock(const VersionsLock&) = delete;
    VersionsLock& operator=(const VersionsLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Whether `name` ends in `marker` and the suffix `random_suffix` makes (hex
// digits, or its fallback's digits and hyphen), with something before it.
bool leftover_named(std::string_view name, std::string_view marker, bool at_start) {
    const auto at = name.rfind(marker);
    if (at == std::string_view::npos || (at == 0) != at_start) return false;
    const std::string_view suffix = name.substr(at + marker.size());
    return !suffix.empty() && std::all_of(suffix.begin(), suffix.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

// Whether `name` is `prefix` and the six letters or digits mktemp puts in
// place of "XXXXXX": the names scripts/install.sh stages under the lock
// (its unpack folder "versions/.partial-XXXXXX", its copy of the package
// ".package-XXXXXX").
bool script_leftover_named(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
    const std::string_view suffix = name.substr(prefix.size());
    return std::all_of(suffix.begin(), suffix.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// Removes an interrupted install's leftovers; the caller holds the lock.
void remove_leftovers(const fs::path& root) {
    std::error_code ec;
    // Whatever its name, the folder "current" points at stays.
    std::optional<fs::path> in_use;
    if (auto pointed = fs::read_symlink(root / "current", ec); !ec)
        in_use = (root / pointed).lexically_normal();
    std::vector<fs::path> doomed;
    ec.clear();
    for (fs::directory_iterator it(root / "versions", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!leftover_named(name, ".partial-", false) && !leftover_named(name, ".old-", false) &&
            !script_leftover_named(name, ".partial-"))
            continue;
        if (in_use && it->path().lexically_normal() == *in_use) continue;
        doomed.push_back(it->path());
    }
    ec.clear();
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        const std::string name = it->path().filename().string();
        const auto status = it->symlink_status(kind);
        if ((leftover_named(name, ".current-", true) || name == ".current-new") && fs::is_symlink(status))
            doomed.push_back(it->path());
        else if (script_leftover_named(name, ".package-") && fs::is_regular_file(status))
            doomed.push_back(it->path());
    }
    for (const auto& path : doomed) {
        std::error_code ignored;
        fs::remove_all(path, ignored);  // never follows a link inside
    }
}

// Every link of the unpacked tree, followed to its end through every link on
// the way, lands inside `folder` (a canonical path). Each target alone may
// stay inside while a chain of them climbs out, so the whole tree is
// resolved as it lies on disk; a link that resolves to nothing is refused
// too, since what it would reach could only be named from outside.
quorvane_support::Result<void, std::string> links_land_inside(const fs::path& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!fs::is_symlink(it->symlink_status(kind))) continue;
        std::error_code followed;
        const fs::path landed = fs::canonical(it->path(), followed);
        if (followed) return fail(std::string("the update's archive holds a link that leads nowhere"));
        const auto [past, rest] = std::mismatch(folder.begin(), folder.end(), landed.begin(), landed.end());
        if (past != folder.end())
            return fail(std::string("the update's archive holds a link that leaves its folder"));
    }
    if (ec) return fail("the update could not be checked: " + ec.message());
    return {};
}

// The unpacked folder holds what a version needs.
quorvane_support::Result<void, std::string> check_unpacked(const fs::path& folder,
                                                           std::string_view version) {
    struct stat st {};
    const fs::path program = folder / "bin" / "quorvane";
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return fail(std::string("the update holds no program at bin/quorvane"));
    std::ifstream in(folder / "VERSION", std::ios::binary);
    std::string named((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!named.empty() && (named.back() == '\n' || named.back() == '\r' || named.back() == ' '))
        named.pop_back();
    if (!in.eof() && !in) return fail(std::string("the update holds no VERSION"));
    if (named != version) return fail("the update's VERSION is not " + std::string(version));
    return {};
}

}  // namespace

fs::path program_to_restart(const std::optional<fs::path>& running) {
    if (running && bundle_of(*running)) return install_layout::program_to_start(*running);
    return "/proc/self/exe";
}

bool may_update() {
    const auto executable = running_executable();
    return executable && bundle_of(*executable).has_value();
}

void remove_interrupted_installs(const fs::path& root) {
    VersionsLock lock(root / "versions", false);
    if (lock.held()) remove_leftovers(root);
}

bool installs_at_quit(const fs::path& root) {
    return ::access(root.c_str(), W_OK) == 0 && ::access((root / "versions").c_str(), W_OK) == 0;
}

quorvane_support::Result<void, std::string> install_package(const fs::path& root,
                                                            std::string_view version,
                                                            std::string_view package,
                                                            UnpackLimits limits) {
    if (!app_context::parse_version(version))
        return fail("the update's version does not read: " + std::string(version));
    const fs::path versions = root / "versions";
    const fs::path final_folder = versions / std::string(version);
    std::error_code ec;
    const fs::path current = root / "current";
    if (auto pointed = fs::read_symlink(current, ec);
        !ec && (root / pointed).lexically_normal() == final_folder.lexically_normal())
        return fail("version " + std::string(version) + " is already installed");
    ec.clear();
    // Held to the end: no sweep elsewhere removes this install's folder, and
    // what an interrupted one left is removed before this one adds its own.
    VersionsLock lock(versions, true);
    if (lock.held()) remove_leftovers(root);
    const fs::path partial = versions / (std::string(version) + ".partial-" + random_suffix());
    if (!fs::create_directories(partial, ec) || ec)
        return fail("the update could not be unpacked: " + ec.message());
    auto give_up = [&](std::string reason) -> quorvane_support::Result<void, std::string> {
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        return fail(std::move(reason));
    };
    // The on-disk path without links of its own: extraction refuses to
    // follow any link on the way to what it writes.
    const fs::path resolved = fs::canonical(partial, ec);
    if (ec) return give_up("the update could not be unpacked: " + ec.message());
    if (auto unpacked = unpack(resolved, package, limits); !unpacked)
        return give_up(unpacked.error());
    if (auto inside = links_land_inside(resolved); !inside) return give_up(inside.error());
    if (auto checked = check_unpacked(partial, version); !checked) return give_up(checked.error());
    if (!flush_tree(partial))
        return give_up(std::string("the update could not be flushed to disk"));
    // A folder of that version left by an earlier attempt goes aside first.
    if (fs::exists(fs::symlink_status(final_folder, ec))) {
        const fs::path aside = versions / (std::string(version) + ".old-" + random_suffix());
        fs::rename(final_folder, aside, ec);
        if (ec) return give_up("the update could not be put in place: " + ec.message());
        fs::remove_all(aside, ec);
    }
    fs::rename(partial, final_folder, ec);
    if (ec) return give_up("the update could not be put in place: " + ec.message());
    flush_folder(versions);
    const fs::path link = root / (".current-" + random_suffix());
    fs::create_symlink(fs::path("versions") / std::string(version), link, ec);
    if (ec) return fail("the update could not be made current: " + ec.message());
    fs::rename(link, current, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(link, ignored);
        return fail("the update could not be made current: " + ec.message());
    }
    flush_folder(root);
    return {};
}

}  // namespace quorvane::updates
