/*
 * Turns a hot-key text into a set of modifier bits and one keysym name. The parser cuts the text
 * at "+" from left to right and tries each trimmed token first as a modifier, then as a key,
 * through lookups that work on lower-cased names. Modifiers may repeat, but the single key must
 * come last. The first problem ends the parse with an error that quotes the whole input.
 */
#include "shell/accelerator.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "quorvane_support/ascii.hpp"
#include "quorvane_support/debug_quoted.hpp"

namespace quorvane::shell {

using quorvane_support::fail;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required, because std::tolower is undefined for negative values
    // other than EOF, which bytes above 127 can be where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Zero means "not a modifier". That works as a test because every bit in the table is nonzero.
std::uint8_t modifier_named(const std::string& name) {
    static constexpr std::array<std::pair<const char*, std::uint8_t>, 14> kModifiers{{
        {"shift", kShift},
        {"control", kControl},
        {"ctrl", kControl},
        {"cmdorctrl", kControl},
        {"commandorcontrol", kControl},
        {"cmdorcontrol", kControl},
        {"commandorctrl", kControl},
        {"alt", kAlt},
        {"option", kAlt},
        {"altgr", kAlt},
        {"super", kSuper},
        {"meta", kSuper},
        {"cmd", kSuper},
        {"command", kSuper},
    }};
    for (const auto& [spelling, bit] : kModifiers)
        if (name == spelling) return bit;
    return 0;
}

// Named keys, lower-cased, to their keysym names.
const char* named_key(const std::string& name) {
    static constexpr std::array<std::pair<const char*, const char*>, 36> kKeys{{
        {"space", "space"},
        {"enter", "Return"},
        {"return", "Return"},
        {"tab", "Tab"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
        {"escape", "Escape"},
        {"esc", "Escape"},
        {"insert", "Insert"},
        {"arrowup", "Up"},
        {"arrowdown", "Down"},
        {"arrowleft", "Left"},
        {"arrowright", "Right"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"},
        {"backslash", "backslash"},
        {"slash", "slash"},
        {"comma", "comma"},
        {"period", "period"},
        {"semicolon", "semicolon"},
        {"quote", "apostrophe"},
        {"bracketleft", "bracketleft"},
        {"bracketright", "bracketright"},
        {"minus", "minus"},
        {"equal", "equal"},
        {"backquote", "grave"},
        {"plus", "plus"},
        {"numpadadd", "KP_Add"},
        {"numpadsubtract", "KP_Subtract"},
        {"printscreen", "Print"},
    }};
    for (const auto& [spelling, keysym] : kKeys)
        if (name == spelling) return keysym;
    return nullptr;
}

// Tries the named keys, then a single letter or digit, then F1 to F24. "Q" gives "q" and "f4"
// gives "F4", while a lone "f" is the letter, since the function-key branch needs two or three
// characters.
std::optional<std::string> key_named(const std::string& token) {
    const std::string name = lower(token);
    if (const char* keysym = named_key(name)) return keysym;
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            n = n * 10 + (c - '0');
        }
        // The number is rebuilt from its value, so "f04" also becomes "F4"; "f0" and "f25" fall
        // through to none.
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
    return std::nullopt;
}

}  // namespace

// In "Ctrl++" the first cut gives "Ctrl" and leaves "+". The search then starts at position 1,
// finds no separator, and the remaining "+" is the key. "Ctrl+" leaves an empty rest and fails as
// an empty token.
quorvane_support::Result<Accelerator, std::string> parse_accelerator(std::string_view text) {
    const std::string quoted = quorvane_support::debug_quoted(text);
    if (quorvane_support::ascii::trim(text).empty())
        return fail("cannot parse accelerator " + quoted + ": empty token");
    Accelerator accelerator;
    bool have_key = false;
    std::string_view rest = text;
    while (true) {
        // A "+" right after a separator (or at the start) is the plus key.
        std::size_t plus = rest.find('+', rest.starts_with('+') ? 1 : 0);
        const std::string token(quorvane_support::ascii::trim(rest.substr(0, plus)));
        if (token.empty()) return fail("cannot parse accelerator " + quoted + ": empty token");
        // Tested before the token is classified, so anything after the key is refused, even a
        // modifier: "Q+Ctrl" reports more than one key.
        if (have_key) return fail("cannot parse accelerator " + quoted + ": more than one key");
        if (const std::uint8_t bit = modifier_named(lower(token))) {
            // Combining with OR makes a repeated modifier harmless: "Ctrl+Control+Q" sets the
            // Control bit once.
            accelerator.modifiers |= bit;
        } else if (auto key = key_named(token == "+" ? "plus" : token)) {
            accelerator.keysym = *key;
            have_key = true;
        } else {
            return fail("cannot parse accelerator " + quoted + ": unknown key \"" + token + "\"");
        }
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    // Reached with modifiers alone, as in "Ctrl+Shift", where each token was valid but none named
    // a key.
    if (!have_key)
        return fail("cannot parse accelerator " + quoted + ": no key after the modifiers");
    return accelerator;
}

}  // namespace quorvane::shell
