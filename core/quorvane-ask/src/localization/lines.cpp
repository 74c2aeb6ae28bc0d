/*
 * Builds the finished sentences of an answer, such as scopes, counts, empty results, refusals and
 * coverage notes, from the pack's templates in the asked language. Most builders pass through
 * line, coverage or read_all_line, which take the program's own values apart from the user's text.
 * Numbers, dates and item counts are filled in first, and topics, names and labels last.
 * refusal_kind_of works the other way round and recognises a refusal from its finished text.
 */
#include "quorvane_ask/localization/lines.hpp"

#include "localization/render.hpp"

namespace quorvane_ask::localization {

namespace {

const Templates& templates() {
    return pack().templates;
}

// Slots the program composes are filled first, as `render` does; values
// from the user or the notebook last and verbatim.
std::string line(const ByLang<Text>& templ, AskLanguage language, const Slots& composed,
                 const Slots& verbatim) {
    // The order matters: a topic that itself contains "{date}" goes in after render has run, so
    // render never takes it for a slot. Putting user text into `composed` would lose that.
    return fill_verbatim(render(templ.get(language), composed), verbatim);
}

// std::string has no implicit conversion from std::string_view, so the slot lists need the copy
// spelled out.
std::string text_of(std::string_view s) {
    return std::string(s);
}

}  // namespace

namespace picks {
// Makes a function named after a template field that returns that field. Such functions can be
// passed around as a Pick, which lets read_all_line be told which template to use. The name given
// must match a member of Templates exactly.
#define QV_PICK(field)                              \
    const ByLang<Text>& field(const Templates& t) { \
        return t.field;                             \
    }
QV_PICK(lead_of_total)
QV_PICK(see_all_notes)
QV_PICK(coverage_listed)
QV_PICK(coverage_newest)
QV_PICK(coverage_category_listed)
QV_PICK(coverage_category_all)
QV_PICK(coverage_category_newest)
QV_PICK(aggregate_count)
QV_PICK(aggregate_count_reminders)
QV_PICK(aggregate_count_todos)
QV_PICK(read_all_offer)
QV_PICK(read_all_offer_newest)
QV_PICK(read_all_offer_newest_pinned)
QV_PICK(read_all_choice_title)
QV_PICK(read_all_choice_title_newest)
QV_PICK(read_all_choice_read)
QV_PICK(read_all_live)
QV_PICK(read_all_live_newest)
QV_PICK(read_all_progress)
QV_PICK(read_all_progress_newest)
#undef QV_PICK
}  // namespace picks

std::string signed_out(AskLanguage language) {
    return templates().signed_out.get(language);
}
std::string offline(AskLanguage language) {
    return templates().offline.get(language);
}
std::string still_open_scope(AskLanguage language) {
    return pack().simple.still_open_scope.get(language);
}
std::string plate_scope(AskLanguage language) {
    return pack().simple.plate_scope.get(language);
}
std::string reminders_scope(AskLanguage language) {
    return pack().simple.reminders_scope.get(language);
}
std::string recent_scope(AskLanguage language) {
    return pack().simple.recent_scope.get(language);
}
std::string empty_open_items(AskLanguage language) {
    return pack().simple.empty_open_items.get(language);
}
std::string empty_reminders(AskLanguage language) {
    return pack().simple.empty_reminders.get(language);
}
std::string empty_briefing(AskLanguage language) {
    return pack().simple.empty_briefing.get(language);
}
std::string empty_recent(AskLanguage language) {
    return pack().simple.empty_recent.get(language);
}

// refusal_kind_of compares against these same strings, so a caller that wants the refusal
// recognised later must keep the text unchanged.
std::string refusal_text(bool not_about_notes, AskLanguage language) {
    const RefusalSentinel& r = pack().refusal_sentinel;
    return (not_about_notes ? r.not_about_notes : r.not_found).get(language);
}

std::string category_scope(std::string_view name, AskLanguage language) {
    return line(templates().category_scope, language, {}, {{"name", text_of(name)}});
}
std::string open_topic_scope(std::string_view topic, AskLanguage language) {
    return line(templates().open_topic_scope, language, {}, {{"topic", text_of(topic)}});
}
std::string empty_category(std::string_view name, AskLanguage language) {
    return line(templates().empty_category, language, {}, {{"name", text_of(name)}});
}
std::string clarify_choice(std::string_view first, std::string_view second, AskLanguage language) {
    return line(templates().clarify_choice, language, {},
                {{"first", text_of(first)}, {"second", text_of(second)}});
}
std::string aggregate_first(std::string_view date, std::string_view topic, AskLanguage language) {
    // The date is worded for the very template it will stand in, so date_slot_value must be given
    // the same field and language as line. The date counts as composed text, the topic as the
    // user's.
    return line(templates().aggregate_first, language,
                {{"date", date_slot_value(templates().aggregate_first.get(language), date)}},
                {{"topic", text_of(topic)}});
}
std::string aggregate_last(std::string_view date, std::string_view topic, AskLanguage language) {
    return line(templates().aggregate_last, language,
                {{"date", date_slot_value(templates().aggregate_last.get(language), date)}},
                {{"topic", text_of(topic)}});
}
std::string aggregate_before(std::string_view topic, AskLanguage language) {
    return line(templates().aggregate_before, language, {}, {{"topic", text_of(topic)}});
}
std::string aggregate_after(std::string_view topic, AskLanguage language) {
    return line(templates().aggregate_after, language, {}, {{"topic", text_of(topic)}});
}
std::string aggregate_empty(std::string_view topic, AskLanguage language) {
    return line(templates().aggregate_empty, language, {}, {{"topic", text_of(topic)}});
}
std::string aggregate_empty_of_kind(std::string_view topic, KindFilter kind, AskLanguage language) {
    const Templates& t = templates();
    // A kind other than reminders or to-dos falls back to the general line, the one
    // aggregate_empty uses.
    const ByLang<Text>& templ = kind == KindFilter::Reminders ? t.aggregate_empty_reminders
                                : kind == KindFilter::Todos   ? t.aggregate_empty_todos
                                                              : t.aggregate_empty;
    return line(templ, language, {}, {{"topic", text_of(topic)}});
}
std::string topic_done_completed(std::string_view date, std::string_view topic,
                                 AskLanguage language) {
    // As in aggregate_first, the field named for the date and the one being filled must stay the
    // same when either is changed.
    return line(templates().topic_done_completed, language,
                {{"date", date_slot_value(templates().topic_done_completed.get(language), date)}},
                {{"topic", text_of(topic)}});
}
std::string topic_done_completed_undated(std::string_view topic, AskLanguage language) {
    return line(templates().topic_done_completed_undated, language, {},
                {{"topic", text_of(topic)}});
}
std::string truncated_recap(std::int64_t shown, std::int64_t total, AskLanguage language) {
    // Both slots are the program's own numbers, so the verbatim list stays empty.
    return line(templates().truncated_recap, language,
                {{"shown", std::to_string(shown)}, {"total", std::to_string(total)}}, {});
}
std::string notebook_total(std::int64_t n, AskLanguage language) {
    // The slot takes a whole phrase from item_count and not a bare number, so the noun can agree
    // with n in the answer's language.
    return line(templates().notebook_total, language, {{"items", item_count(n, language)}}, {});
}
std::string notebook_started(std::string_view date, std::int64_t n, AskLanguage language) {
    return line(templates().notebook_started, language,
                {{"date", date_slot_value(templates().notebook_started.get(language), date)},
                 {"items", item_count(n, language)}}, {});
}

std::string aggregate_count(std::int64_t n, std::string_view topic, AskLanguage language) {
    // Takes the Pick and the raw number, where line would take a template and ready digits.
    return read_all_line(picks::aggregate_count, language, {{"n", n}}, {{"topic", text_of(topic)}});
}
std::string aggregate_count_of_kind(std::int64_t n, std::string_view topic, KindFilter kind,
                                    AskLanguage language) {
    // Chosen as a function and not as a template, because read_all_line takes a Pick. Other kinds
    // get the same line as aggregate_count.
    const Pick pick = kind == KindFilter::Reminders ? picks::aggregate_count_reminders
                      : kind == KindFilter::Todos   ? picks::aggregate_count_todos
                                                    : picks::aggregate_count;
    return read_all_line(pick, language, {{"n", n}}, {{"topic", text_of(topic)}});
}
std::string aggregate_count_of_events(std::int64_t n, std::string_view topic,
                                      AskLanguage language) {
    std::string text = aggregate_count(n, topic, language);
    // Chinese and Japanese set sentences next to each other without a space. Korean does use one,
    // so it stays with the other languages.
    if (language != AskLanguage::Zh && language != AskLanguage::Ja) text += ' ';
    return text + templates().aggregate_count_not_events.get(language);
}
std::string coverage_category_all(std::int64_t n, std::string_view name, AskLanguage language) {
    return read_all_line(picks::coverage_category_all, language, {{"n", n}},
                         {{"name", text_of(name)}});
}
std::string coverage_category_newest(std::int64_t n, std::int64_t m, std::string_view name,
                                     AskLanguage language) {
    return read_all_line(picks::coverage_category_newest, language, {{"n", n}, {"m", m}},
                         {{"name", text_of(name)}});
}

namespace {

// A coverage template with its choices resolved from `counts`, the listed
// count slots filled, then the name or label verbatim.
std::string coverage(const ByLang<Text>& templ, AskLanguage language, const Counts& counts,
                     std::initializer_list<std::pair<const char*, std::int64_t>> numbers,
                     const Slots& verbatim) {
    // `counts` and `numbers` are separate because a template's wording may depend on a count that
    // it does not print. The choices are resolved first, then the digits are filled, and the
    // user's text goes in last so that neither step reads it.
    Slots composed;
    for (const auto& [name, value] : numbers) composed.emplace_back(name, std::to_string(value));
    return fill_verbatim(render(resolve_counts(templ.get(language), counts), composed), verbatim);
}

}  // namespace

std::string coverage_line(int kind, std::int64_t n, std::int64_t k, std::int64_t m,
                          std::string_view name, AskLanguage language) {
    const Templates& t = templates();
    // All three counts are offered for choosing the wording, whichever of them the chosen template
    // prints.
    const Counts counts = {{"n", n}, {"k", k}, {"m", m}};
    const Slots named = {{"name", text_of(name)}};
    switch (kind) {
        case 2:
            return coverage(t.coverage_category, language, counts, {{"n", n}, {"k", k}}, named);
        case 3:
            // With n 40 and m 25 the line says the window was cut; with both at 25 it says all of
            // it was covered. In this kind `name` carries the period label and fills the label
            // slot as given, so it must already be in the answer's language.
            if (m < n)
                return coverage(t.coverage_window_cut, language, counts, {{"n", n}, {"m", m}},
                                {{"label", text_of(name)}});
            return coverage(t.coverage_window_all, language, counts, {{"n", n}},
                            {{"label", text_of(name)}});
        case 4:
            return coverage(t.coverage_topic, language, counts, {{"n", n}, {"m", m}}, {});
        case 5:
            // No digits are filled in for this kind, though its wording can still depend on the
            // counts.
            return coverage(t.coverage_empty, language, counts, {}, {});
        case 6:
            // An empty name means no category was set, and the plain template is used so that no
            // sentence is left with a blank where the name belongs.
            if (name.empty()) return coverage(t.coverage_region, language, counts, {{"n", n}}, {});
            return coverage(t.coverage_region_category, language, counts, {{"n", n}}, named);
        default:
            // Kinds of 1 and below, negative ones included, take the searched line. What is left
            // is 7 and above, the keyword lines, again with or without a category.
            if (kind <= 1)
                return coverage(t.coverage_searched, language, counts, {{"n", n}, {"k", k}}, {});
            if (name.empty())
                return coverage(t.coverage_keywords, language, counts, {{"n", n}, {"k", k}}, {});
            return coverage(t.coverage_keywords_category, language, counts, {{"n", n}, {"k", k}},
                            named);
    }
}

std::string coverage_line_over_refusal(int kind, std::int64_t n, std::int64_t k, std::int64_t m,
                                       std::string_view name, AskLanguage language) {
    // Kinds 3 to 6 read the same over a refusal. The rest switch to templates that are given n
    // alone, so k and m have no effect on them.
    if (kind >= 3 && kind <= 6) return coverage_line(kind, n, k, m, name, language);
    const Templates& t = templates();
    const Counts counts = {{"n", n}};
    const Slots named = {{"name", text_of(name)}};
    if (kind <= 1) return coverage(t.coverage_searched_none, language, counts, {{"n", n}}, {});
    if (kind == 2) return coverage(t.coverage_category_none, language, counts, {{"n", n}}, named);
    // Only kinds of 7 and above get this far, so the name alone decides between the two keyword
    // lines.
    if (!name.empty())
        return coverage(t.coverage_keywords_category_none, language, counts, {{"n", n}}, named);
    return coverage(t.coverage_keywords_none, language, counts, {{"n", n}}, {});
}

// The answer's language is not passed in, so each one is tried. The whole text must be equal: an
// added space or a changed letter gives None. Within a language not_found is tested first, so it
// would win if both texts were the same.
RefusalKind refusal_kind_of(std::string_view text) {
    const RefusalSentinel& r = pack().refusal_sentinel;
    for (AskLanguage language : all_ask_languages) {
        if (r.not_found.get(language) == text) return RefusalKind::NotFound;
        if (r.not_about_notes.get(language) == text) return RefusalKind::NotAboutNotes;
    }
    return RefusalKind::None;
}

}  // namespace quorvane_ask::localization
