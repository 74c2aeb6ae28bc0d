// Every entry of the notebook, newest "createdAt" first, a page at a time:
// each page starts after the last entry of the one before.
#pragma once

#include <cstdint>
#include <optional>
#include <quorvane_storage/filter.hpp>
#include <vector>

namespace quorvane::ask {

class NotebookPages {
public:
    static constexpr std::int64_t kPageSize = 64;

    quorvane_storage::StorageResult<std::vector<quorvane_storage::repository::Entry>> next(
        quorvane_storage::Connection& conn);

private:
    std::optional<quorvane_storage::filter::PageCursor> cursor_;
};

}  // namespace quorvane::ask
