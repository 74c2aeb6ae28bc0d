// Applying an import (no sync engine) while its document is still being read:
// the writer takes the feed's batches as they come, in one BEGIN IMMEDIATE
// transaction, and commits only once the whole document has read and
// converted, so the notebook ends exactly as the whole-document import
// (`apply`) leaves it and a failing document leaves it untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/sqlite.hpp>

#include "error/bridge_error.hpp"
#include "portable/import_feed.hpp"
#include "portable/plan.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

struct StreamHooks {
    // Each batch as read, before its entries are planned (every converted
    // entry, skipped or not).
    std::function<void(std::span<const quorvane_storage::repository::Entry>)> read;
    // Once the document is known to be whole, before the commit.
    std::function<void()> before_commit;
};

// The summary; nothing (and the transaction rolled back) when the document
// put a category after an entry: the caller imports it whole instead.
// `landed` gets the ids written, in order.
quorvane_support::Result<std::optional<ImportSummary>, error::BridgeError> apply_streamed(
    quorvane_storage::Connection& writer, ImportFeed& feed, bool replace, std::int64_t now_ms,
    std::vector<quorvane_storage::domain::Uuid>& landed, const StreamHooks& hooks);

}  // namespace quorvane::portable
