// The statements of the text conflict rows of "sync_conflict": a losing note
// text kept as a copy note, beside the note whose text won. Values come back
// as stored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/sync/inserted.hpp"

namespace quorvane_storage::sync_conflict_rows {

// Inserts a row of reason "text" unless one with this copy id exists (that
// row stays as it is: AlreadyThere).
StorageResult<Inserted> insert_text(Connection& conn, std::string_view copy, std::string_view original,
                                    const Bytes& created, std::string_view text);
// Deletes the rows of `reason` in which `id` is the copy or the original.
StorageResult<void> clear_for(Connection& conn, std::string_view reason, std::string_view id);
// Deletes every row of `reason`.
StorageResult<void> clear_reason(Connection& conn, std::string_view reason);

struct ConflictColumns {
    Value copy;
    Value original;
    Value created;
    Value last;  // the reason in listings, the text in copy reads
};
// Every row's copy, original, stamp and reason, by copy id.
StorageResult<std::vector<ConflictColumns>> all(Connection& conn);
// Every row of reason "text" with its text, by copy id.
StorageResult<std::vector<ConflictColumns>> text_copies(Connection& conn);
// The copy ids of the rows of reason "text" that name `original` as the note
// whose text won, by copy id; none when the table does not exist.
StorageResult<std::vector<std::string>> copies_of(Connection& conn, std::string_view original);
// The rows of reason "text" that name any of `originals` as the note whose
// text won, with their stamps (`last` is NULL: the texts are not read), by
// copy id; one read of the table for all of them.
StorageResult<std::vector<ConflictColumns>> text_copies_naming(Connection& conn,
                                                               std::span<const std::string> originals);
// The copy ids of every row of reason "text", by copy id; none when the table
// does not exist.
StorageResult<std::vector<std::string>> text_copy_ids(Connection& conn);

}  // namespace quorvane_storage::sync_conflict_rows
