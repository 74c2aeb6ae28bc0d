/*
 * Keeps a downloaded package on disk and gives it back only if it is unchanged. `stash` writes the
 * bytes under a name made from the version and returns a record with the path and the SHA-256 of
 * those bytes. The caller holds on to that record: `read_back` needs its digest to check the file,
 * and `forget` its path to remove it.
 */
#include "updates/stash.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "durable/durable.hpp"

namespace quorvane::updates {

namespace {

FileError file_error(std::error_code code) {
    return {code, code.message()};
}

}  // namespace

// Turns a version into one plain file name: "1.2.0+b1" becomes "1.2.0_b1.bin". A slash becomes "_"
// as well, so the result cannot lead into another folder.
std::string stash_file_name(std::string_view version) {
    std::string name;
    for (std::size_t i = 0; i < version.size();) {
        const auto c = static_cast<unsigned char>(version[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.') {
            name.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        name.push_back('_');
        // One "_" for a whole multi-byte character.
        std::size_t length = 1;
        if (c >= 0xF0)
            length = 4;
        else if (c >= 0xE0)
            length = 3;
        else if (c >= 0xC0)
            length = 2;
        ++i;
        // Skips continuation bytes only. A character cut short therefore swallows nothing after
        // it: the lone byte 0xC3 followed by "a" gives "_a".
        for (std::size_t k = 1; k < length && i < version.size() &&
                                (static_cast<unsigned char>(version[i]) & 0xC0) == 0x80;
             ++k)
            ++i;
    }
    return name + ".bin";
}

std::array<std::uint8_t, 32> sha256_of(std::string_view bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr);
    return out;
}

quorvane_support::Result<Stashed, FileError> stash(const std::filesystem::path& folder,
                                                   std::string_view version,
                                                   std::string_view bytes) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return quorvane_support::fail(file_error(ec));
    // The digest is taken from the bytes in memory, not from the written file, so damage done
    // while writing shows up in `read_back` too.
    Stashed stashed{std::string(version), folder / stash_file_name(version), sha256_of(bytes)};
    if (auto written = durable::replace_whole(stashed.path, bytes); !written)
        return quorvane_support::fail(file_error(written.error()));
    return stashed;
}

void forget(const Stashed& stashed) {
    std::error_code ignored;
    // A file that is already gone is no error, and a failed removal is not reported.
    std::filesystem::remove(stashed.path, ignored);
}

quorvane_support::Result<std::string, FileError> read_back(const Stashed& stashed) {
    // Without blocking, so that a FIFO or a device put in the package's place
    // is refused at once instead of holding up the quit that installs it.
    const int fd = ::open(stashed.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return quorvane_support::fail(file_error(std::error_code(errno, std::generic_category())));
    struct stat st {};
    // Asks about the opened descriptor, not the path, so the file tested is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return quorvane_support::fail(FileError{std::make_error_code(std::errc::invalid_argument),
                                                std::string(kChangedOnDisk)});
    }
    std::string bytes;
    // The size is just a hint to avoid regrowing; the loop reads until the end of the file,
    // whatever its length is by then.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because `close` may overwrite `errno`.
            const int code = errno;
            ::close(fd);
            return quorvane_support::fail(file_error(std::error_code(code, std::generic_category())));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The digest covers exactly the bytes about to be returned, so a later change to the file does
    // not affect them.
    if (sha256_of(bytes) != stashed.sha256)
        return quorvane_support::fail(FileError{std::make_error_code(std::errc::invalid_argument),
                                                std::string(kChangedOnDisk)});
    return bytes;
}

}  // namespace quorvane::updates
