// Which entries a page or a count covers, as an SQL predicate with bound
// values; newest-first pages with keyset paging; and the reads of stored
// embedding vectors.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::filter {

using domain::EntryKind;
using domain::Timestamp;
using domain::Uuid;
using repository::Entry;

// SQL text and its values, in parameter order. The text of one variant names
// its values ?a and ?b; renumber() makes them positional.
struct Predicate {
    std::string sql;
    std::vector<Value> values;
};

struct EntryFilter;

namespace variant {
struct All {};
struct Day {  // sort time in [start, end)
    Timestamp start;
    Timestamp end;
};
struct Range {  // creation time in [start, end)
    Timestamp start;
    Timestamp end;
};
struct InCategory {  // none: entries without a category
    std::optional<Uuid> id;
};
struct RemindersUpcoming {};
struct RemindersPast {};
struct TodosOpen {};
struct TodosDone {};
struct Pinned {};
struct Matching {  // a full-text match expression built by the query module
    std::string expression;
};
struct Kind {
    EntryKind kind;
};
struct AllOf {
    std::vector<EntryFilter> filters;
};
}  // namespace variant

struct EntryFilter {
    using All = variant::All;
    using Day = variant::Day;
    using Range = variant::Range;
    using InCategory = variant::InCategory;
    using RemindersUpcoming = variant::RemindersUpcoming;
    using RemindersPast = variant::RemindersPast;
    using TodosOpen = variant::TodosOpen;
    using TodosDone = variant::TodosDone;
    using Pinned = variant::Pinned;
    using Matching = variant::Matching;
    using Kind = variant::Kind;
    using AllOf = variant::AllOf;

    std::variant<All, Day, Range, InCategory, RemindersUpcoming, RemindersPast, TodosOpen, TodosDone, Pinned,
                 Matching, Kind, AllOf>
        value;

    template <class V>
    EntryFilter(V v) : value(std::move(v)) {}

    // The predicate with `by_update` choosing "updatedAt" over "createdAt" as
    // the sort column; `now` is used only by the reminder variants.
    Predicate predicate(bool by_update, Timestamp now) const;
};

// Replaces every ?a ... ?z by ?N, numbering the distinct letters in letter
// order from `first`; answers the text and the number of distinct letters.
std::pair<std::string, unsigned> renumber(std::string_view sql, unsigned first);

// Where the next page starts: the last entry of the previous page.
struct PageCursor {
    Uuid id;
    Timestamp createdAt;
    Timestamp updatedAt;

    static PageCursor after(const Entry& entry);
};

// The statement of a page and its values in parameter order.
Predicate page_statement(const EntryFilter& filter, const std::optional<PageCursor>& cursor, std::int64_t limit,
                         bool by_update, Timestamp now);

// At most `limit` entries, newest first by the sort column, then id
// descending; with a cursor, those strictly after it in that order.
StorageResult<std::vector<Entry>> page(Connection& conn, const EntryFilter& filter,
                                       const std::optional<PageCursor>& cursor, std::int64_t limit, bool by_update,
                                       Timestamp now);

// The page that starts `offset` rows further on in the same order, so that a
// feed jumping far ahead reads one page rather than every page before it.
// The rows passed over are walked by rowid only; the page's own rows are read
// whole. An offset of 0 is `page`.
StorageResult<std::vector<Entry>> page_at(Connection& conn, const EntryFilter& filter,
                                          const std::optional<PageCursor>& cursor, std::int64_t offset,
                                          std::int64_t limit, bool by_update, Timestamp now);

StorageResult<std::int64_t> count(Connection& conn, const EntryFilter& filter, bool by_update, Timestamp now);

// The usable vectors of one model version, by id ascending; rows with a bad
// id or an unusable vector are skipped.
StorageResult<std::vector<std::pair<Uuid, std::vector<float>>>> embedding_rows(Connection& conn,
                                                                               std::string_view version);

struct EmbeddingCensus {
    std::map<std::string, std::uint64_t> by_version;  // usable vectors per version
    std::uint64_t without_vector = 0;                 // no usable vector, or no version
};

StorageResult<EmbeddingCensus> embedding_census(Connection& conn);

}  // namespace quorvane_storage::filter
