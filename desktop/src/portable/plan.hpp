// What an import writes and skips, decided before anything is written, so
// that the writes can run in one transaction.
//
// Categories are compared by id, then by name key (the import's "Work" meets
// the notebook's "work": the notebook's is kept and the document's entries
// follow it), then by folded shortcut (a new category whose shortcut is
// taken is still written, so that its entries never point at a
// category that does not exist: its shortcut is parked, the way sync parks a
// shortcut two categories claim, naming the category that holds it). Entries
// are compared by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvane::portable {

// One category as the plan compares it: ids upper-cased, the shortcut folded
// and the name reduced to its key by the notebook's own rules.
struct CategoryKeys {
    std::string id;
    std::string folded_shortcut;
    std::string name_key;
};

struct EntryKeys {
    std::string id;
    std::optional<std::string> category_id;
};

struct ImportPlan {
    struct CategoryWrite {
        std::size_t index;  // into the document's categories
        // When its shortcut is taken: the id of the category that holds it
        // (distinct for every parked write, so the stored markers never clash).
        std::optional<std::string> parked_under;
    };
    struct EntryWrite {
        std::size_t index;                       // into the document's entries
        std::optional<std::string> category_id;  // after the remap
    };
    std::vector<CategoryWrite> categories;
    std::vector<EntryWrite> entries;
    std::uint64_t skipped_categories = 0;
    std::uint64_t skipped_entries = 0;
};

// The categories' half of a plan: the writes, and where the entries of each
// category kept under a notebook category of the same name go instead.
struct CategoryPlan {
    std::vector<ImportPlan::CategoryWrite> writes;
    std::map<std::string, std::string> remap;  // document category id -> notebook category id
    std::uint64_t skipped = 0;
};
CategoryPlan plan_categories(const std::vector<CategoryKeys>& present_categories,
                             const std::vector<CategoryKeys>& document_categories);

// The entries' half, one entry at a time in document order, so that an
// import can write entries while the rest of its document is still read.
class EntryPlanner {
public:
    EntryPlanner(const std::vector<std::string>& present_entry_ids, std::map<std::string, std::string> remap);

    // Where an entry goes: nothing when it is skipped (its id is stored, or
    // an earlier entry of the document had it), else its category after the
    // remap.
    std::optional<std::optional<std::string>> place(const std::string& id,
                                                    const std::optional<std::string>& category_id);
    std::uint64_t skipped() const noexcept { return skipped_; }

private:
    std::unordered_set<std::string> ids_;
    std::map<std::string, std::string> remap_;
    std::uint64_t skipped_ = 0;
};

// `present_*` is the notebook's content for a merge, empty for a replace.
ImportPlan plan_import(const std::vector<std::string>& present_entry_ids,
                       const std::vector<CategoryKeys>& present_categories,
                       const std::vector<CategoryKeys>& document_categories,
                       const std::vector<EntryKeys>& document_entries);

// The answer of an import, in its key order.
struct ImportSummary {
    std::uint64_t entries = 0;
    std::uint64_t categories = 0;
    std::uint64_t removed = 0;
    std::uint64_t skipped_entries = 0;
    std::uint64_t skipped_categories = 0;
    std::uint64_t failed_entries = 0;
    std::uint64_t failed_categories = 0;

    std::string json() const;
    friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

}  // namespace quorvane::portable
