/*
 * Reads a clean-up choice from JSON strictly, member by member, and returns the first problem
 * found as a message.
 */
#include "cleanup/choice.hpp"

#include <algorithm>

namespace quorvane::cleanup {

using quorvane_support::fail;

namespace {

// Empty text counts as blank too, since all_of holds for an empty range.
bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

}  // namespace

quorvane_support::Result<CleanupChoice, std::string> read_choice(const nlohmann::json& value) {
    if (!value.is_object()) return fail(std::string("expected a clean-up choice object"));
    CleanupChoice choice;
    // Kind has a default of Local, so without this flag an object lacking `kind` would pass as a
    // local choice.
    bool kind_seen = false;
    for (const auto& [key, member] : value.items()) {
        if (key == "kind") {
            // A `kind` that is not a string equals neither word and ends in the same refusal.
            if (member == "local")
                choice.kind = CleanupChoice::Kind::Local;
            else if (member == "byok")
                choice.kind = CleanupChoice::Kind::Byok;
            else
                return fail(std::string("unknown variant for `kind`, expected `local` or `byok`"));
            kind_seen = true;
        } else if (key == "prompt") {
            if (member.is_null()) continue;
            if (!member.is_string()) return fail(std::string("expected a string for `prompt`"));
            const auto& text = member.get_ref<const std::string&>();
            // The text is stored untrimmed; blank only decides whether it counts as present.
            if (!blank(text)) choice.prompt = text;
        } else {
            return fail("unknown field `" + key + "`, expected `kind` or `prompt`");
        }
    }
    if (!kind_seen) return fail(std::string("missing field `kind`"));
    return choice;
}

}  // namespace quorvane::cleanup
