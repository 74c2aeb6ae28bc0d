/*
 * Reads device and account ids from UUID text and keeps them in upper case, so that spellings
 * differing only in letter case give the same id. A device id also holds its 16 bytes, worked out
 * once from the text when it is built.
 */
#include "quorvane_sync/identity.hpp"
#include "uuid_text.hpp"

#include <cctype>

namespace quorvane_sync {
namespace {

std::optional<std::string> upper_uuid(std::string_view text) {
    if (!is_uuid_text(text)) return std::nullopt;
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Checks the form only: 36 characters, hyphens at four fixed places, hex digits of either case
// elsewhere. Version and variant are not looked at.
bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_here = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_here != (text[i] == '-')) return false;
        if (!hyphen_here && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::optional<DeviceId> DeviceId::parse(std::string_view text) {
    auto upper = upper_uuid(text);
    if (!upper) return std::nullopt;
    return DeviceId(std::move(*upper));
}

DeviceId DeviceId::from_bytes(const std::array<std::uint8_t, 16>& bytes) {
    return DeviceId(detail::uuid_text(bytes, true));
}

// Needs text already checked and in upper case: `nibble` would turn 'a' into 42 instead of 10.
DeviceId::DeviceId(std::string text) : text_(std::move(text)) {
    const auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        return static_cast<std::uint8_t>(c - 'A' + 10);
    };
    std::size_t at = 0;
    for (std::size_t i = 0; i < text_.size() && at < 32; ++i) {
        if (text_[i] == '-') continue;
        const std::uint8_t value = nibble(text_[i]);
        // The first digit of a pair fills the high half, the second the low: "3F" gives 0x30, then
        // 0x3F.
        if (at % 2 == 0) {
            bytes_[at / 2] = static_cast<std::uint8_t>(value << 4);
        } else {
            bytes_[at / 2] = static_cast<std::uint8_t>(bytes_[at / 2] | value);
        }
        ++at;
    }
}

std::optional<AccountId> AccountId::parse(std::string_view text) {
    auto upper = upper_uuid(text);
    if (!upper) return std::nullopt;
    return AccountId(std::move(*upper));
}

}  // namespace quorvane_sync
