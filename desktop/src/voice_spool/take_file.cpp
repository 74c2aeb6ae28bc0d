/*
 * Moves, writes, flushes and closes the one descriptor a TakeFile owns. A value of -1 marks it as
 * closed or moved from, and append and sync then answer with bad_file_descriptor.
 */
#include "voice_spool/take_file.hpp"

#include <unistd.h>

#include <cerrno>

#include "durable/durable.hpp"
#include "quorvane_support/faults.hpp"

namespace quorvane::voice_spool {

using quorvane_support::fail;

TakeFile& TakeFile::operator=(TakeFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and lose it.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

quorvane_support::Result<void, std::error_code> TakeFile::append(std::string_view bytes) {
    if (fd_ < 0) return fail(std::make_error_code(std::errc::bad_file_descriptor));
    if (auto e = quorvane_support::faults::point_error("take_file.append")) return fail(e);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::error_code(errno, std::generic_category()));
        }
        // write may take fewer bytes than offered, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

quorvane_support::Result<void, std::error_code> TakeFile::sync() {
    if (fd_ < 0) return fail(std::make_error_code(std::errc::bad_file_descriptor));
    return durable::flush(fd_);
}

void TakeFile::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    // Resetting it makes a second close, such as the destructor's, do nothing.
    fd_ = -1;
}

}  // namespace quorvane::voice_spool
