// The recovery code: a 128-bit secret shown to the user as
// "QV1-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX-XC": 26 base-32 data symbols (the last
// carrying three bits and two zero padding bits) and a check symbol, the
// data read as one base-32 number modulo 37.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"
#include "quorvane_sync/identity.hpp"

namespace quorvane_sync::crypto::recovery {

struct RecoveryError {
    enum class Kind { WrongPrefix, Length, BadSymbol, CheckSymbol, PaddingBits };
    Kind kind = Kind::WrongPrefix;
    std::size_t found = 0;  // Length: symbols counted
    std::size_t at = 0;     // BadSymbol: its index among the symbols
    char32_t symbol = 0;    // BadSymbol: the character

    std::string message() const;
    std::string debug() const;
    friend bool operator==(const RecoveryError&, const RecoveryError&) = default;
};

class RecoveryCode {
public:
    static RecoveryCode of(std::span<const std::uint8_t, 16> bytes) { return RecoveryCode(bytes); }
    // The first 16 bytes of the recovery secret derivation.
    static RecoveryCode derive(const AccountId& account, std::span<const std::uint8_t, 32> entropy);
    static quorvane_support::Result<RecoveryCode, RecoveryError> parse(std::string_view text);

    // The 36-character text.
    std::string format() const;
    std::span<const std::uint8_t, 16> bytes() const noexcept { return bytes_; }

    RecoveryCode(const RecoveryCode&) = default;
    RecoveryCode& operator=(const RecoveryCode&) = default;
    RecoveryCode(RecoveryCode&& other) noexcept;
    RecoveryCode& operator=(RecoveryCode&& other) noexcept;
    ~RecoveryCode();

    // Constant-time.
    friend bool operator==(const RecoveryCode& a, const RecoveryCode& b) noexcept;
    // How test output shows one: never its symbols.
    friend void PrintTo(const RecoveryCode& value, std::ostream* out);

private:
    explicit RecoveryCode(std::span<const std::uint8_t, 16> bytes);
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace quorvane_sync::crypto::recovery
