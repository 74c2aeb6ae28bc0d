// The chat messages of one answer turn: the question-and-answer prompt with
// its two bands of numbered notes, or the recap and list prompts, with the
// conversation's history between the system and the final user message.
// Notes are the user's saved data: each note's text sits inside its own
// numbered block and is never read as a slot or an instruction here.
// Everything is a pure function of its inputs and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/chat.hpp"
#include "quorvane_ask/composer/note_lines.hpp"

namespace quorvane_ask::composer::prompt {

using CategoryAbouts = std::map<quorvane_storage::domain::Uuid, std::string>;

enum class Structured { None, Recap, List };

// The inputs of one answer turn. The entries, maps and histories are
// borrowed for the duration of the call.
struct PromptInputs {
    // How many leading entries form the confident band.
    std::optional<std::size_t> confident;
    std::string question;
    std::span<const Entry> entries;
    ZonedDateTime now;
    const CategoryNames* category_names = nullptr;
    const CategoryAbouts* category_abouts = nullptr;
    // Aligned with `entries`: the older notes retrieval folded under each.
    std::span<const std::vector<Entry>> histories;
    std::optional<std::string> what;
    std::uint64_t token_budget = 3500;
    std::uint64_t confident_limit = 400;
    std::uint64_t related_limit = 120;
    bool list_shaped = false;
    Structured structured = Structured::None;
    AskLanguage language = AskLanguage::En;

    const CategoryNames& names() const;
    const CategoryAbouts& abouts() const;
    // That the note stands for several versions of one thing.
    std::optional<std::string> cluster_clause(std::size_t index) const;
};

using PromptTexts = std::pair<std::string, std::string>;  // (system, user)

std::vector<ChatMessage> build_messages(const PromptInputs& inputs,
                                        std::span<const ChatMessage> history);
PromptTexts build_qa_prompt(const PromptInputs& inputs);
PromptTexts build_structured_prompt(const PromptInputs& inputs, bool list);
std::string glossary_block(const PromptInputs& inputs);
// Note number k names entries[order[k - 1]]; citations map back through it.
std::vector<std::size_t> serialization_order(const PromptInputs& inputs);
// Indices from..to−1 by category, groups in order of their first member,
// each group oldest first.
std::vector<std::size_t> grouped(std::span<const Entry> entries, std::size_t from, std::size_t to);

}  // namespace quorvane_ask::composer::prompt
