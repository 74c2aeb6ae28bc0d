/*
 * Decides what an import will write, working on keys alone and touching no storage. Categories are
 * planned first, giving the ones to write and a remap from document ids to the ids kept in their
 * place. Entries are then placed one at a time through that remap. Planned writes refer to records
 * by their index in the document's lists, so those lists must keep their order until the plan is
 * carried out.
 */
#include "portable/plan.hpp"

#include <map>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane::portable {
namespace {

// Of two notebook categories with one name key the one whose id sorts first
// (shorter first, then byte order) is the one kept.
bool sorts_before(const std::string& a, const std::string& b) {
    // Length decides first, so "b" comes before "aa", which plain string order would reverse.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

CategoryPlan plan_categories(const std::vector<CategoryKeys>& present_categories,
                             const std::vector<CategoryKeys>& document_categories) {
    std::set<std::string> category_ids;
    std::map<std::string, std::string> shortcuts;  // folded shortcut -> the id a clash parks under
    std::map<std::string, std::string> names;  // name key -> category id
    for (const auto& c : present_categories) {
        category_ids.insert(c.id);
        // emplace leaves an existing key alone, so the first category listed with a shortcut is
        // its holder.
        shortcuts.emplace(c.folded_shortcut, c.id);
        if (c.name_key.empty()) continue;
        auto [it, inserted] = names.emplace(c.name_key, c.id);
        if (!inserted && sorts_before(c.id, it->second)) it->second = c.id;
    }

    CategoryPlan plan;
    std::map<std::string, std::string>& remap = plan.remap;
    for (std::size_t i = 0; i < document_categories.size(); ++i) {
        const CategoryKeys& c = document_categories[i];
        // The id alone decides, whatever else differs. Ids planned for writing join the set below,
        // so a repeat within the document is skipped as well.
        if (category_ids.count(c.id)) {
            ++plan.skipped;
            continue;
        }
        if (!c.name_key.empty()) {
            // A known name under a new id is folded into the category that has it: if the
            // notebook's P and the document's X share a name key, X is not written and entries in
            // X go to P. Empty keys are never matched, so nameless categories stay separate.
            if (auto named = names.find(c.name_key); named != names.end()) {
                remap[c.id] = named->second;
                ++plan.skipped;
                continue;
            }
        }
        std::optional<std::string> parked_under;
        if (auto held = shortcuts.find(c.folded_shortcut); held != shortcuts.end()) {
            // The holder is read before it is replaced. If A holds a shortcut and the document
            // brings B and then C with the same one, B parks under A and C under B.
            parked_under = held->second;
            held->second = c.id;  // a later clash parks under this one
        } else {
            shortcuts.emplace(c.folded_shortcut, c.id);
        }
        plan.writes.push_back({i, std::move(parked_under)});
        category_ids.insert(c.id);
        if (!c.name_key.empty()) names.emplace(c.name_key, c.id);
    }
    return plan;
}

EntryPlanner::EntryPlanner(const std::vector<std::string>& present_entry_ids, std::map<std::string, std::string> remap)
    : ids_(present_entry_ids.begin(), present_entry_ids.end()), remap_(std::move(remap)) {}

// The outer optional says whether to write the entry, the inner one which category it gets, if
// any. An id already present or already placed gives an empty outer value and counts as skipped. A
// category id without a remap passes through unchanged.
std::optional<std::optional<std::string>> EntryPlanner::place(const std::string& id,
                                                              const std::optional<std::string>& category_id) {
    if (!ids_.insert(id).second) {
        ++skipped_;
        return std::nullopt;
    }
    std::optional<std::string> category = category_id;
    if (category) {
        if (auto to = remap_.find(*category); to != remap_.end()) category = to->second;
    }
    return category;
}

ImportPlan plan_import(const std::vector<std::string>& present_entry_ids,
                       const std::vector<CategoryKeys>& present_categories,
                       const std::vector<CategoryKeys>& document_categories,
                       const std::vector<EntryKeys>& document_entries) {
    CategoryPlan categories = plan_categories(present_categories, document_categories);
    ImportPlan plan;
    plan.categories = std::move(categories.writes);
    plan.skipped_categories = categories.skipped;
    EntryPlanner entries(present_entry_ids, std::move(categories.remap));
    for (std::size_t i = 0; i < document_entries.size(); ++i) {
        const EntryKeys& e = document_entries[i];
        // The test looks at the outer optional only, so an entry without a category is still
        // planned.
        if (auto category = entries.place(e.id, e.category_id)) plan.entries.push_back({i, std::move(*category)});
    }
    plan.skipped_entries = entries.skipped();
    return plan;
}

std::string ImportSummary::json() const {
    // The ordered type writes the keys in the order they are set here, where plain json would sort
    // them by name.
    nlohmann::ordered_json out;
    out["entries"] = entries;
    out["categories"] = categories;
    out["removed"] = removed;
    out["skippedEntries"] = skipped_entries;
    out["skippedCategories"] = skipped_categories;
    out["failedEntries"] = failed_entries;
    out["failedCategories"] = failed_categories;
    return out.dump();
}

}  // namespace quorvane::portable
