/*
 * Works out which categories count as one by name, which of them survives, and which shortcut,
 * colour and description the survivor takes over. Plan::read loads the category metadata,
 * live_by_key groups it with the lowest id first, and rank_members and better pick the values to
 * carry. The result is a list of groups plus a map from each category given up to its survivor.
 * Nothing is written here: has_work and destination_of only query the plan, and the engine carries
 * it out.
 */
#include "engine/same_name.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_support/ascii.hpp"
#include "quorvane_support/utf8.hpp"
#include "quorvane_support/white_space.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::same_name {

namespace {

// Tags index RecordMeta::slots and mean something only together with the record's type: 2 is the
// colour of a category but the category of a note.
constexpr std::uint8_t kNameTag = 0;
constexpr std::uint8_t kShortcutTag = 1;
constexpr std::uint8_t kColourTag = 2;
constexpr std::uint8_t kAboutTag = 4;
constexpr std::uint8_t kNoteCategoryTag = 2;

// Counts as a known colour under every name key, though behind the key's own colours.
constexpr std::string_view kFallbackColour = "#C62828";

// The defaults of the categories every notebook starts with, by name key.
struct KnownCategory {
    // Compared exactly with the output of name_key, so it must be written in that form.
    std::string_view key;
    std::string_view shortcut;
    // Order matters: the index becomes Ranked::position, and the earlier colour wins.
    std::array<std::string_view, 2> colours;  // "" past the last
    std::string_view about;
};

constexpr std::array<KnownCategory, 3> kKnownCategories = {{
    {"work", "work", {"#E89B17", ""}, "my job \u2014 meetings, deadlines, colleagues"},
    {"ideas", "idea", {"#8A5BD6", "#2898D8"}, "things to try, make, or look into someday"},
    {"personal", "personal", {"#B84FC9", "#EB2A60"}, "family, friends, home, errands"},
}};

// Points into the static table, or is null for a name without defaults.
const KnownCategory* known_category(std::string_view key) {
    for (const auto& known : kKnownCategories) {
        if (known.key == key) return &known;
    }
    return nullptr;
}

// The key's known colours followed by the fallback.
std::vector<std::string_view> known_colours(const KnownCategory* known) {
    std::vector<std::string_view> colours;
    if (known) {
        for (auto colour : known->colours) {
            if (!colour.empty()) colours.push_back(colour);
        }
    }
    // Last, so its position depends on the key: 1 for "work", 2 for "ideas", and 0 for a name
    // without defaults.
    colours.push_back(kFallbackColour);
    return colours;
}

// The slot list may be shorter than the tag, so the size is checked before indexing.
const RegisterSlot* present_slot(const RecordMeta& record, std::uint8_t tag) {
    if (tag >= record.slots.size() || !record.slots[tag]) return nullptr;
    return &*record.slots[tag];
}

// Null for a missing slot and also for one that holds something other than text.
const std::string* text_of(const RegisterSlot* slot) {
    return slot ? std::get_if<std::string>(&slot->value.value) : nullptr;
}

bool is_blank(std::string_view value) { return quorvane_support::white_space::trim(value).empty(); }

// `prefix` (not empty) followed by one or more ASCII digits.
bool is_suffixed_copy(std::string_view value, std::string_view prefix) {
    // "idea2" is a suffixed copy of "idea"; "idea" and "idea2b" are not. The size test matters
    // because all_of is true for an empty range.
    if (prefix.empty() || value.size() <= prefix.size() || !value.starts_with(prefix)) return false;
    const auto digits = value.substr(prefix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

RankClass shortcut_class(std::string_view value, const KnownCategory* known, std::span<const std::string> listed,
                         std::size_t self) {
    if (is_blank(value)) return RankClass::Blank;
    if (known && value == known->shortcut) return RankClass::Known;
    if (known && is_suffixed_copy(value, known->shortcut)) return RankClass::Suffixed;
    for (std::size_t other = 0; other < listed.size(); ++other) {
        if (other != self && is_suffixed_copy(value, listed[other])) return RankClass::Suffixed;
    }
    return RankClass::Custom;
}

// The best non-blank value of one field, the lower member winning full ties.
const Ranked* carried(const std::vector<Fields>& fields, Ranked Fields::*field) {
    // Points into `fields`, which must outlive the result. Null means every member's value is
    // blank, and then the caller writes nothing for that field.
    const Ranked* best = nullptr;
    for (const auto& member : fields) {
        const Ranked& candidate = member.*field;
        if (candidate.rank == RankClass::Blank) continue;
        // better falls back on the member index, so two different members never compare equal and
        // a candidate replaces the best only by beating it.
        if (!best || better(*best, candidate) != std::strong_ordering::greater) best = &candidate;
    }
    return best;
}

// Needs a non-empty list in live_by_key's order: the first member becomes the destination, the
// rest are merged away.
Group group_of(const std::string& key, const std::vector<const RecordMeta*>& members) {
    Group group{members.front()->id, {}, {}};
    for (std::size_t i = 1; i < members.size(); ++i) group.others.push_back(members[i]->id);
    const auto fields = rank_members(key, members);
    if (const auto* shortcut = carried(fields, &Fields::shortcut)) {
        // Added even when the destination already has this value; the save in Mutation drops
        // registers that would not change.
        group.writes.emplace_back(kShortcutTag, RegisterValue::text(shortcut->value));
    }
    if (const auto* colour = carried(fields, &Fields::colour)) {
        // That save compares text exactly, so a difference in case alone is filtered here: a newer
        // "#aabbcc" does not overwrite the destination's "#AABBCC".
        if (!quorvane_support::ascii::equal_ignoring_case(colour->value, fields.front().colour.value)) {
            group.writes.emplace_back(kColourTag, RegisterValue::text(colour->value));
        }
    }
    if (const auto* about = carried(fields, &Fields::about)) {
        group.writes.emplace_back(kAboutTag, RegisterValue::text(about->value));
    }
    return group;
}

// A live note whose category register still names the category.
SyncResult<bool> holds_live_note(quorvane_storage::Connection& conn, const RecordId& category) {
    for (const auto& id : QV_TRY(quorvane_storage::repository::ids_in_category(conn, category.uuid()))) {
        // Must agree with the test the merge applies before moving a note. If this were looser,
        // has_work would keep reporting work that moves nothing.
        const auto stored = QV_TRY(store::meta::load(conn, DocType::note(), RecordId(id)));
        if (!stored || !stored->is_live()) continue;
        const auto* named = present_slot(*stored, kNoteCategoryTag);
        if (!named) continue;
        const auto* uuid = std::get_if<std::optional<quorvane_storage::domain::Uuid>>(&named->value.value);
        if (uuid && *uuid && (*uuid)->text() == category.text()) return true;
    }
    return false;
}

}  // namespace

std::string key_of(const RecordMeta& record) {
    const auto* name = text_of(present_slot(record, kNameTag));
    // A record without a name is keyed as an empty name, and live_by_key leaves empty keys out, so
    // looking one up there finds no group.
    return quorvane_storage::categories::name_key(name ? *name : std::string_view{});
}

// The result points into `records`, which must stay in place while the map is used.
std::map<std::string, std::vector<const RecordMeta*>> live_by_key(std::span<const RecordMeta> records) {
    std::map<std::string, std::vector<const RecordMeta*>> by_key;
    for (const auto& record : records) {
        if (!record.is_live() || !present_slot(record, kNameTag)) continue;
        auto key = key_of(record);
        if (key.empty()) continue;
        by_key[std::move(key)].push_back(&record);
    }
    for (auto& [key, members] : by_key) {
        // Sorting by id makes the survivor independent of the order in which the records were
        // loaded.
        std::stable_sort(members.begin(), members.end(),
                         [](const RecordMeta* a, const RecordMeta* b) { return a->id.text() < b->id.text(); });
    }
    return by_key;
}

// The result runs parallel to `members`, and the index doubles as the final tie-break, so the
// order passed in affects the outcome.
std::vector<Fields> rank_members(const std::string& key, std::span<const RecordMeta* const> members) {
    const KnownCategory* known = known_category(key);
    const auto colours = known_colours(known);

    // Gathered before any ranking, since a shortcut's class depends on what the other members
    // list. A member without one adds an empty string to keep the indexes aligned.
    std::vector<std::string> listed;
    for (const auto* member : members) {
        const auto* shortcut = text_of(present_slot(*member, kShortcutTag));
        listed.push_back(shortcut ? engine::unparked_shortcut(*shortcut) : std::string());
    }

    std::vector<Fields> fields;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const RecordMeta& member = *members[i];
        auto ranked_from = [&](std::uint8_t tag) {
            const auto* slot = present_slot(member, tag);
            const auto* text = text_of(slot);
            // Starts as Blank and stays so unless the field's own check below finds a value that
            // is not blank.
            Ranked ranked{text ? *text : std::string(), 0, std::nullopt, i, RankClass::Blank};
            if (slot) ranked.stamp = slot->stamp;
            return ranked;
        };

        Ranked shortcut = ranked_from(kShortcutTag);
        // The unparked text replaces the raw register, so it is what gets ranked and what the
        // survivor is given.
        shortcut.value = listed[i];
        shortcut.rank = shortcut_class(shortcut.value, known, listed, i);

        Ranked colour = ranked_from(kColourTag);
        if (!is_blank(colour.value)) {
            colour.rank = RankClass::Custom;
            for (std::size_t at = 0; at < colours.size(); ++at) {
                // Under "personal", "#eb2a60" matches at position 1 despite its case, so it loses
                // to "#B84FC9" at 0 and beats the fallback at 2.
                if (quorvane_support::ascii::equal_ignoring_case(colour.value, colours[at])) {
                    colour.rank = RankClass::Known;
                    colour.position = at;
                    break;
                }
            }
        }

        Ranked about = ranked_from(kAboutTag);
        if (!is_blank(about.value)) {
            // Only the exact default text is Known; a description with the slightest edit counts
            // as Custom.
            about.rank = known && about.value == known->about ? RankClass::Known : RankClass::Custom;
        }
        fields.push_back(Fields{std::move(shortcut), std::move(colour), std::move(about)});
    }
    return fields;
}

// `greater` means that `a` is the one to keep, even where it wins by being smaller, as with
// positions and lengths.
std::strong_ordering better(const Ranked& a, const Ranked& b) {
    using std::strong_ordering;
    // Relies on the order in which RankClass declares its values; reordering them changes which
    // values survive.
    if (a.rank != b.rank) return a.rank > b.rank ? strong_ordering::greater : strong_ordering::less;
    switch (a.rank) {
        // Length comes before text, so "idea2" beats "idea10" although "idea10" sorts first. What
        // is left after that falls to the member index.
        case RankClass::Suffixed: {
            const auto a_count = quorvane_support::utf8::scalar_count(a.value);
            const auto b_count = quorvane_support::utf8::scalar_count(b.value);
            if (a_count != b_count) return a_count < b_count ? strong_ordering::greater : strong_ordering::less;
            if (a.value != b.value) return a.value < b.value ? strong_ordering::greater : strong_ordering::less;
            break;
        }
        case RankClass::Known:
            if (a.position != b.position) {
                return a.position < b.position ? strong_ordering::greater : strong_ordering::less;
            }
            break;
        case RankClass::Custom:
            // The newer stamp wins, and a stamped value beats one without. The stamps differ here,
            // so at most one of them is missing.
            if (a.stamp != b.stamp) {
                if (!b.stamp) return strong_ordering::greater;
                if (!a.stamp) return strong_ordering::less;
                return *b.stamp < *a.stamp ? strong_ordering::greater : strong_ordering::less;
            }
            break;
        case RankClass::Blank: break;
    }
    if (a.member == b.member) return strong_ordering::equal;
    return a.member < b.member ? strong_ordering::greater : strong_ordering::less;
}

SyncResult<Plan> Plan::read(quorvane_storage::Connection& conn) {
    const auto categories = QV_TRY(store::meta::load_doc(conn, DocType::category()));
    const auto by_key = live_by_key(categories);

    Plan plan;
    for (const auto& [key, members] : by_key) {
        // A name held by one live category needs no merge, but it stays in `by_key` for the
        // deleted records below.
        if (members.size() < 2) continue;
        plan.groups.push_back(group_of(key, members));
        // With ids a, b and c under one key, b and c both map to a.
        for (const auto& other : plan.groups.back().others) plan.moved.insert_or_assign(other, members.front()->id);
    }

    // A deleted category whose twin was named before the delete sends its
    // notes to that name's survivor.
    for (const auto& record : categories) {
        if (!record.deleted || record.is_live()) continue;
        const auto found = by_key.find(key_of(record));
        if (found == by_key.end()) continue;
        const auto& members = found->second;
        // With a delete at clock value 50, a live member named at 40 lets the notes move. If the
        // only one was named at 60, the name came after the delete and the notes stay.
        const bool named_before = std::any_of(members.begin(), members.end(), [&](const RecordMeta* member) {
            const auto* name = present_slot(*member, kNameTag);
            return name && name->stamp.hlc < record.deleted->hlc;
        });
        if (named_before) plan.moved.insert_or_assign(record.id, members.front()->id);
    }
    return plan;
}

SyncResult<bool> Plan::has_work(quorvane_storage::Connection& conn) const {
    // A group has at least one member to remove, so it is work by itself.
    if (!groups.empty()) return true;
    // Deleted categories can stay in `moved` long after their notes have gone, so an entry counts
    // only while a live note or a trash row still names its source.
    for (const auto& [from, to] : moved) {
        if (QV_TRY(holds_live_note(conn, from))) return true;
        if (QV_TRY(quorvane_storage::trash::holds_category(conn, from.uuid()))) return true;
    }
    return false;
}

// Builds the whole plan for each call, which loads all category metadata. Empty means the category
// has no survivor to move to.
SyncResult<std::optional<RecordId>> destination_of(quorvane_storage::Connection& conn, const RecordId& category) {
    const auto plan = QV_TRY(Plan::read(conn));
    // One lookup is enough: destinations are the first live member of their group, while sources
    // are later members or deleted records, so moves do not chain.
    const auto found = plan.moved.find(category);
    if (found == plan.moved.end()) return std::optional<RecordId>{};
    return std::optional<RecordId>(found->second);
}

}  // namespace quorvane_sync::same_name
