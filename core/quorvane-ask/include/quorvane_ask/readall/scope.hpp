// The notes a read-all would read: the first n of its scope, pinned notes
// first and then the newest, loaded from the notebook under a token
// allowance and made record lines.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <functional>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/error.hpp>
#include <quorvane_storage/repository.hpp>
#include <vector>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/lease.hpp"
#include "quorvane_ask/readall/lines.hpp"

namespace quorvane_ask::readall::scope {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;

// The first n notes of a scope, in two orders.
struct TakeN {
    std::vector<Uuid> ordered;  // in scope order; only ids the scope holds
    std::vector<Uuid> taken;    // pinned first, then the newest unpinned
    std::uint32_t from_pinned = 0;
    friend bool operator==(const TakeN&, const TakeN&) = default;
};

struct Scope {
    std::vector<Uuid> in_scope;  // newest first
    std::vector<Uuid> pinned;    // the pinned notes among them
    std::uint32_t total = 0;     // the length of in_scope, capped at the type's top

    // A scope whose total is counted from `in_scope`.
    static Scope of(std::vector<Uuid> in_scope, std::vector<Uuid> pinned);
    TakeN take_n(std::uint32_t n) const;
};

// What the caller allows one read-all: the tokens one model call carries
// and the most calls one read-all may take.
struct Limits {
    std::uint32_t call_tokens = 0;
    std::uint32_t max_calls = 0;
    std::uint64_t allowance() const {
        return static_cast<std::uint64_t>(call_tokens) * static_cast<std::uint64_t>(max_calls);
    }
};

struct Loaded {
    std::vector<lines::LeanNote> notes;  // in the order of `ordered`
    std::uint32_t missing = 0;           // taken ids, among those examined, whose note is gone
};

// Reads the notes of some ids that still exist, in the order of the ids.
using ChunkReader = std::function<quorvane_storage::StorageResult<std::vector<Entry>>(
    quorvane_storage::Connection&, const std::vector<Uuid>&)>;

// The taken notes, read in chunks of at most 250 ids inside one lease,
// until their one-line estimates pass the allowance; the note that passes
// it stays. A lease that does not run fails with Cancelled; a storage
// failure discards what was read.
AskResult<Loaded> load(NotebookLease& lease, const TakeN& take, const Limits& limits,
                       const date::time_zone* zone);
AskResult<Loaded> load(NotebookLease& lease, const TakeN& take, const Limits& limits,
                       const date::time_zone* zone, const ChunkReader& read);

inline constexpr std::size_t chunk_ids = 250;

}  // namespace quorvane_ask::readall::scope
