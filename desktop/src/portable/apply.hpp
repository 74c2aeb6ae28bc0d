// Applying an import to the notebook: one BEGIN IMMEDIATE transaction around
// the removals of a replace and every write, so that a failing write (a full
// disk, a damaged row) leaves the notebook exactly as it was and the import
// answers the error instead of a summary.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>

#include "error/bridge_error.hpp"
#include "portable/plan.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

// The document's records, already converted into the notebook's own types.
// The entries grow one at a time while the document is read, without ever
// moving the ones read so far.
struct ImportRecords {
    std::vector<quorvane_storage::categories::Category> categories;
    std::deque<quorvane_storage::repository::Entry> entries;
};

// Merges (`replace` false) or replaces the notebook's content on the writer
// connection. A replace moves every current entry to the trash at `now_ms`
// and deletes every current category first. Written entries replace any
// trashed copy of their id.
quorvane_support::Result<ImportSummary, error::BridgeError> apply(quorvane_storage::Connection& writer,
                                                                  const ImportRecords& records, bool replace,
                                                                  std::int64_t now_ms);
// The same, writing the records where they are instead of copying them.
quorvane_support::Result<ImportSummary, error::BridgeError> apply(quorvane_storage::Connection& writer,
                                                                  ImportRecords&& records, bool replace,
                                                                  std::int64_t now_ms);
// The same, handing back the ids of the entries it wrote, in order, for the
// embedding that follows the write.
quorvane_support::Result<ImportSummary, error::BridgeError> apply(
    quorvane_storage::Connection& writer, ImportRecords&& records, bool replace, std::int64_t now_ms,
    std::vector<quorvane_storage::domain::Uuid>& landed);

// The notebook's entries a replace moves to the trash: those the document
// does not write again.
std::vector<quorvane_storage::domain::Uuid> left_out(const ImportRecords& records,
                                                     const std::vector<quorvane_storage::domain::Uuid>& present_ids);
// What the import writes and skips, planned against the notebook's entries
// and categories (against nothing for a replace).
ImportPlan plan_against(const ImportRecords& records, const std::vector<quorvane_storage::domain::Uuid>& present_ids,
                        const std::vector<quorvane_storage::categories::Category>& present_categories, bool replace);

// The keys a category is planned by: its id, its folded shortcut and its
// name's key.
CategoryKeys category_keys_of(const quorvane_storage::categories::Category& category);

// Keeps an embedding only when it is described: a vector without a model
// version (or a version without a vector) cannot be trusted to match the
// text, and re-embedding computes it again.
void drop_unfit_embedding(quorvane_storage::repository::Entry& entry);

}  // namespace quorvane::portable
