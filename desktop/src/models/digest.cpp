/*
 * Computes SHA-256 through OpenSSL, either piece by piece or over a whole file. sha256_of feeds
 * each piece it reads into a Sha256 object and returns its hex text, or the system error if
 * opening or reading fails.
 */
#include "models/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorvane::models {

using quorvane_support::fail;

// Owns the OpenSSL context and keeps its type out of the header.
struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr);
}
// Defaulted here because unique_ptr needs the complete Context to destroy it. A moved-from object
// holds no context and must not be updated or finished.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(context_->md, data, size);
}

std::string Sha256::hex_final() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3f becomes "3" and then "f", so 32 bytes give 64 characters.
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0f]);
    }
    return out;
}

quorvane_support::Result<std::string, std::error_code> sha256_of(
    const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::error_code(errno, std::system_category()));
    std::vector<unsigned char> buffer(kReadPiece);
    Sha256 sha;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is simply repeated.
            if (errno == EINTR) continue;
            // errno is saved first because close may overwrite it.
            const std::error_code error(errno, std::system_category());
            ::close(fd);
            return fail(error);
        }
        // Zero marks the end of the file; an empty file gets the digest of no bytes.
        if (got == 0) break;
        sha.update(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return sha.hex_final();
}

}  // namespace quorvane::models
