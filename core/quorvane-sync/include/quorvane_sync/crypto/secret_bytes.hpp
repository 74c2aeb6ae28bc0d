// A buffer of secret bytes (derived keys, decrypted or padded plaintext,
// key material being assembled). Its length is fixed when it is made, so no
// growth ever leaves a copy behind; it is wiped when it goes and when it is
// moved from, and prints as its length only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

namespace quorvane_sync::crypto {

class SecretBytes {
public:
    SecretBytes() = default;
    // `size` zero bytes.
    explicit SecretBytes(std::size_t size);
    explicit SecretBytes(std::span<const std::uint8_t> bytes);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    // A second buffer with the same bytes.
    SecretBytes clone() const { return SecretBytes(span()); }

    std::uint8_t* data() noexcept { return bytes_.get(); }
    const std::uint8_t* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }
    std::span<std::uint8_t> span() noexcept { return {bytes_.get(), size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {bytes_.get(), size_}; }

    // Overwrites every byte with zero; the length stays.
    void wipe() noexcept;

    // "SecretBytes(N bytes)": never the bytes.
    std::string debug() const;
    // Constant-time over equal lengths; unequal lengths differ.
    friend bool operator==(const SecretBytes& a, const SecretBytes& b) noexcept;
    // How test output shows one: its length only.
    friend void PrintTo(const SecretBytes& value, std::ostream* out);

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// Overwrites `bytes` with zero in a way the optimiser keeps.
void wipe(std::span<std::uint8_t> bytes) noexcept;
// Whether two byte ranges of one length are equal, in time that depends on
// the length only; ranges of different lengths are unequal.
bool equal_in_constant_time(std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b) noexcept;

}  // namespace quorvane_sync::crypto
