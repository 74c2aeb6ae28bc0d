// Forgetting: a note deleted for good on one device leaves every device's
// trash through a forget op (every write to register 254), which purges the
// note wherever it is still deleted under an older delete stamp. The record's
// sync metadata stays; only the trash row goes. Writers run inside the
// caller's write transaction.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::engine {

template <class T>
using ForgetResult = quorvane_support::Result<T, SyncError>;

// A note op, not a delete, with writes, every one of them to register 254.
bool is_forget(const Op& op);
// (the other ops, the forget ops), each in the given order.
std::pair<std::vector<Op>, std::vector<Op>> split_forgets(std::span<const Op> ops);

// The note has stored metadata and is deleted in it.
ForgetResult<bool> delete_now_reaches_peers(quorvane_storage::Connection& conn, const RecordId& note);
// The record is deleted under a delete stamp strictly older than `stamp`.
bool forgets_over(const RecordMeta& record, const Stamp& stamp);
// Removes the trash rows the forget ops purge; answers how many went.
ForgetResult<std::uint64_t> forget_listed(quorvane_storage::Connection& conn, const State& state,
                                          std::span<const Op> forgets);
// Removes a record's notebook row and its conflict rows; the trash is left.
ForgetResult<void> forget_record(quorvane_storage::Connection& conn, DocType doc, const RecordId& id);

}  // namespace quorvane_sync::engine
