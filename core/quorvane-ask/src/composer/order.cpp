/*
 * Decides the order in which notes are written into a prompt and supplies the small texts around
 * them. serialization_order returns positions into the entries, grouped by category through
 * grouped, without moving the entries themselves. glossary_block explains the categories that
 * occur among the entries, and cluster_clause tells how a note relates to older ones on the same
 * subject.
 */
#include <unicode/uchar.h>

#include <algorithm>
#include <set>

#include "composer/prompt_texts.hpp"
#include "composer/utf8.hpp"
#include "quorvane_ask/composer/prompt.hpp"

namespace quorvane_ask::composer::prompt {
namespace {

constexpr std::size_t glossary_lines = 6;
constexpr std::size_t definition_length = 200;

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace

// The static empty map gives the returned reference something lasting to point at when no names
// were supplied.
const CategoryNames& PromptInputs::names() const {
    static const CategoryNames none;
    return category_names ? *category_names : none;
}

const CategoryAbouts& PromptInputs::abouts() const {
    static const CategoryAbouts none;
    return category_abouts ? *category_abouts : none;
}

std::optional<std::string> PromptInputs::cluster_clause(std::size_t index) const {
    if (histories.empty()) return std::nullopt;
    // histories runs parallel to entries, each slot holding the older notes of that entry. The + 1
    // counts the entry itself, so two older notes give "the latest of 3 notes about this".
    if (index < histories.size() && !histories[index].empty()) {
        return "the latest of " + std::to_string(histories[index].size() + 1) +
               " notes about this";
    }
    // An entry without a history of its own may still be an older member of another entry's, which
    // is matched by id.
    for (const auto& history : histories) {
        for (const Entry& older : history) {
            if (older.id == entries[index].id) return "an earlier note about the same thing";
        }
    }
    return std::nullopt;
}

// Covers positions from `from` up to but not including `to`. Groups come in the order their
// category first appears, and entries without a category share one group. With categories A, B, A
// the result holds both A positions, oldest first, and then B.
std::vector<std::size_t> grouped(std::span<const Entry> entries, std::size_t from, std::size_t to) {
    std::vector<std::optional<quorvane_storage::domain::Uuid>> keys;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = from; i < to; ++i) {
        const auto& key = entries[i].categoryID;
        const auto found = std::find(keys.begin(), keys.end(), key);
        if (found == keys.end()) {
            keys.push_back(key);
            groups.push_back({i});
        } else {
            groups[static_cast<std::size_t>(found - keys.begin())].push_back(i);
        }
    }
    std::vector<std::size_t> order;
    for (auto& group : groups) {
        // Stable, so entries with the same creation time keep their input order.
        std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
            return entries[a].createdAt < entries[b].createdAt;
        });
        order.insert(order.end(), group.begin(), group.end());
    }
    return order;
}

std::vector<std::size_t> serialization_order(const PromptInputs& inputs) {
    const std::size_t n = inputs.entries.size();
    if (inputs.structured == Structured::None && n >= 2) {
        // Without a confident count all entries are confident and the related part is empty. The
        // clamp keeps both ranges inside the entries if the count is too large.
        const std::size_t c = std::min(inputs.confident.value_or(n), n);
        std::vector<std::size_t> order = grouped(inputs.entries, 0, c);
        const std::vector<std::size_t> related = grouped(inputs.entries, c, n);
        // The two parts are grouped separately, so a related note never moves ahead of a confident
        // one even when they share a category.
        order.insert(order.end(), related.begin(), related.end());
        return order;
    }
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    return order;
}

std::string glossary_block(const PromptInputs& inputs) {
    std::set<quorvane_storage::domain::Uuid> seen;
    std::vector<std::string> lines;
    for (const Entry& entry : inputs.entries) {
        if (lines.size() == glossary_lines) break;
        // The category is recorded before its name and definition are looked up, so one that lacks
        // either is skipped once and not searched again.
        if (!entry.categoryID || !seen.insert(*entry.categoryID).second) continue;
        const auto name = inputs.names().find(*entry.categoryID);
        if (name == inputs.names().end() || name->second.empty()) continue;
        const auto about = inputs.abouts().find(*entry.categoryID);
        if (about == inputs.abouts().end()) continue;
        std::string definition(utf8::trim(about->second, is_white_space));
        if (definition.empty()) continue;
        // Keeps each definition on its own single line of the block.
        std::replace(definition.begin(), definition.end(), '\n', ' ');
        // Cutting by grapheme cluster avoids splitting a character in the middle.
        lines.push_back("- " + name->second + ": " +
                        std::string(Graphemes::make(definition).head(definition_length)));
    }
    // No lines means an empty string, without even the header or its leading line breaks, so the
    // result can be appended as it is.
    if (lines.empty()) return {};
    std::string block = "\n\n" + std::string(texts::glossary_header);
    for (const std::string& line : lines) block += "\n" + line;
    return block;
}

}  // namespace quorvane_ask::composer::prompt
