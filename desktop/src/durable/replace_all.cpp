// Many small whole files replaced behind one flush to the device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "durable/durable.hpp"
#include "quorvane_support/faults.hpp"

namespace quorvane::durable {
namespace {

std::error_code errno_now() { return {errno, std::generic_category()}; }

// The siblings written so far, removed unless renamed, and one open sibling
// on each file system they lie on, to flush that file system through.
struct Siblings {
    std::vector<std::filesystem::path> paths;
    std::size_t renamed = 0;
    std::vector<std::pair<dev_t, int>> devices;

    ~Siblings() {
        close_all();
        for (std::size_t i = renamed; i < paths.size(); ++i) (void)::unlink(paths[i].c_str());
    }
    void close_all() {
        for (auto& [device, fd] : devices) ::close(fd);
        devices.clear();
    }
    // Keeps `fd` open when it is the first on its file system, else closes it.
    bool keep_or_close(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        for (const auto& kept : devices) {
            if (kept.first == st.st_dev) return ::close(fd) == 0;
        }
        devices.emplace_back(st.st_dev, fd);
        return true;
    }
    // Flushes every file system holding a sibling: all their bytes at once.
    quorvane_support::Result<void, std::error_code> flush_devices() {
        for (const auto& kept : devices) {
            if (::syncfs(kept.second) != 0) return quorvane_support::fail(errno_now());
        }
        return {};
    }
};

}  // namespace

quorvane_support::Result<void, std::error_code> replace_all(std::span<const Replacement> files) {
    if (files.empty()) return {};
    if (auto e = quorvane_support::faults::point_error("durable.replace_all")) return quorvane_support::fail(e);
    Siblings siblings;
    siblings.paths.reserve(files.size());
    for (const Replacement& file : files) {
        std::filesystem::path sibling = sibling_of(file.path);
        // As for one file: created 0600, and a link in the sibling's place refused.
        const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return quorvane_support::fail(errno_now());
        siblings.paths.push_back(std::move(sibling));
        (void)::fchmod(fd, 0600);
        if (!write_all(fd, file.bytes)) {
            const auto failure = errno_now();
            ::close(fd);
            return quorvane_support::fail(failure);
        }
        if (!siblings.keep_or_close(fd)) return quorvane_support::fail(errno_now());
    }
    if (auto flushed = siblings.flush_devices(); !flushed) return flushed;
    siblings.close_all();
    std::set<std::filesystem::path> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto e = quorvane_support::faults::point_error("durable.rename")) return quorvane_support::fail(e);
        if (::rename(siblings.paths[i].c_str(), files[i].path.c_str()) != 0) return quorvane_support::fail(errno_now());
        siblings.renamed = i + 1;
        folders.insert(files[i].path.parent_path());
    }
    for (const auto& folder : folders) flush_folder_after_rename(folder);
    return {};
}

}  // namespace quorvane::durable
