/*
 * Looks up the template for the asked language in the localization pack and, where the line has a
 * slot, puts one value into it. Plain lines, the chip set and the date locale are straight
 * lookups; slotted lines go through filled, while the read-all line is left to the shared line
 * builder. No state is kept here, since each call asks the pack again.
 */
#include "orchestrator/answer_texts.hpp"

#include "localization/render.hpp"
#include "quorvane_ask/localization/lines.hpp"

namespace quorvane_ask::orchestrator::texts {

namespace {

const localization::Templates& templates() {
    return localization::pack().templates;
}

// Dates and lists are composed here but hold user text (names, topics), so
// every value goes in verbatim.
std::string filled(const localization::ByLang<localization::Text>& templ, AskLanguage language,
                   std::string_view slot, std::string_view value) {
    return localization::fill_verbatim(templ.get(language),
                                       {{std::string(slot), std::string(value)}});
}

}  // namespace

std::string today_answer(std::string_view date, AskLanguage language) {
    const auto& templ = templates().today_answer;
    // The date's form depends on the text it will stand in, so the template for this language is
    // passed along with the date before filled puts the result into that same template.
    return filled(templ, language, "date",
                  localization::date_slot_value(templ.get(language), date));
}
std::string notebook_categories(std::string_view list, AskLanguage language) {
    return filled(templates().notebook_categories, language, "list", list);
}
std::string notebook_empty(AskLanguage language) {
    return templates().notebook_empty.get(language);
}
std::string notebook_no_categories(AskLanguage language) {
    return templates().notebook_no_categories.get(language);
}
std::string topic_done_open(std::string_view topic, AskLanguage language) {
    return filled(templates().topic_done_open, language, "topic", topic);
}
std::string topic_done_not_a_todo(std::string_view topic, AskLanguage language) {
    return filled(templates().topic_done_not_a_todo, language, "topic", topic);
}
std::string see_all(std::int64_t n, AskLanguage language) {
    // The count is handed over as a number, not as text already formatted.
    return localization::read_all_line(localization::picks::see_all_notes, language, {{"n", n}},
                                       {});
}
std::string not_found_quick_look(AskLanguage language) {
    return templates().not_found_quick_look.get(language);
}
// Returns a reference into the pack, not a copy.
const localization::ChipSet& chips(AskLanguage language) {
    return localization::pack().chip_set.rows.get(language);
}
const std::string& date_locale(AskLanguage language) {
    return localization::pack().date_locale.get(language);
}

}  // namespace quorvane_ask::orchestrator::texts
