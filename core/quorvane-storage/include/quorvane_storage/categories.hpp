// The user's categories: rows of "category", their display order, who holds
// a shortcut or a name, the parked-shortcut form, and the two ways category
// names are compared: `fold` (case and accents ignored) and `name_key` (case,
// surrounding white space and composition ignored, accents kept). The
// collation "localizedCaseInsensitiveCompare" orders names by their folded
// form.
//
// None of the operations opens a transaction; `upsert` reads and then writes,
// so callers that need it atomic run it inside quorvane_storage::write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::categories {

using domain::Uuid;

// One category. Its display position ("sortOrder") is stored in the row but
// travels beside the record, never in it.
struct Category {
    Uuid id;
    std::string name;
    std::string shortcut;  // unique among rows, compared byte for byte
    std::string colorHex;  // stored as given
    std::string about;

    friend bool operator==(const Category&, const Category&) = default;
};

// A category with its stored "sortOrder".
using Ordered = std::pair<Category, std::int64_t>;

inline constexpr std::string_view COLLATION = "localizedCaseInsensitiveCompare";

// Columns 0 to 4 of a category read ("id", "name", "shortcut", "colorHex",
// "about"). An id that is not canonical is the conversion failure of column 0.
StorageResult<Category> decode_category(const Row& row);

// In display order: "sortOrder", then name under the collation.
StorageResult<std::vector<Category>> all(Connection& conn);

// In id order, each with its "sortOrder".
StorageResult<std::vector<Ordered>> all_with_order(Connection& conn);

// The first row (in id order) that does not decode, or none.
StorageResult<std::optional<repository::Damaged>> first_damaged(Connection& conn);

// The "sortOrder" a save of this category takes: its stored one, else the
// place after every existing category.
StorageResult<std::int64_t> order_for(Connection& conn, const Uuid& id);

// The "sortOrder" a new category takes: the place after every stored one.
// A caller inserting many reads it once and counts on from it.
StorageResult<std::int64_t> order_after_all(Connection& conn);

// Inserts after every existing category, or updates the row with that id
// keeping its "sortOrder".
StorageResult<void> upsert(Connection& conn, const Category& category);

// Inserts or updates with the given "sortOrder".
StorageResult<void> upsert_with_order(Connection& conn, const Category& category, std::int64_t sort_order);

// Deletes the row, when there is one; entries naming the category keep it.
// Named `remove` because `delete` is a keyword.
StorageResult<void> remove(Connection& conn, const Uuid& id);

// Writes each id's position in the list into its "sortOrder".
StorageResult<void> reorder(Connection& conn, const std::vector<Uuid>& ids);

// Another category whose shortcut is exactly `shortcut` (case-sensitive),
// leaving out `except`.
StorageResult<std::optional<Uuid>> shortcut_holder(Connection& conn, std::string_view shortcut,
                                                   const std::optional<Uuid>& except);

// Whether a save of a category may take a name.
enum class NameUse { Free, Taken };

// Taken when another row's name has the same name_key as `name` and the row
// of `own` (ids compared ignoring ASCII case) does not: a category that
// already shares its name with another may keep it. A name whose key is empty
// is always free. Rows whose id or name is not text are passed over.
StorageResult<NameUse> name_use(Connection& conn, std::string_view name, std::string_view own);

// A parked shortcut: when two categories came to share a shortcut (through
// sync, or an import into a notebook that holds it), the one that gives way
// stores U+FFFD, a 36-character id, U+FFFD and the shortcut it set aside
// (which may be empty, or itself parked). An older form stops after the id:
// U+FFFD and the id alone, 39 bytes, setting nothing aside.
struct Parked {
    std::string id;                   // the 36 characters after the first U+FFFD, upper-cased
    std::optional<std::string> word;  // the set-aside shortcut, when a non-empty one follows
    bool old_form = false;            // the 39-byte form, with no second U+FFFD
};

// The stored shortcut of a category whose `word` is held by `holder`.
std::string parked_marker(std::string_view holder, std::string_view word);

// None unless `text` is a parked marker.
std::optional<Parked> parse_parked_shortcut(std::string_view text);

// Strips markers one after another and gives the innermost set-aside word; a
// marker without one gives ""; a text that is no marker comes back unchanged.
std::string unparked_shortcut(std::string_view text);

// Canonical decomposition, marks dropped, each character lower-cased on its
// own (full mapping, no context). Nothing else changes.
std::string fold(std::string_view text);

// White space trimmed, canonical composition, whole-text lower-casing (with
// the final-sigma rule). Accents stay.
std::string name_key(std::string_view text);

// The collation's comparison: -1, 0 or 1 by the bytes of the folded texts,
// ill-formed UTF-8 read as U+FFFD.
int compare_names(std::string_view a, std::string_view b);

// Registers "localizedCaseInsensitiveCompare" for UTF-8 text on the connection.
StorageResult<void> register_collation(Connection& conn);

}  // namespace quorvane_storage::categories
