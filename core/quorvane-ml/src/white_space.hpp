// Unicode white space as the tokenizers split and strip on it.
#pragma once

#include <unicode/uchar.h>

namespace quorvane_ml::detail {

inline bool is_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

}  // namespace quorvane_ml::detail
