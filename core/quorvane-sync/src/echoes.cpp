/*
 * Compares ops with the record metadata of a State, mostly by stamp, with every lookup going
 * through one helper. drop_echoes first runs never_merged over the same ops, then weighs each op
 * against that set, the protected set and the stored record. The state is only read.
 */
#include "echoes.hpp"

#include <cstdint>
#include <variant>

#include "quorvane_sync/registers.hpp"

namespace quorvane_sync::engine {

namespace {

const RecordMeta* held_record(const State& state, const Op& op) {
    const auto found = state.records.find(RecordKey{op.record, op.doc});
    return found == state.records.end() ? nullptr : &found->second;
}

// A note's creation-time write whose value is a time at or after the epoch.
std::optional<std::int64_t> echo_created_ms(const Op& op, const RegisterWrite& write) {
    if (!op.doc.is_note() || write.tag != kCreatedTag) return std::nullopt;
    const auto* ms = std::get_if<std::int64_t>(&write.value.value);
    if (!ms || *ms < 0) return std::nullopt;
    return *ms;
}

bool write_reflected(const Op& op, const RecordMeta& record, const RegisterWrite& write) {
    // A creation time is judged by value, not by stamp: with record.created at 1000, a write of
    // 1200 is reflected and one of 900 is not. A write with no usable time counts as reflected.
    if (op.doc.is_note() && write.tag == kCreatedTag) {
        const auto ms = echo_created_ms(op, write);
        return !ms || *ms >= record.created;
    }
    if (write.tag >= record.slots.size()) return false;
    const auto& slot = record.slots[write.tag];
    return slot && slot->stamp >= op.stamp();
}

bool reflected(const Op& op, const RecordMeta& record) {
    // A delete is judged by the delete stamp alone. For other ops a single unreflected write keeps
    // the whole op, and an op with no writes is reflected.
    if (op.is_delete) return record.deleted && *record.deleted >= op.stamp();
    for (const auto& write : op.writes) {
        if (!write_reflected(op, record, write)) return false;
    }
    return true;
}

}  // namespace

RecordSet never_merged(std::span<const std::vector<Op>> batches, const State& state, const DeviceId& device) {
    RecordSet out;
    for (const auto& batch : batches) {
        for (const auto& op : batch) {
            if (op.device != device) continue;
            const RecordMeta* record = held_record(state, op);
            if (!record) continue;
            auto made = static_cast<std::int64_t>(physical_of(op.hlc));
            for (const auto& write : op.writes) {
                // An op stamped 5000 that writes creation time 3000 counts as made at 3000, so a
                // record created at 4000 is listed.
                if (const auto ms = echo_created_ms(op, write); ms && *ms < made) made = *ms;
            }
            if (made < record->created) out.emplace(op.doc, op.record);
        }
    }
    return out;
}

std::vector<Op> drop_echoes(std::span<const Op> ops, const State& state, const DeviceId& device,
                            const RecordSet& protected_records) {
    const std::vector<Op> batch(ops.begin(), ops.end());
    const RecordSet unmerged = never_merged(std::span<const std::vector<Op>>(&batch, 1), state, device);
    std::vector<Op> kept;
    for (const auto& op : ops) {
        const std::pair<DocType, RecordId> key{op.doc, op.record};
        const RecordMeta* record = held_record(state, op);
        // The null test must come before reflected, which dereferences the record.
        const bool keep = op.device != device || unmerged.contains(key) || protected_records.contains(key) ||
                          !record || !reflected(op, *record);
        if (keep) kept.push_back(op);
    }
    return kept;
}

bool holds_stamp(const State& state, const Op& op) {
    const RecordMeta* record = held_record(state, op);
    if (!record) return false;
    const Stamp stamp = op.stamp();
    // An empty delete stamp never equals a stamp, so a record that is not deleted goes on to its
    // slots.
    if (record->deleted == stamp) return true;
    for (const auto& write : op.writes) {
        if (write.tag < record->slots.size() && record->slots[write.tag] &&
            record->slots[write.tag]->stamp == stamp) {
            return true;
        }
    }
    return false;
}

}  // namespace quorvane_sync::engine
