// Recognising this device's own ops among pulled ones: the ops the stored
// state already reflects are echoes and are dropped before merging; ops on
// records whose stored creation time is later than the op were never merged
// and always count.
#pragma once

#include <set>
#include <span>
#include <utility>
#include <vector>

#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/state.hpp"

namespace quorvane_sync::engine {

using RecordSet = std::set<std::pair<DocType, RecordId>>;

// The records, held by the state, on which `device` made an op earlier than
// the record's stored creation time (a note's creation-time write counts as
// the op's time when earlier).
RecordSet never_merged(std::span<const std::vector<Op>> batches, const State& state, const DeviceId& device);

// Copies of the ops to merge, in their order: every op of another device,
// and each own op that the state does not fully reflect yet or whose record
// is never merged or protected.
std::vector<Op> drop_echoes(std::span<const Op> ops, const State& state, const DeviceId& device,
                            const RecordSet& protected_records);

// The state holds the op's record with the op's stamp as its delete stamp or
// as the stamp of one of the written registers.
bool holds_stamp(const State& state, const Op& op);

}  // namespace quorvane_sync::engine
