/*
 * Reads an import into memory under checks and writes an export through a whole-file replacement.
 * Reading opens the path, examines the open descriptor, copies the bytes under a size limit and
 * only then checks the encoding. Writing goes through create, any number of appends and a final
 * commit, without which the target is not replaced. System failures on either side are turned into
 * path errors with a readable message.
 */
#include "portable/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "durable/durable.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane::portable {
namespace {

using error::BridgeError;

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

BridgeError not_written(const std::filesystem::path& path, const std::error_code& code) {
    return BridgeError::path("could not write " + path.string() + ": " + code.message());
}

}  // namespace

dialogs::FileFilter export_filter() {
    return dialogs::FileFilter{"Quorvane export", {"quorvane.json", "json"}};
}

quorvane_support::Result<std::string, BridgeError> read_import(const std::filesystem::path& path) {
    // Non-blocking, so that opening a FIFO or a device cannot wait for a
    // writer; a symlink is refused rather than followed. Neither flag
    // changes how a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message makes calls that may change errno.
        const int code = errno;
        // This is how O_NOFOLLOW reports that the last part of the path is a symlink.
        if (code == ELOOP)
            return quorvane_support::fail(BridgeError::path("that file cannot be read: it is a symbolic link"));
        return quorvane_support::fail(BridgeError::path("that file cannot be read: " + errno_text(code)));
    }
    struct stat st {};
    // The open descriptor is examined rather than the path, so the answer is about the very file
    // read below even if the name is given to another one meanwhile. A folder can be opened
    // read-only, so it is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return quorvane_support::fail(BridgeError::path("that file cannot be read: it is not a regular file"));
    }
    // Exactly 1 GiB, 1,073,741,824 bytes, still passes; one byte more is refused.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImportBytes) {
        ::close(fd);
        return quorvane_support::fail(
            BridgeError::path("that file cannot be read: it is larger than 1 GiB, too large to be an export"));
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before it read anything, so the same read is tried
            // again.
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            return quorvane_support::fail(BridgeError::path("could not read " + path.string() + ": " + errno_text(code)));
        }
        if (n == 0) break;
        // A read may return less than the buffer holds, so only the bytes received are added. As
        // the limit is tested after adding, the text can pass it by at most one buffer, 65,536
        // bytes, before the refusal.
        text.append(buffer, static_cast<std::size_t>(n));
        // The file may grow after fstat; the limit holds for what is read.
        if (text.size() > kMaxImportBytes) {
            ::close(fd);
            return quorvane_support::fail(
                BridgeError::path("that file cannot be read: it is larger than 1 GiB, too large to be an export"));
        }
    }
    ::close(fd);
    // Checked once over the whole text, because a character of several bytes may be split between
    // two reads.
    if (!quorvane_support::utf8::is_valid(text)) {
        return quorvane_support::fail(
            BridgeError::path("could not read " + path.string() + ": stream did not contain valid UTF-8"));
    }
    return text;
}

quorvane_support::Result<ExportFile, BridgeError> ExportFile::create(const std::filesystem::path& path) {
    // The rename would replace a FIFO, a device or a symlink by the export:
    // a name the user chose that is not a plain file is refused instead.
    struct stat st {};
    // lstat looks at a symlink itself rather than at its target. When it fails, as it does for a
    // name not yet taken, the decision is left to create.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return quorvane_support::fail(
            BridgeError::path("could not write " + path.string() + ": it exists and is not a regular file"));
    }
    auto file = durable::WholeFile::create(path);
    if (!file) return quorvane_support::fail(not_written(path, file.error()));
    return ExportFile(path, std::move(*file));
}

quorvane_support::Result<void, BridgeError> ExportFile::append(std::string_view bytes) {
    auto appended = file_.append(bytes);
    if (!appended) return quorvane_support::fail(not_written(path_, appended.error()));
    return {};
}

quorvane_support::Result<void, BridgeError> ExportFile::commit() {
    auto committed = file_.commit();
    if (!committed) return quorvane_support::fail(not_written(path_, committed.error()));
    return {};
}

quorvane_support::Result<void, BridgeError> write_export(const std::filesystem::path& path, std::string_view bytes) {
    auto file = QV_TRY(ExportFile::create(path));
    // A failed append returns here, before the commit, so the bytes written so far do not replace
    // the file at the path.
    QV_TRY_VOID(file.append(bytes));
    return file.commit();
}

}  // namespace quorvane::portable
