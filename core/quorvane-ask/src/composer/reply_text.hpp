// Character classes and line splitting shared by the reply readers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_ask::composer::reply_text {

bool is_white(char32_t c);  // Unicode White_Space
bool is_decoration(char c);
bool is_numeric(char32_t c);  // Unicode Numeric_Type other than none
std::string_view trim_white(std::string_view text);
std::string_view trim_horizontal(std::string_view text);
std::string_view skip_decoration(std::string_view text);
bool blank(std::string_view line);
std::vector<std::string_view> lines(std::string_view text);
std::string join(std::span<const std::string_view> lines);
bool equals_ascii_folded(std::string_view text, std::string_view lower);
bool starts_with_ascii_folded(std::string_view text, std::string_view lower);
// `part` is a beginning of `whole`.
bool begins(std::string_view whole, std::string_view part);
std::string upper_ascii(std::string_view text);
// A run of Unicode decimal digits read as a signed 64-bit value.
std::optional<std::int64_t> read_digits(std::string_view digits);

}  // namespace quorvane_ask::composer::reply_text
