#include "quorvane_storage/categories.hpp"

namespace quorvane_storage::categories {

namespace {
constexpr std::string_view MARK = "\xEF\xBF\xBD";  // U+FFFD
}

std::string parked_marker(std::string_view holder, std::string_view word) {
    std::string marker;
    marker.reserve(2 * MARK.size() + holder.size() + word.size());
    marker.append(MARK).append(holder).append(MARK).append(word);
    return marker;
}

std::optional<Parked> parse_parked_shortcut(std::string_view text) {
    if (text.substr(0, MARK.size()) != MARK) return std::nullopt;
    text.remove_prefix(MARK.size());
    if (text.size() < 36) return std::nullopt;
    if (!Uuid::parse(text.substr(0, 36))) return std::nullopt;
    Parked parked{std::string(text.substr(0, 36)), std::nullopt};
    text.remove_prefix(36);
    if (text.empty()) return parked;
    if (text.substr(0, MARK.size()) != MARK) return std::nullopt;
    text.remove_prefix(MARK.size());
    if (!text.empty()) parked.word = std::string(text);
    return parked;
}

std::string unparked_shortcut(std::string_view text) {
    std::string current(text);
    while (auto parked = parse_parked_shortcut(current)) {
        if (!parked->word) return "";
        current = *parked->word;
    }
    return current;
}

}  // namespace quorvane_storage::categories
