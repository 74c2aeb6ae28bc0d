// Filling the strings pack's templates: named slots ("{topic}") and two-way
// choices driven by counts ("{n|note|notes}"), and the count phrases whose
// grammar differs by language. Every function is pure and total: malformed
// template text passes through as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/localization/pack.hpp"

namespace quorvane_ask::localization {

using Slots = std::vector<std::pair<std::string, std::string>>;
using Counts = std::vector<std::pair<std::string, std::int64_t>>;

// Selects one template of the pack's `templates` record.
using Pick = const ByLang<Text>& (*)(const Templates&);

// Fills the pairs one after another, each over the whole current text, so a
// value holding the slot of a later pair is filled again. Only for values
// the program composes itself; a slot no pair names stays as written.
std::string render(std::string_view templ, const Slots& slots);

// Fills every slot in one pass over the template: an inserted value is never
// scanned again, so text from the user or the notebook that looks like a slot
// or a choice shows exactly as written. The first pair naming a slot wins.
std::string fill_verbatim(std::string_view templ, const Slots& slots);

// The value of the {date} slot of `templ`: a date that ends in a full stop
// ("3 марта 2025 г.") leaves it out where the template writes its own stop
// right after the slot, so the sentence ends with one.
std::string date_slot_value(std::string_view templ, std::string_view date);

// Resolves the choices whose name a count names: the one-branch for a count
// of exactly 1, the other-branch for every other count; branches resolve
// recursively with the same counts. Everything else is left as written.
std::string resolve_counts(std::string_view templ, const Counts& counts);

// The general line builder: the picked template of `language`, its choices
// resolved, its count slots filled with their signed decimal text, then the
// text slots filled verbatim (a topic holding "{n}" stays as written).
std::string read_all_line(Pick pick, AskLanguage language, const Counts& counts,
                          const Slots& slots);

// A count followed by the language's word for items ("3 items", "7件").
std::string item_count(std::int64_t n, AskLanguage language);

// The count lead of a list answer, by the language's shape, with its overdue
// tail. An empty scope counts as none.
std::string lead(std::int64_t count, const std::optional<std::string>& scope, std::int64_t overdue,
                 AskLanguage language);

// Appends " — " and the overdue tally when overdue is positive.
void push_overdue_tail(std::string& text, std::int64_t overdue, AskLanguage language);

}  // namespace quorvane_ask::localization
