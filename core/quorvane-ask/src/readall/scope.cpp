/*
 * Chooses which notes a read-all takes and loads them from storage. A selection favours pinned ids
 * and carries two lists: the order in which ids are read, and the order in which the notes are
 * handed back. Loading walks the first list in chunks, stops once the token allowance is passed,
 * and then sorts what it has by the second.
 */
#include "quorvane_ask/readall/scope.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <quorvane_storage/windows.hpp>
#include <set>
#include <unordered_map>

#include "composer/budget.hpp"
#include "readall/counts.hpp"

namespace quorvane_ask::readall::scope {

namespace {

constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();

}  // namespace

Scope Scope::of(std::vector<Uuid> in_scope, std::vector<Uuid> pinned) {
    // Must be read before the return, since the list is moved from there.
    const auto total = counts::capped_u32(in_scope.size());
    return Scope{std::move(in_scope), std::move(pinned), total};
}

// With A, B, C, D in scope, C pinned and n = 2, `taken` is C, A and `ordered` is A, C. A pinned id
// outside the scope can be taken but gets no place in `ordered`.
TakeN Scope::take_n(std::uint32_t n) const {
    TakeN out;
    const std::set<Uuid> is_pinned(pinned.begin(), pinned.end());
    for (std::size_t i = 0; i < pinned.size() && out.taken.size() < n; ++i)
        out.taken.push_back(pinned[i]);
    out.from_pinned = counts::capped_u32(out.taken.size());
    for (const auto& id : in_scope) {
        if (out.taken.size() >= n) break;
        if (!is_pinned.contains(id)) out.taken.push_back(id);
    }
    const std::set<Uuid> chosen(out.taken.begin(), out.taken.end());
    for (const auto& id : in_scope)
        if (chosen.contains(id)) out.ordered.push_back(id);
    return out;
}

AskResult<Loaded> load(NotebookLease& lease, const TakeN& take, const Limits& limits,
                       const date::time_zone* zone) {
    return load(lease, take, limits, zone, &quorvane_storage::windows::lean_entries_by_id);
}

AskResult<Loaded> load(NotebookLease& lease, const TakeN& take, const Limits& limits,
                       const date::time_zone* zone, const ChunkReader& read) {
    const std::uint64_t allowance = limits.allowance();
    using Walk = quorvane_storage::StorageResult<std::pair<std::vector<Entry>, std::uint32_t>>;
    auto walked = lease.with_conn([&](quorvane_storage::Connection& conn) -> Walk {
        std::vector<Entry> kept;
        std::uint32_t missing = 0;
        std::uint64_t running = 0;
        for (std::size_t from = 0; from < take.taken.size(); from += chunk_ids) {
            const std::size_t to = std::min(take.taken.size(), from + chunk_ids);
            const std::vector<Uuid> chunk(take.taken.begin() + static_cast<std::ptrdiff_t>(from),
                                          take.taken.begin() + static_cast<std::ptrdiff_t>(to));
            auto found = read(conn, chunk);
            if (!found) return quorvane_support::fail(std::move(found).error());
            auto& entries = found.value();
            std::size_t next = 0;
            for (const auto& id : chunk) {
                // One cursor walks the result, so the reader must return entries in the order of
                // the chunk's ids. For A, B, C with entries A and C, B fails to match and counts
                // as missing while the cursor waits at C.
                if (next < entries.size() && entries[next].id == id) {
                    const auto estimate =
                        composer::budget::estimated_tokens(lines::one_line(entries[next].text));
                    running = counts::saturating_add(running, estimate);
                    kept.push_back(std::move(entries[next]));
                    ++next;
                    // The note that crosses the allowance is kept, and ids after it are neither
                    // read nor counted as missing.
                    if (running > allowance) return std::make_pair(std::move(kept), missing);
                } else if (missing < most) {
                    ++missing;
                }
            }
        }
        return std::make_pair(std::move(kept), missing);
    });
    // Two layers can fail: an empty outer result means the walk gave no answer and is reported as
    // cancelled, while an inner failure is a storage error and is passed on.
    if (!walked) return quorvane_support::fail(AskError{LlmError::cancelled()});
    if (!*walked) return quorvane_support::fail(AskError{std::move(*walked).error()});
    auto [entries, missing] = std::move(*walked).value();

    std::unordered_map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < take.ordered.size(); ++i)
        position.emplace(take.ordered[i].text(), i);
    auto key = [&](const Entry& e) -> std::optional<std::size_t> {
        const auto found = position.find(e.id.text());
        // An empty key compares less than any position, so an entry without a place in `ordered`
        // sorts to the front.
        if (found == position.end()) return std::nullopt;
        return found->second;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return key(a) < key(b); });

    Loaded out;
    out.missing = missing;
    out.notes.reserve(entries.size());
    for (const auto& e : entries) out.notes.push_back(lines::LeanNote::of(e, zone));
    return out;
}

}  // namespace quorvane_ask::readall::scope
