/*
 * Judges from a database file's size and header whether its end is missing, and returns a sentence
 * saying so. Whatever leaves the question open gives no value, so no value does not prove that the
 * file is whole.
 */
#include "quorvane_storage/file_shape.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quorvane_storage::file_shape {

namespace {

constexpr std::size_t kHeader = 100;
constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes

// The header stores its numbers high byte first: the bytes 0x10 0x00 give 4096.
std::uint32_t big_endian(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
    return value;
}

bool holds_anything(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

std::optional<std::string> cut_short(const std::string& path) {
    // A log or journal with content may hold pages that still belong in the file, so the file's
    // size alone would decide nothing.
    if (holds_anything(path + "-wal") || holds_anything(path + "-journal")) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    std::array<unsigned char, kHeader> header{};
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do got = ::pread(fd, header.data(), header.size(), 0);
        while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // `got` is still -1 when the file is not a regular one or the read failed, so those cases
    // leave here as well.
    if (got < static_cast<ssize_t>(sizeof kMagic) || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    if (static_cast<std::size_t>(got) < kHeader)
        return "the notebook file is cut short (" + std::to_string(size) + " bytes, less than its header)";

    const std::uint32_t stored = big_endian(&header[16], 2);
    // 65536 does not fit the two-byte field; the file format writes it as 1.
    const std::uint64_t page = stored == 1 ? 65536 : stored;
    if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return std::nullopt;
    if (size % page != 0) {
        return "the notebook file is cut short (" + std::to_string(size) + " bytes, not a whole number of its " +
               std::to_string(page) + "-byte pages)";
    }
    // The count is current only when the header's change counter matches
    // the one stored beside it by the version that wrote the count.
    const std::uint64_t pages = big_endian(&header[28], 4);
    if (pages == 0 || big_endian(&header[92], 4) != big_endian(&header[24], 4)) return std::nullopt;
    // With 4096-byte pages and a count of 10, a file of 28672 bytes is reported as 7 of its 10
    // pages. A file longer than the count is not reported.
    if (size < pages * page) {
        return "the notebook file is cut short (" + std::to_string(size / page) + " of its " +
               std::to_string(pages) + " pages)";
    }
    return std::nullopt;
}

}  // namespace quorvane_storage::file_shape
