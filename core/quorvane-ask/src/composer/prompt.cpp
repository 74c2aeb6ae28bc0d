/*
 * Builds the text sent to the model from a PromptInputs value. build_messages picks a route by
 * inputs.structured: the question route numbers the notes in a chosen order and stops adding weak
 * matches at a token budget, while the recap and list route writes one detail line per entry with
 * no budget check. Both routes fill the slots of a fixed template and put the glossary block after
 * it as the system text. The chat history then goes between that system text and the user text.
 * These functions keep no state between calls.
 */
#include "quorvane_ask/composer/prompt.hpp"

#include <algorithm>
#include <limits>

#include "composer/budget.hpp"
#include "composer/english_dates.hpp"
#include "composer/numbered_block.hpp"
#include "composer/prompt_texts.hpp"
#include "localization/render.hpp"
#include "quorvane_ask/localization/lines.hpp"

namespace quorvane_ask::composer::prompt {
namespace {

std::string today(const PromptInputs& inputs) { return english::long_date(inputs.now.local()); }

// Compares against max - b so that the overflowing sum is never computed. A wrapped total would
// come out small, and qa_user's budget test would start passing again.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// index selects the entry, while number is the 1-based place printed in the prompt, which the
// model cites. The two differ whenever serialization_order moves a note.
std::string note_block(const PromptInputs& inputs, std::size_t index, std::size_t number,
                       std::uint64_t limit) {
    const Entry& entry = inputs.entries[index];
    std::vector<std::string> tags = annotation_parts(entry, inputs.names(), inputs.now);
    tags.push_back(noted_phrase(entry.createdAt, inputs.now));
    if (auto clause = inputs.cluster_clause(index)) tags.push_back(std::move(*clause));
    return numbered_block(number, tags,
                          query_snippet(annotated_text(entry, inputs.now), inputs.question, limit));
}

std::string qa_system(const PromptInputs& inputs) {
    // An unset confident count does not equal 0, so it adds no hedge; qa_user treats unset as "all
    // confident".
    const bool hedge = !inputs.entries.empty() && inputs.confident == std::size_t{0};
    // A rule that does not apply becomes an empty string. Each rule text brings its own leading
    // line break, so no empty bullet is left behind.
    const localization::Slots slots = {
        {"today", today(inputs)},
        {"nothing_found", localization::refusal_text(false, inputs.language)},
        {"hedge_rule", hedge ? std::string(texts::hedge_rule) : std::string()},
        {"clarify_rule",
         inputs.entries.size() >= 2 ? std::string(texts::clarify_rule) : std::string()},
        {"list_rule", inputs.list_shaped ? std::string(texts::list_rule) : std::string()},
    };
    // The glossary is appended after the slots are filled, so braces in the user's own wording are
    // not read as slots.
    return localization::fill_verbatim(texts::answer_prompt, slots) + glossary_block(inputs);
}

std::string qa_user(const PromptInputs& inputs) {
    std::string user = "Question: " + inputs.question + "\n\nNotes:\n";
    const std::size_t n = inputs.entries.size();
    if (n == 0) return user + std::string(texts::no_new_notes);
    // Clamping keeps order[k - 1] within the n notes: a confident count of 7 with 3 entries
    // becomes 3.
    const std::size_t c = std::min(inputs.confident.value_or(n), n);
    const std::vector<std::size_t> order = serialization_order(inputs);
    // A single confident note may use the whole token budget, since no other confident note shares
    // it.
    const std::uint64_t confident_limit = c == 1 ? inputs.token_budget : inputs.confident_limit;
    std::vector<std::string> confident;
    std::uint64_t total = 0;
    // Confident notes are all kept, even past the budget; their cost just leaves less for the
    // related ones.
    for (std::size_t k = 1; k <= c; ++k) {
        confident.push_back(note_block(inputs, order[k - 1], k, confident_limit));
        total = saturating_add(total, budget::estimated_tokens(confident.back()));
    }
    std::vector<std::string> related;
    for (std::size_t k = c + 1; k <= n; ++k) {
        std::string block = note_block(inputs, order[k - 1], k, inputs.related_limit);
        total = saturating_add(total, budget::estimated_tokens(block));
        // The first related note that goes over ends the loop, and later, smaller ones are not
        // tried. With a budget of 1000, 900 already used and related notes of 80, 50 and 10, just
        // the 80 is added.
        if (total > inputs.token_budget) break;
        related.push_back(std::move(block));
    }
    user += c == 0 ? std::string(texts::no_confident_matches) : joined(confident, "\n");
    if (!related.empty()) {
        user += "\n\n" + std::string(texts::related_header) + "\n" + joined(related, "\n");
    }
    return user + "\n\n" + std::string(texts::date_words_reminder);
}

}  // namespace

PromptTexts build_qa_prompt(const PromptInputs& inputs) {
    return {qa_system(inputs), qa_user(inputs)};
}

PromptTexts build_structured_prompt(const PromptInputs& inputs, bool list) {
    const std::string_view fallback = list ? "the user's items" : "the user's recent notes";
    const localization::Slots slots = {
        {"what", inputs.what.value_or(std::string(fallback))},
        {"today", today(inputs)},
        {"text_date_rule", std::string(texts::text_date_rule)},
    };
    std::string system =
        localization::fill_verbatim(list ? texts::list_prompt : texts::recap_prompt, slots) +
        glossary_block(inputs);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < inputs.entries.size(); ++i) {
        lines.push_back(detail_line(i, inputs.entries[i], inputs.now, inputs.names()));
    }
    const std::string header = inputs.what ? "Entries (" + *inputs.what + "):" : "Entries:";
    std::string user = "Question: " + inputs.question + "\n\n" + header + "\n" + joined(lines, "\n") +
                       "\n\n" + std::string(texts::date_words_reminder);
    return {std::move(system), std::move(user)};
}

std::vector<ChatMessage> build_messages(const PromptInputs& inputs,
                                        std::span<const ChatMessage> history) {
    auto [system, user] = inputs.structured == Structured::None
                              ? build_qa_prompt(inputs)
                              : build_structured_prompt(inputs, inputs.structured == Structured::List);
    std::vector<ChatMessage> messages;
    // Two extra places: the system text before the history and the new question after it.
    messages.reserve(history.size() + 2);
    messages.push_back({std::move(system), Role::System});
    messages.insert(messages.end(), history.begin(), history.end());
    messages.push_back({std::move(user), Role::User});
    return messages;
}

}  // namespace quorvane_ask::composer::prompt
