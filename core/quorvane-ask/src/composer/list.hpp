// List answers written without the model: one line per entry, a count lead,
// overdue to-dos first, and up to three follow-up questions from the
// starter chips. Pure functions of their inputs; none of them fails.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane_ask/answer.hpp"
#include "quorvane_ask/composer/note_lines.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"

namespace quorvane_ask::types {

// Counted in one notebook lease; follow-ups only ask which are non-zero.
struct AskListCounts {
    std::uint64_t overdue = 0;
    std::uint64_t due_this_week = 0;
    std::uint64_t open = 0;
    std::uint64_t finished_this_week = 0;
    friend bool operator==(const AskListCounts&, const AskListCounts&) = default;
};

}  // namespace quorvane_ask::types

namespace quorvane_ask::composer::list {

using orchestrator::ListTotal;
using prompt::Entry;
using prompt::ZonedDateTime;
using LineText = std::function<std::string(const Entry&)>;

// The kind of list a follow-up set is chosen for.
enum class ListKind { OpenItems, DueOrReminders, Briefing, Category, Completed, RecentNotes };

// Borrows the entries, the scope and the line function for one call.
struct ListInputs {
    std::optional<ListTotal> total;
    std::vector<std::string> follow_ups;
    std::span<const Entry> entries;
    ZonedDateTime now;
    std::optional<std::string_view> scope;
    const LineText* line = nullptr;  // the annotated text when absent
    bool keep_order = false;
    std::optional<bool> overdue;  // derived from the scope when absent
    AskLanguage language = AskLanguage::En;

    static ListInputs with_follow_ups(ListInputs inputs, std::vector<std::string> follow_ups);
};

// An open to-do whose due date falls on an earlier local day than now's.
bool is_overdue(const Entry& entry, const ZonedDateTime& now);
// A stable partition: overdue to-dos first, each side in input order.
std::vector<Entry> overdue_first(std::span<const Entry> entries, const ZonedDateTime& now);
// One line per entry; the due tags in `language` where the strings
// document has their words, in English elsewhere.
std::string list_plain_text(std::span<const Entry> entries, const ZonedDateTime& now,
                            const LineText& line, AskLanguage language = AskLanguage::En);
AskAnswer list_answer(const ListInputs& inputs);
std::vector<std::string> follow_ups(ListKind kind, const types::AskListCounts& counts,
                                    AskLanguage language, bool covers_overdue,
                                    bool skip_still_open);

}  // namespace quorvane_ask::composer::list
