// The identities the sync layer keys everything by: a device and an
// account, each held as its 36-character UUID text in upper case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_sync {

// Whether `text` is exactly the hyphenated UUID form: 36 characters, hyphens
// at 8, 13, 18 and 23, hexadecimal digits (either case) elsewhere.
bool is_uuid_text(std::string_view text);

class DeviceId {
public:
    // None unless the text is exactly the UUID form; the id is upper-cased.
    static std::optional<DeviceId> parse(std::string_view text);
    static DeviceId from_bytes(const std::array<std::uint8_t, 16>& bytes);

    // The 16-byte form: the 32 hexadecimal digits taken in pairs.
    const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }

    const std::string& text() const noexcept { return text_; }
    friend auto operator<=>(const DeviceId&, const DeviceId&) = default;

private:
    explicit DeviceId(std::string text);
    std::string text_;
    // Every stamp written carries it: read off the text once.
    std::array<std::uint8_t, 16> bytes_{};
};

class AccountId {
public:
    static std::optional<AccountId> parse(std::string_view text);

    const std::string& text() const noexcept { return text_; }
    friend auto operator<=>(const AccountId&, const AccountId&) = default;

private:
    explicit AccountId(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace quorvane_sync
