// Putting text into an element through its text interface, confirmed by
// reading the element back: the caret must have moved right by the text's
// UTF-16 length, or the character count changed.
#pragma once

#include <cstdint>
#include <string_view>

#include "dictation/deliver/desk.hpp"

namespace quorvane::dictation::deliver {

// The pause before the second reading, for elements that update late.
inline constexpr std::chrono::milliseconds kSecondReading{100};

enum class Took { Yes, No, Unknown };
enum class Insertion { Inserted, NotInserted, Unsure };

// The text's length in UTF-16 code units.
std::int64_t utf16_length(std::string_view utf8);

Took took(const ReadBack& before, const ReadBack& after, std::string_view text);

// Unsure means the text may be in the field already, so it must not be
// pasted a second time.
Insertion inserted(Desk& desk, const Element& element, std::string_view text);

}  // namespace quorvane::dictation::deliver
