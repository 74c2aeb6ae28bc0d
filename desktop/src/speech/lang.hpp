// The rule language of a transcript: which word lists and spoken commands
// the dictation rules apply. Anything the rules do not know is no language,
// and then only the language-free rules run.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::speech {

struct Lang {
    // In this order; the order is part of the type (tables index by it).
    enum Id : std::uint8_t { en, es, pt, fr, de, ru, zh, ja, ko };
    static constexpr int count = 9;

    Id id;

    // The part of `code` before its first "_" or "-", ASCII-lower-cased, must
    // be one of the nine two-letter codes: "en-US", "pt_BR" and "EN" are
    // known; "eng", "" and "-US" are not, nor is an absent code.
    static std::optional<Lang> of(std::optional<std::string_view> code) noexcept;

    // The two-letter code, lower case.
    std::string_view code() const noexcept;

    constexpr bool operator==(const Lang&) const = default;
};

}  // namespace quorvane::speech
