// The notes' texts as this process's committed writes changed them, kept per
// notebook file for a reader that holds something made from every text (the
// spelling vocabulary) and brings it up to date from the changes instead of
// reading every row again.
//
// Nothing is kept until a reader asks to `watch` the file. From then on each
// committed write transaction that ran through `write` is recorded with the
// label before and after it (the full-text index's structure record, which
// every change to the index moves, whoever makes it). A reader labels its copy
// with the `label` its transaction saw, and later asks for the changes from
// that label to the one its transaction sees now: the answer is whole or
// none. A write of another process, a write larger than the journal keeps,
// or records dropped for room answer none, and the reader reads every text
// again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::text_journal {

// One row's text before and after one statement; none for a row that did not
// exist before (an insert) or does not exist after (a delete).
struct Change {
    std::optional<std::string> before;
    std::optional<std::string> after;
    friend bool operator==(const Change&, const Change&) = default;
};

// The label of what the connection's transaction sees.
StorageResult<std::string> label(Connection& conn);

// Starts keeping changes for the connection's file (its own, for a database
// without a file). Writes committed before the first call are not kept.
void watch(Connection& conn);

// The changes that lead from `from` to `to`, in the order they were made;
// none unless every write between the two is known. Equal labels answer no
// change.
std::optional<std::vector<Change>> between(Connection& conn, std::string_view from,
                                           std::string_view to);

}  // namespace quorvane_storage::text_journal
