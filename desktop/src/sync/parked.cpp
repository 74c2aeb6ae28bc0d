/*
 * Builds and takes apart the text that stands in for a parked shortcut. The parser checks it piece
 * by piece from the front, and the unwrapping loop calls the parser until the rest is no marker.
 */
#include "sync/parked.hpp"

#include <quorvane_storage/domain.hpp>

namespace quorvane::sync {

namespace {
constexpr std::string_view kMark = "\xEF\xBF\xBD";  // U+FFFD
}

std::string parked_marker(std::string_view holder, std::string_view word) {
    std::string marker;
    marker.reserve(2 * kMark.size() + holder.size() + word.size());
    marker.append(kMark).append(holder).append(kMark).append(word);
    return marker;
}

std::optional<Parked> parse_parked_shortcut(std::string_view text) {
    if (text.substr(0, kMark.size()) != kMark) return std::nullopt;
    text.remove_prefix(kMark.size());
    if (text.size() < 36) return std::nullopt;
    if (!quorvane_storage::domain::Uuid::parse(text.substr(0, 36))) return std::nullopt;
    Parked parked{std::string(text.substr(0, 36)), std::nullopt};
    text.remove_prefix(36);
    if (text.empty()) return parked;
    if (text.substr(0, kMark.size()) != kMark) return std::nullopt;
    text.remove_prefix(kMark.size());
    if (!text.empty()) parked.word = std::string(text);
    return parked;
}

std::string unparked_shortcut(std::string_view text) {
    std::string current(text);
    // The loop ends because each further round drops at least 42 bytes: two 3-byte marks and the
    // 36-character id.
    while (auto parked = parse_parked_shortcut(current)) {
        if (!parked->word) return "";
        current = *parked->word;
    }
    return current;
}

}  // namespace quorvane::sync
