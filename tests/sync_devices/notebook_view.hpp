// What the checks read from a device's notebook file (opened beside the
// running program, or after it stopped): the rows every device must agree
// on once everything travelled, and the sync tables' own marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

struct SharedRows {
    std::vector<std::string> entries, trashed, categories, meta;
    friend bool operator==(const SharedRows&, const SharedRows&) = default;
};

struct NotebookView {
    SharedRows shared;
    std::uint64_t outbox = 0;    // ops waiting to be pushed
    std::uint64_t position = 0;  // the relay log position pulled and merged
    bool relay_behind = false;   // the notebook was marked as ahead of the relay
    // Live notes by id: their text.
    std::vector<std::pair<std::string, std::string>> texts;
    std::string error;           // why the file could not be read; empty when it was
};

NotebookView read_notebook(const std::string& path);

// The first row where two dumps differ, for a failure's message.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace quorvane::testing
