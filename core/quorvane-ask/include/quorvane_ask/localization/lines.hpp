// The lines the question pipeline writes itself (scopes, empty answers,
// counts, coverage under an answer, refusals), each in the answer's
// language. Topics, category names and other text from the user or the
// notebook are inserted verbatim: they are never read as slots or choices.
// Dates arrive formatted by the caller. Nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/localization/pack.hpp"

namespace quorvane_ask::localization {

// The entry kind a count or an empty answer is confined to.
enum class KindFilter { None, Reminders, Todos };

enum class RefusalKind { None, NotFound, NotAboutNotes };

std::string signed_out(AskLanguage language);
std::string offline(AskLanguage language);
std::string still_open_scope(AskLanguage language);
std::string plate_scope(AskLanguage language);
std::string reminders_scope(AskLanguage language);
std::string recent_scope(AskLanguage language);
std::string empty_open_items(AskLanguage language);
std::string empty_reminders(AskLanguage language);
std::string empty_briefing(AskLanguage language);
std::string empty_recent(AskLanguage language);
std::string refusal_text(bool not_about_notes, AskLanguage language);

std::string category_scope(std::string_view name, AskLanguage language);
std::string open_topic_scope(std::string_view topic, AskLanguage language);
std::string empty_category(std::string_view name, AskLanguage language);
std::string clarify_choice(std::string_view first, std::string_view second, AskLanguage language);
std::string aggregate_first(std::string_view date, std::string_view topic, AskLanguage language);
std::string aggregate_last(std::string_view date, std::string_view topic, AskLanguage language);
std::string aggregate_before(std::string_view topic, AskLanguage language);
std::string aggregate_after(std::string_view topic, AskLanguage language);
std::string aggregate_empty(std::string_view topic, AskLanguage language);
std::string aggregate_empty_of_kind(std::string_view topic, KindFilter kind, AskLanguage language);
std::string topic_done_completed(std::string_view date, std::string_view topic,
                                 AskLanguage language);
std::string topic_done_completed_undated(std::string_view topic, AskLanguage language);
std::string truncated_recap(std::int64_t shown, std::int64_t total, AskLanguage language);
std::string notebook_total(std::int64_t n, AskLanguage language);
std::string notebook_started(std::string_view date, std::int64_t n, AskLanguage language);

std::string aggregate_count(std::int64_t n, std::string_view topic, AskLanguage language);
std::string aggregate_count_of_kind(std::int64_t n, std::string_view topic, KindFilter kind,
                                    AskLanguage language);
// The count, then the reminder that notes were counted, not events.
std::string aggregate_count_of_events(std::int64_t n, std::string_view topic, AskLanguage language);
std::string coverage_category_all(std::int64_t n, std::string_view name, AskLanguage language);
std::string coverage_category_newest(std::int64_t n, std::int64_t m, std::string_view name,
                                     AskLanguage language);

// The line under an answer: n notes searched, k relevant, m shown or read.
// Kinds: 0 and 1 searched, 2 a category (name), 3 a period window (name is
// the localized period label), 4 a topic, 5 an empty notebook, 6 the region
// of a long note, 7 and above keywords only.
std::string coverage_line(int kind, std::int64_t n, std::int64_t k, std::int64_t m,
                          std::string_view name, AskLanguage language);
// The same under a refusal or a nothing-found answer.
std::string coverage_line_over_refusal(int kind, std::int64_t n, std::int64_t k, std::int64_t m,
                                       std::string_view name, AskLanguage language);

// Which refusal sentence of any language the whole text is, exactly.
RefusalKind refusal_kind_of(std::string_view text);

// Template picks for `read_all_line`.
namespace picks {
const ByLang<Text>& lead_of_total(const Templates& t);
const ByLang<Text>& see_all_notes(const Templates& t);
const ByLang<Text>& coverage_listed(const Templates& t);
const ByLang<Text>& coverage_newest(const Templates& t);
const ByLang<Text>& coverage_category_listed(const Templates& t);
const ByLang<Text>& coverage_category_all(const Templates& t);
const ByLang<Text>& coverage_category_newest(const Templates& t);
const ByLang<Text>& aggregate_count(const Templates& t);
const ByLang<Text>& aggregate_count_reminders(const Templates& t);
const ByLang<Text>& aggregate_count_todos(const Templates& t);
const ByLang<Text>& read_all_offer(const Templates& t);
const ByLang<Text>& read_all_offer_newest(const Templates& t);
const ByLang<Text>& read_all_offer_newest_pinned(const Templates& t);
const ByLang<Text>& read_all_choice_title(const Templates& t);
const ByLang<Text>& read_all_choice_title_newest(const Templates& t);
const ByLang<Text>& read_all_choice_read(const Templates& t);
const ByLang<Text>& read_all_live(const Templates& t);
const ByLang<Text>& read_all_live_newest(const Templates& t);
const ByLang<Text>& read_all_progress(const Templates& t);
const ByLang<Text>& read_all_progress_newest(const Templates& t);
}  // namespace picks

}  // namespace quorvane_ask::localization
