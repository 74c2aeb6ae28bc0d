// Categories that share a name. Two devices can each create a category of
// one name before they first sync; once their ops merge the notebook holds
// two live category records the user sees as one. The plan says how such
// categories collapse so that every device, seeing the same records, reaches
// the same result: the member with the smallest record id survives, the
// others are deleted, their notes and trashed notes move to the survivor, and
// the survivor takes over the best shortcut, colour and about text among
// them. A category deleted while a same-name twin already existed sends its
// notes to that twin too. The plan is computed afresh from the stored sync
// metadata each time; carrying it out is Engine::merge_same_names.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/registers.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::same_name {

// One set of live categories whose names share a key.
struct Group {
    RecordId destination;             // the member with the smallest id; it survives
    std::vector<RecordId> others;     // every other member, by id; they are deleted
    // What the destination takes over: at most a shortcut (1), a colour (2)
    // and an about text (4), each Text, in that order.
    std::vector<std::pair<std::uint8_t, RegisterValue>> writes;

    friend bool operator==(const Group&, const Group&) = default;
};

struct Plan {
    std::vector<Group> groups;  // by name key, bytewise
    // From every merged-away member, and from every deleted category with a
    // live twin named before the delete, to the surviving category.
    std::map<RecordId, RecordId> moved;

    // The plan of the notebook's stored category metadata; damaged rows are
    // passed over.
    static SyncResult<Plan> read(quorvane_storage::Connection& conn);

    // A group to merge, or a live note or trashed entry still in a category
    // that `moved` sends elsewhere.
    SyncResult<bool> has_work(quorvane_storage::Connection& conn) const;

    friend bool operator==(const Plan&, const Plan&) = default;
};

// Where the plan sends notes of the category: none for a destination or a
// category in no group. One lookup; no chain is followed.
SyncResult<std::optional<RecordId>> destination_of(quorvane_storage::Connection& conn, const RecordId& category);

// ---- the steps of the plan, open for their tests ----

// How good a candidate value is, best last.
enum class RankClass : std::uint8_t {
    Blank = 0,     // empty or white space only
    Suffixed = 1,  // a shortcut: the default or another member's, then digits
    Known = 2,     // the default shortcut, a known colour or about text
    Custom = 3,
};

struct Ranked {
    std::string value;          // "" when the register is absent or not Text
    std::uint64_t position = 0;  // index among the known values matched
    std::optional<Stamp> stamp;  // of the slot the value came from
    std::size_t member = 0;     // index in the group, 0 the destination
    RankClass rank = RankClass::Blank;
};

struct Fields {
    Ranked shortcut;
    Ranked colour;
    Ranked about;
};

// The name key of a category record: of its Text name register, else "".
std::string key_of(const RecordMeta& record);

// Live members with a name, by name key, each list by record id.
std::map<std::string, std::vector<const RecordMeta*>> live_by_key(std::span<const RecordMeta> records);

// The ranked values of each member (in the order given, which is id order).
std::vector<Fields> rank_members(const std::string& key, std::span<const RecordMeta* const> members);

// Greater when `a` is the better value of one field.
std::strong_ordering better(const Ranked& a, const Ranked& b);

}  // namespace quorvane_sync::same_name
