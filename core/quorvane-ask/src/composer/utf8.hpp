// Stepping over UTF-8 text by Unicode scalar value for the composer's cuts;
// a malformed byte reads as U+FFFD and is stepped over alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_ask::composer::utf8 {

// The character at `at` and the offset after it.
char32_t next(std::string_view text, std::size_t& at);
// The offset where the character before `at` starts.
std::size_t previous(std::string_view text, std::size_t at);
void append(std::string& out, char32_t c);
// `text` without the characters `drop` holds at either end.
std::string_view trim(std::string_view text, bool (*drop)(char32_t));
// `text` without the `is_space` characters at either end.
std::string_view trim_spaces(std::string_view text);

}  // namespace quorvane_ask::composer::utf8
