// Parked shortcuts: when two categories came to share a shortcut through
// sync, the loser's stored shortcut becomes U+FFFD, the winner's 36-character
// id and, optionally, U+FFFD followed by the shortcut that was set aside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::sync {

struct Parked {
    std::string id;                    // the 36 characters after the first U+FFFD
    std::optional<std::string> word;   // the set-aside shortcut, when one follows
};

// The stored shortcut of a category whose `word` is held by `holder`:
// U+FFFD, the holder's id, U+FFFD and the word set aside.
std::string parked_marker(std::string_view holder, std::string_view word);

// None unless `text` is a parked marker.
std::optional<Parked> parse_parked_shortcut(std::string_view text);

// Strips markers one after another and gives the innermost set-aside word; a
// marker without one gives ""; a text that is no marker comes back unchanged.
std::string unparked_shortcut(std::string_view text);

}  // namespace quorvane::sync
