/*
 * Puts a note's category and due date in front of its text as one parenthesised prefix, for
 * example "(Work: Office matters; due in 3 days) Call back". A part that is not known is left out,
 * and a note with neither part is returned as its bare text.
 */
#include "quorvane_ask/rerank/context.hpp"

#include <vector>

#include "planner/normalize.hpp"
#include "rerank/zone.hpp"

namespace quorvane_ask::rerank::context {
namespace {

constexpr std::size_t description_graphemes = 120;

// The count is the due day minus today, so it is negative once the day has passed: -3 gives "was
// due 3 days ago".
std::string due_part(std::int64_t days) {
    if (days == 0) return "due today";
    if (days == 1) return "due tomorrow";
    if (days == -1) return "was due yesterday";
    if (days > 1) return "due in " + std::to_string(days) + " days";
    return "was due " + std::to_string(-days) + " days ago";
}

}  // namespace

std::string document(const quorvane_storage::repository::Entry& entry,
                     const std::map<std::string, std::string>& category_names,
                     const std::map<std::string, std::string>& category_descriptions, const ZonedNow& now) {
    std::vector<std::string> parts;
    if (entry.categoryID) {
        const auto name = category_names.find(entry.categoryID->text());
        // Without a usable name the whole category part is dropped, its description included.
        if (name != category_names.end() && !name->second.empty()) {
            std::string part = name->second;
            const auto about = category_descriptions.find(entry.categoryID->text());
            if (about != category_descriptions.end() && !about->second.empty()) {
                std::string flat = about->second;
                for (char& c : flat)
                    if (c == '\n') c = ' ';
                part += ": ";
                // The cut is made in graphemes, so it does not split a character that takes
                // several bytes.
                part += flat.substr(0, planner::normalize::advance_graphemes(flat, 0, description_graphemes));
            }
            parts.push_back(std::move(part));
        }
    }
    if (entry.dueDate) {
        const auto* zone = zone_of(now);
        // Local days are subtracted, not elapsed time: at 23:30 a note due at 00:30 is "due
        // tomorrow", though only an hour away.
        parts.push_back(due_part(local_day(zone, *entry.dueDate) - local_day(zone, now.instant)));
    }
    if (parts.empty()) return entry.text;
    std::string out = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += "; ";
        out += parts[i];
    }
    out += ") ";
    out += entry.text;
    return out;
}

}  // namespace quorvane_ask::rerank::context
