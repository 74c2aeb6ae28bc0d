// The timeline's pages and counts, read on the reader.
#pragma once

#include "commands/notebook_access.hpp"

namespace quorvane::commands {

// The most entries one page may carry: each brings its stored vector.
inline constexpr std::int64_t kPageLimitCap = 1000;

Answer entries_page(Invocation& call);
Answer entries_count(Invocation& call);

}  // namespace quorvane::commands
