// The notice the front end still owes the user after an emptying, read and
// cleared through "leaving_page_owed" and "leaving_page_cleared".
#pragma once

#include <optional>
#include <string_view>

#include "auth/owed.hpp"

namespace quorvane::emptied {

enum class PageOwed { Emptied, Wiped, Replaced };
// "emptied", "wiped", "replaced".
std::string_view wire_word(PageOwed page);

// A wipe's notice comes first, then an emptying's, then a replacement's.
std::optional<PageOwed> leaving_page_owed(const auth::Owed& owed);
// A journal that cannot be written is left as it is: the notice shows again.
void leaving_page_cleared(auth::Owed& owed);

}  // namespace quorvane::emptied
