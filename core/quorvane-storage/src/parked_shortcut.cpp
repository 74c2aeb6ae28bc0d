/*
 * Writes and reads the marker that parks a shortcut under a holder's id: U+FFFD, the id, U+FFFD,
 * the word. Parsing also takes an id with nothing after it, the old form, and unparking peels
 * nested markers down to the plain word.
 */
#include "quorvane_storage/categories.hpp"

namespace quorvane_storage::categories {

namespace {
constexpr std::string_view MARK = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t PARKED_ID_LENGTH = 36;
}

// Nothing is checked here: a holder that is not a 36-byte id gives a marker that does not parse
// back.
std::string parked_marker(std::string_view holder, std::string_view word) {
    std::string marker;
    marker.reserve(2 * MARK.size() + holder.size() + word.size());
    marker.append(MARK).append(holder).append(MARK).append(word);
    return marker;
}

std::optional<Parked> parse_parked_shortcut(std::string_view text) {
    if (text.substr(0, MARK.size()) != MARK) return std::nullopt;
    text.remove_prefix(MARK.size());
    if (text.size() < PARKED_ID_LENGTH) return std::nullopt;
    auto id = Uuid::parse(text.substr(0, PARKED_ID_LENGTH));
    if (!id) return std::nullopt;
    Parked parked{id->text(), std::nullopt, false};
    text.remove_prefix(PARKED_ID_LENGTH);
    if (text.empty()) {
        parked.old_form = true;
        return parked;
    }
    // One or two bytes after the id are never a marker: the second U+FFFD
    // alone takes three.
    if (text.substr(0, MARK.size()) != MARK) return std::nullopt;
    text.remove_prefix(MARK.size());
    // With nothing after the second mark, word stays unset and old_form false.
    if (!text.empty()) parked.word = std::string(text);
    return parked;
}

std::string unparked_shortcut(std::string_view text) {
    std::string current(text);
    // Each round with a word strips 3 + 36 + 3 = 42 bytes, so the loop ends.
    while (auto parked = parse_parked_shortcut(current)) {
        if (!parked->word) return "";
        current = *parked->word;
    }
    return current;
}

}  // namespace quorvane_storage::categories
