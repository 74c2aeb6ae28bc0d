/*
 * Turns the journal's three page flags into the one notice to show, and clears them together.
 */
#include "emptied/page_owed.hpp"

#include "emptied/journal.hpp"

namespace quorvane::emptied {

std::string_view wire_word(PageOwed page) {
    switch (page) {
        case PageOwed::Emptied:
            return "emptied";
        case PageOwed::Wiped:
            return "wiped";
        case PageOwed::Replaced:
            return "replaced";
    }
    return "emptied";
}

std::optional<PageOwed> leaving_page_owed(const auth::Owed& owed) {
    const auth::OwedParts parts = owed.read();
    // A committed wipe has both page and page_wiped set, so testing page first would answer
    // Emptied for it.
    if (parts.page_wiped) return PageOwed::Wiped;
    if (parts.page) return PageOwed::Emptied;
    if (parts.page_replaced) return PageOwed::Replaced;
    return std::nullopt;
}

void leaving_page_cleared(auth::Owed& owed) {
    (void)owed.update(journal::page_cleared);
}

}  // namespace quorvane::emptied
