// The write transaction's part in keeping the text journal, called by
// `write` right after BEGIN, right before COMMIT and once the transaction
// ended. None of them fails the write: whatever goes wrong leaves a gap in
// the journal, which makes its readers read every text again.
#pragma once

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::text_journal {

void write_began(Connection& conn) noexcept;
void write_committing(Connection& conn) noexcept;
void write_ended(Connection& conn, bool committed) noexcept;

}  // namespace quorvane_storage::text_journal
