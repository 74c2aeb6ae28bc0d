// What the notebook writes need of the question pipeline's host state: the
// entry's embedding kept in step with its text. The pipeline (and its
// embedder) is not part of this build: no embedder is ever loaded, so the
// refreshes store nothing and a changed text only clears the stale vector.
#pragma once

#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>

namespace quorvane::ask {

class AskState {
public:
    // Reads the stored row; when it exists with another text, the new entry's
    // vector and model version are emptied (they describe the old text).
    // Writes the row (removing any trashed copy), then embeds it.
    quorvane_storage::StorageResult<void> write_then_embed(quorvane_storage::Connection& writer,
                                                           quorvane_storage::repository::Entry entry);
    // After an engine write or a recover: embeds the stored entry when an
    // embedder is loaded. Reports nothing.
    void embed_materialized(quorvane_storage::Connection& writer,
                            const quorvane_storage::domain::Uuid& id);
    // Embeds a written entry when an embedder is loaded (always when forced).
    void embed_written(quorvane_storage::Connection& writer,
                       const quorvane_storage::repository::Entry& entry, bool force);
};

}  // namespace quorvane::ask
