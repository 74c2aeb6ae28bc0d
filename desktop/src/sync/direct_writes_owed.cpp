/*
 * Creates the owed-writes marker durably and passes healing on to a function that another part
 * installs at run time, so this code needs no knowledge of the sync client.
 */
#include "sync/direct_writes_owed.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "durable/durable.hpp"

namespace quorvane::sync::direct_writes {

using quorvane_support::fail;

std::filesystem::path marker_beside(const std::filesystem::path& notebook) {
    return notebook.parent_path() / kMarker;
}

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

quorvane_support::Result<void, std::error_code> stamp(const std::filesystem::path& notebook) {
    const auto marker = marker_beside(notebook);
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return {};
        return fail(last_error());
    }
    auto flushed = durable::flush(fd);
    ::close(fd);
    if (!flushed) return flushed;
    // The new directory entry needs its own flush; flushing the file alone does not guarantee that
    // its name survives a crash.
    return durable::flush_folder(marker.parent_path());
}

namespace {
std::atomic<Healer> installed{nullptr};
}  // namespace

void heal_with(Healer healer) { installed.store(healer); }

void heal_at_door(state::NotebookState& notebook) {
    // Loaded once into a local, so the pointer tested is the pointer called even if heal_with runs
    // on another thread meanwhile.
    if (Healer healer = installed.load()) healer(notebook);
}

}  // namespace quorvane::sync::direct_writes
