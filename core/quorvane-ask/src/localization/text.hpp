// Character classes and case mappings the localization functions share.
#pragma once

#include <string>
#include <string_view>

namespace quorvane_ask::localization::text {

// U+2018, U+2019, U+0060 and U+00B4 read as the ASCII apostrophe.
char32_t fold_apostrophe(char32_t c);
// The Alphabetic property, or a number (general category Nd, Nl or No).
bool is_alphanumeric(char32_t c);
bool is_alphabetic(char32_t c);
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);
bool is_white_space(char32_t c);

// Full Unicode lower-casing (root locale).
std::string lower(std::string_view s);
// The first character upper-cased in full (one may become several), the
// rest unchanged.
std::string upper_first(std::string_view s);

// At most 500 characters: a longer text loses its leading white space and,
// still too long, is cut after its 500th character and loses its trailing
// white space.
std::string bounded(std::string_view question);

}  // namespace quorvane_ask::localization::text
