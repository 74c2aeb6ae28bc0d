/*
 * Asks the model for other ways to phrase a question and filters what comes back. probes sends
 * messages and hands the reply to parse, which takes the first balanced array and accepts its
 * strings in order. A failed call or an unreadable reply gives an empty list, not an error.
 */
#include "intent/fanout.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "composer/utf8.hpp"
#include "intent/balanced.hpp"
#include "intent/prompts.hpp"
#include "localization/text.hpp"
#include "quorvane_support/strict_json.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::intent::fanout {

namespace {

constexpr std::size_t kPhrasings = 3;

// Beyond ASCII, characters in the three Unicode number categories count too, such as "½" and "Ⅳ";
// number words like "three" do not.
bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Collects unbroken runs of numeric characters as views into the text: "room 12, 3.5" gives "12",
// "3" and "5". The text must outlive the result.
std::vector<std::string_view> digit_runs(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = quorvane_support::utf8::decode(text, at);
        if (is_numeric(d.scalar)) {
            if (start == std::string_view::npos) start = at;
        } else if (start != std::string_view::npos) {
            out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        }
        at += d.length;
    }
    // A run that reaches the end has no later character to close it.
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

}  // namespace

std::vector<ChatMessage> messages(std::string_view question) {
    return {ChatMessage{std::string(prompts::fanout), Role::System},
            ChatMessage{std::string(question), Role::User}};
}

std::vector<std::string> probes(std::string_view question, LlmClient& model,
                                const LlmRequestMeta& meta) {
    auto reply = model.complete(messages(question), LlmMode::Fanout, meta);
    if (!reply) return {};
    return parse(*reply, question);
}

std::vector<std::string> parse(std::string_view reply, std::string_view question) {
    const auto slice = first_balanced(reply, '[', ']');
    if (!slice) return {};
    const auto parsed = quorvane_support::json::parse_strict(*slice);
    if (!parsed || !parsed->is_array()) return {};
    const auto asked = digit_runs(question);
    std::vector<std::string> accepted;
    std::vector<std::string> seen;  // lower-cased
    for (const auto& element : *parsed) {
        // The cap counts accepted phrasings, so a fourth element can take the place of a rejected
        // one.
        if (accepted.size() == kPhrasings) break;
        if (!element.is_string()) continue;
        const std::string_view phrasing = composer::utf8::trim(
            element.get_ref<const std::string&>(), localization::text::is_white_space);
        if (phrasing.empty()) continue;
        const auto numbers = digit_runs(phrasing);
        // Runs are compared whole and as text: a question with "2024" does not cover "24", nor
        // does "7" cover "07".
        const bool invented =
            std::any_of(numbers.begin(), numbers.end(), [&](std::string_view run) {
                return std::find(asked.begin(), asked.end(), run) == asked.end();
            });
        if (invented) continue;
        // Repeats are found without regard to case, while the accepted phrasing keeps the model's
        // own casing.
        std::string lowered = localization::text::lower(phrasing);
        if (std::find(seen.begin(), seen.end(), lowered) != seen.end()) continue;
        seen.push_back(std::move(lowered));
        accepted.emplace_back(phrasing);
    }
    return accepted;
}

}  // namespace quorvane_ask::intent::fanout
