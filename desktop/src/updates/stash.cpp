#include "updates/stash.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "durable/durable.hpp"

namespace quorvane::updates {

namespace {

FileError file_error(std::error_code code) {
    return {code, code.message()};
}

}  // namespace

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
    Stashed stashed{std::string(version), folder / stash_file_name(version), sha256_of(bytes)};
    if (auto written = durable::replace_whole(stashed.path, bytes); !written)
        return quorvane_support::fail(file_error(written.error()));
    return stashed;
}

void forget(const Stashed& stashed) {
    std::error_code ignored;
    std::filesystem::remove(stashed.path, ignored);
}

quorvane_support::Result<std::string, FileError> read_back(const Stashed& stashed) {
    std::ifstream in(stashed.path, std::ios::binary);
    if (!in) {
        std::error_code ec(errno ? errno : ENOENT, std::generic_category());
        return quorvane_support::fail(file_error(ec));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return quorvane_support::fail(file_error(std::make_error_code(std::errc::io_error)));
    if (sha256_of(bytes) != stashed.sha256)
        return quorvane_support::fail(FileError{std::make_error_code(std::errc::invalid_argument),
                                                std::string(kChangedOnDisk)});
    return bytes;
}

}  // namespace quorvane::updates
