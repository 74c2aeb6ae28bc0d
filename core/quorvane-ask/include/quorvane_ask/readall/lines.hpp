// One note as the compact record line a read-all sends the model,
// "[n] YYYY-MM-DD · open · due YYYY-MM-DD · text", with what the batcher and
// the answer request read beside it: how many list items the note holds,
// whether it is pinned and when it was written. The prompts describe the
// same line shape, so the two change together.
#pragma once

#include <date/date.h>
#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/repository.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_ask::readall::lines {

enum class Status : std::uint8_t { Open = 0, Done = 1, NotTodo = 2 };

struct LeanNote {
    std::string id;
    std::string line;           // the text on one line, its date words tagged with ISO days
    std::uint64_t items = 1;    // at least 1
    date::year_month_day date;  // written, in the user's zone
    quorvane_storage::domain::Timestamp created{};
    std::optional<date::year_month_day> due;
    bool pinned = false;
    Status status = Status::NotTodo;

    static LeanNote of(const quorvane_storage::repository::Entry& entry,
                       const date::time_zone* zone);
    // The record's line numbered `n`.
    std::string numbered(std::uint64_t n) const;

    friend bool operator==(const LeanNote&, const LeanNote&) = default;
};

// The lines numbered from 1, joined by line feeds.
std::string serialise(const std::vector<LeanNote>& notes);

// The words of `text` joined by single spaces.
std::string one_line(std::string_view text);
// `text` without a leading list mark ("- ", "* ", "3) ").
std::string_view without_bullet(std::string_view text);
// How many list items one line of a note holds.
std::uint64_t line_pieces(std::string_view text);
// The items of a list written in running text ("milk, eggs and bread").
std::vector<std::string> items(std::string_view text);

}  // namespace quorvane_ask::readall::lines
