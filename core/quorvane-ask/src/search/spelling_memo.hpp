// The notebook's spelling vocabulary, kept with the connection that reads it:
// made from every text on first use and afterwards brought up to date from
// the texts the notebook's writes changed. Every text is read again only
// when those changes are not all known (another process wrote, or a write
// was too large to keep), so a search that finds nothing does not pay for
// the whole notebook.
#pragma once

#include <optional>
#include <quorvane_storage/sqlite.hpp>
#include <string>
#include <string_view>

#include "quorvane_ask/ask_error.hpp"

namespace quorvane_ask::browse {

// The did-you-mean of `query` over every note's words as the connection's
// transaction sees them: `spell::suggest` over the same vocabulary.
AskResult<std::optional<std::string>> spelling_suggestion(quorvane_storage::Connection& conn,
                                                          std::string_view query);

}  // namespace quorvane_ask::browse
