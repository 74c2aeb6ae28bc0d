// Fixed-size secret key material. Each is made only from exactly 32 bytes
// and wipes its bytes when it goes; none has a printable form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvane_sync {

class Secret32 {
public:
    std::span<const std::uint8_t, 32> bytes() const noexcept { return bytes_; }
    friend bool operator==(const Secret32&, const Secret32&) = default;

protected:
    explicit Secret32(std::span<const std::uint8_t, 32> bytes);
    Secret32(const Secret32&) = default;
    Secret32& operator=(const Secret32&) = default;
    ~Secret32();

private:
    std::array<std::uint8_t, 32> bytes_{};
};

// A device's key in an account keyset.
class DeviceKey : public Secret32 {
public:
    static std::optional<DeviceKey> from_bytes(std::span<const std::uint8_t> bytes);

private:
    using Secret32::Secret32;
};

// The account key.
class AccountKey : public Secret32 {
public:
    static std::optional<AccountKey> from_bytes(std::span<const std::uint8_t> bytes);

private:
    using Secret32::Secret32;
};

// 32 bytes of random source output, refused when every byte is the same
// (a stuck source); kept unchanged otherwise.
class Entropy32 : public Secret32 {
public:
    static std::optional<Entropy32> make(std::span<const std::uint8_t, 32> bytes);

private:
    using Secret32::Secret32;
};

}  // namespace quorvane_sync
