#include "quorvane_sync/merge.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace quorvane_sync {
namespace {

constexpr std::uint8_t kTextTag = 1;

// The first entry of `list` newer than `hlc`, if any.
const LineageEntry* first_after(const std::vector<LineageEntry>* list, Hlc hlc) {
    if (list == nullptr) return nullptr;
    auto at = std::upper_bound(list->begin(), list->end(), hlc,
                               [](Hlc h, const LineageEntry& e) { return h < e.hlc; });
    return at == list->end() ? nullptr : &*at;
}

const std::vector<LineageEntry>* list_of(const Lineage& lineage, const LineageKey& key) {
    auto at = lineage.find(key);
    return at == lineage.end() ? nullptr : &at->second;
}

const std::string* merge_text_of(const RegisterValue& value) {
    return std::get_if<std::string>(&value.value);
}

ConflictCopy merge_copy_of(const RecordId& id, const Stamp& losing, const std::string& text) {
    return ConflictCopy{derive_copy_id(id, losing), id, losing, text, DocType::note()};
}

// Whether one of the two writes, the later, was made on a version newer than
// the other by the device that made both: it had the earlier one then (and
// kept a copy of whatever it met against it), so the earlier was overwritten,
// however late either arrives here. A base older than the device's own
// earlier write was given on purpose (a local version written over an
// account's) and is judged as any other.
bool on_own_later(const Op& op, const RegisterSlot& slot, Hlc later_base) {
    if (op.device != slot.stamp.device) return false;
    return later_base > std::min(op.hlc, slot.stamp.hlc);
}

// A text written on a version was written by someone who had that version
// and chose to write over it: the version was overwritten, not lost. A copy
// kept of it, because the write over it had not arrived when another
// device's write displaced it, is taken back, so that what ends as a copy
// is the same whatever order the writes came in.
void end_copies_overwritten(State& state, const RecordId& record, Hlc base, Hlc written) {
    if (base >= written) return;
    std::erase_if(state.conflicts, [&](const auto& entry) {
        const ConflictCopy& copy = entry.second;
        return copy.created.hlc == base && copy.original == record;
    });
}

void lower_created(RecordMeta& record, std::uint64_t ms) {
    if (static_cast<std::uint64_t>(record.created) > ms) record.created = static_cast<std::int64_t>(ms);
}

}  // namespace

std::size_t LineageKeyHash::operator()(const LineageKey& key) const noexcept {
    const std::size_t h = std::hash<std::string>{}(key.id.text());
    return h ^ (static_cast<std::size_t>(key.doc.code()) << 8 | key.tag) * 0x9E3779B97F4A7C15ull;
}

std::strong_ordering total_order(const Op& a, const Op& b) {
    if (auto c = a.hlc <=> b.hlc; c != 0) return c;
    if (auto c = a.device.text() <=> b.device.text(); c != 0) return c;
    if (auto c = a.doc.code() <=> b.doc.code(); c != 0) return c;
    if (auto c = a.record.text() <=> b.record.text(); c != 0) return c;
    const auto ea = a.encode();
    const auto eb = b.encode();
    return std::lexicographical_compare_three_way(ea.begin(), ea.end(), eb.begin(), eb.end());
}

Lineage lineage_of(std::span<const Op> ops, const KeepWrite& keep) {
    Lineage lineage;
    for (const auto& op : ops) {
        for (const auto& write : op.writes) {
            if (!keep(op, write)) continue;
            lineage[LineageKey{op.doc, op.record, write.tag}].push_back({op.hlc, write.base});
        }
    }
    for (auto& [key, list] : lineage) {
        std::stable_sort(list.begin(), list.end(),
                         [](const LineageEntry& x, const LineageEntry& y) { return x.hlc < y.hlc; });
    }
    return lineage;
}

void merge_into(State& state, std::span<const Op> ops) { merge_into_beside(state, ops, Lineage{}); }

void merge_into_beside(State& state, std::span<const Op> ops, const Lineage& outside) {
    std::vector<const Op*> order;
    order.reserve(ops.size());
    for (const auto& op : ops) order.push_back(&op);
    // A local save merges its one op: no order to find, nor a sort's buffer.
    if (order.size() > 1) {
        std::stable_sort(order.begin(), order.end(),
                         [](const Op* x, const Op* y) { return total_order(*x, *y) < 0; });
    }
    // The ops' own lineage is read only where a text write loses, which a
    // write into a new record never does: it is built then, once.
    std::optional<Lineage> own;

    std::vector<ConflictCopy> copies;
    for (const Op* op : order) {
        if (!op->doc.is_known()) continue;
        // A creation time has a stored form only up to the end of year 9999;
        // an op stamped later (a clock set far ahead) counts as made then.
        const std::uint64_t ms =
            std::min(physical_of(op->hlc), static_cast<std::uint64_t>(kLastCalendarMs));
        auto& record = state.record_mut(op->doc, op->record, static_cast<std::int64_t>(ms));
        lower_created(record, ms);
        const Stamp stamp = op->stamp();
        if (op->is_delete) {
            if (!record.deleted || stamp > *record.deleted) record.deleted = stamp;
            continue;
        }
        const auto schema = schema_of(op->doc);
        const bool note = op->doc.is_note();
        copies.clear();
        std::optional<Hlc> overwritten;
        for (const auto& write : op->writes) {
            // The version a write replaced existed when its base was
            // stamped, so the note did: an edit whose note's creation op
            // never arrived does not make the edit's time its creation.
            if (note && write.base && physical_of(*write.base) > 0) {
                lower_created(record, std::min(physical_of(*write.base), static_cast<std::uint64_t>(kLastCalendarMs)));
            }
            if (note && write.tag == kCreatedTag) {
                if (const auto* v = std::get_if<std::int64_t>(&write.value.value); v && *v >= 0) {
                    lower_created(record, static_cast<std::uint64_t>(*v));
                }
                continue;
            }
            if (write.tag >= schema.size()) continue;
            if (write.value.kind() != schema[write.tag].kind) continue;
            auto& slot = record.slots[write.tag];
            if (!slot) {
                slot = RegisterSlot{write.base, stamp, write.value};
                continue;
            }
            const bool text_register = note && write.tag == kTextTag;
            // A write over the version in the slot leaves no copy of any other.
            if (text_register && write.base && *write.base != slot->stamp.hlc && !state.conflicts.empty()) {
                overwritten = write.base;
            }
            if (stamp > slot->stamp) {
                if (text_register) {
                    const bool concurrent =
                        !write.base || (*write.base != slot->stamp.hlc && !on_own_later(*op, *slot, *write.base));
                    const auto* old_text = merge_text_of(slot->value);
                    const auto* new_text = merge_text_of(write.value);
                    if (concurrent && old_text && new_text && *old_text != *new_text) {
                        copies.push_back(merge_copy_of(op->record, slot->stamp, *old_text));
                    }
                }
                slot = RegisterSlot{write.base, stamp, write.value};
                continue;
            }
            if (!text_register) continue;
            // However late it arrives here, it was overwritten where it was made.
            if (slot->base && on_own_later(*op, *slot, *slot->base)) continue;
            // The write loses: was it overwritten by a write made on top of it?
            std::optional<LineageEntry> successor;
            if (slot->stamp.hlc > op->hlc) successor = LineageEntry{slot->stamp.hlc, slot->base};
            const LineageKey key{op->doc, op->record, write.tag};
            if (!own) own = lineage_of(ops, [](const Op&, const RegisterWrite&) { return true; });
            for (const Lineage* lineage : {static_cast<const Lineage*>(&*own), &outside}) {
                const auto* next = first_after(list_of(*lineage, key), op->hlc);
                if (next && (!successor || next->hlc < successor->hlc)) successor = *next;
            }
            const bool concurrent = !successor || !successor->base || *successor->base != op->hlc;
            const auto* kept = merge_text_of(slot->value);
            const auto* lost = merge_text_of(write.value);
            if (concurrent && kept && lost && *kept != *lost) {
                copies.push_back(merge_copy_of(op->record, stamp, *lost));
            }
        }
        for (auto& copy : copies) state.add_conflict(std::move(copy));
        if (overwritten) end_copies_overwritten(state, op->record, *overwritten, op->hlc);
    }
}

}  // namespace quorvane_sync
