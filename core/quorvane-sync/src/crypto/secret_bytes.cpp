/*
 * Keeps secret bytes in one heap block that is erased before it is released, together with the
 * erasing and comparing functions this is built on. Moves hand over the block and leave the source
 * empty, and the debug form shows only the size.
 */
#include "quorvane_sync/crypto/secret_bytes.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <ostream>

namespace quorvane_sync::crypto {

void wipe(std::span<std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

bool equal_in_constant_time(std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b) noexcept {
    // A length mismatch returns early: the constant time covers the contents, not the lengths.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The empty parentheses after new[] zero the block, which pad relies on for its zero tail.
SecretBytes::SecretBytes(std::size_t size)
    : bytes_(size == 0 ? nullptr : new std::uint8_t[size]()), size_(size) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_) {
    other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Must come first: the assignment below frees the old block, and with it the last chance
        // to erase it.
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() noexcept { crypto::wipe(span()); }

std::string SecretBytes::debug() const {
    return "SecretBytes(" + std::to_string(size_) + " bytes)";
}

bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept {
    return equal_in_constant_time(a.span(), b.span());
}

void PrintTo(const SecretBytes& value, std::ostream* out) { *out << value.debug(); }

}  // namespace quorvane_sync::crypto
