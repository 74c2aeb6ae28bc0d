// The strings pack's texts by their path in the document, for the tests
// that compare the pack with reference copies and check every template.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_ask/localization/pack.hpp"

namespace ask_test {

namespace loc = quorvane_ask::localization;

// Ties the key of a template in the document to its field in the record. The field is a pointer to
// member, so one table serves any pack: p.templates.*(f.member) gives the texts of that template.
// The pointer type admits a ByLang of texts and nothing else, which is why windowLabel needs its
// own handling in lists_of.
struct TemplateField {
    const char* key;
    loc::ByLang<loc::Text> loc::Templates::*member;
};

// The 102 text templates in declaration order (`windowLabel` is no text).
inline const std::vector<TemplateField>& template_fields() {
    using T = loc::Templates;
    // Built on the first call and shared by later ones. The table is kept by hand: a new text
    // template has to get a row here, or the slot, typography and reference checks pass it by. The
    // test spot_rows_and_counts pins the number of rows at 103, so a row that is added or lost has
    // to be matched there.
    static const std::vector<TemplateField> fields = {
        {"coverageCategory", &T::coverage_category},
        {"coverageEmpty", &T::coverage_empty},
        {"coverageCategoryNewest", &T::coverage_category_newest},
        {"coverageCategoryAll", &T::coverage_category_all},
        {"coverageNewest", &T::coverage_newest},
        {"coverageListed", &T::coverage_listed},
        {"coverageCategoryListed", &T::coverage_category_listed},
        {"coverageSearched", &T::coverage_searched},
        {"coverageTopic", &T::coverage_topic},
        {"coverageWindowAll", &T::coverage_window_all},
        {"coverageWindowCut", &T::coverage_window_cut},
        {"coverageKeywords", &T::coverage_keywords},
        {"coverageKeywordsCategory", &T::coverage_keywords_category},
        {"coverageRegion", &T::coverage_region},
        {"coverageRegionCategory", &T::coverage_region_category},
        {"coverageSearchedNone", &T::coverage_searched_none},
        {"coverageCategoryNone", &T::coverage_category_none},
        {"coverageKeywordsNone", &T::coverage_keywords_none},
        {"coverageKeywordsCategoryNone", &T::coverage_keywords_category_none},
        {"aggregateAfter", &T::aggregate_after},
        {"aggregateBefore", &T::aggregate_before},
        {"aggregateCount", &T::aggregate_count},
        {"aggregateCountNotEvents", &T::aggregate_count_not_events},
        {"aggregateCountReminders", &T::aggregate_count_reminders},
        {"aggregateCountTodos", &T::aggregate_count_todos},
        {"aggregateEmpty", &T::aggregate_empty},
        {"aggregateEmptyReminders", &T::aggregate_empty_reminders},
        {"aggregateEmptyTodos", &T::aggregate_empty_todos},
        {"aggregateFirst", &T::aggregate_first},
        {"aggregateLast", &T::aggregate_last},
        {"notebookCategories", &T::notebook_categories},
        {"notebookEmpty", &T::notebook_empty},
        {"notebookNoCategories", &T::notebook_no_categories},
        {"notebookStarted", &T::notebook_started},
        {"notebookTotal", &T::notebook_total},
        {"topicDoneCompleted", &T::topic_done_completed},
        {"topicDoneCompletedUndated", &T::topic_done_completed_undated},
        {"topicDoneNotATodo", &T::topic_done_not_a_todo},
        {"topicDoneOpen", &T::topic_done_open},
        {"answeredFromConversation", &T::answered_from_conversation},
        {"categoryScope", &T::category_scope},
        {"openTopicScope", &T::open_topic_scope},
        {"leadOfTotal", &T::lead_of_total},
        {"clarifyChoice", &T::clarify_choice},
        {"completedScope", &T::completed_scope},
        {"emptyCategory", &T::empty_category},
        {"emptyCompleted", &T::empty_completed},
        {"emptySummary", &T::empty_summary},
        {"searchedFor", &T::searched_for},
        {"todayAnswer", &T::today_answer},
        {"truncatedRecap", &T::truncated_recap},
        {"typedCommandDecline", &T::typed_command_decline},
        {"unhonouredScope", &T::unhonoured_scope},
        {"unhonouredWindow", &T::unhonoured_window},
        {"signedOut", &T::signed_out},
        {"offline", &T::offline},
        {"modelUnavailable", &T::model_unavailable},
        {"modelUnavailableWithNotes", &T::model_unavailable_with_notes},
        {"readAllDone", &T::read_all_done},
        {"readAllFailed", &T::read_all_failed},
        {"readAllPartial", &T::read_all_partial},
        {"readAllNone", &T::read_all_none},
        {"readAllCount", &T::read_all_count},
        {"readAllPaid", &T::read_all_paid},
        {"readAllRefunded", &T::read_all_refunded},
        {"readAllStillDue", &T::read_all_still_due},
        {"readAllQuantity", &T::read_all_quantity},
        {"readAllLatest", &T::read_all_latest},
        {"readAllEarliest", &T::read_all_earliest},
        {"readAllHighest", &T::read_all_highest},
        {"readAllLowest", &T::read_all_lowest},
        {"readAllSetAside", &T::read_all_set_aside},
        {"readAllUnconfirmedAmounts", &T::read_all_unconfirmed_amounts},
        {"readAllUnconfirmedDates", &T::read_all_unconfirmed_dates},
        {"readAllNoneConfirmed", &T::read_all_none_confirmed},
        {"readAllAssumedCurrency", &T::read_all_assumed_currency},
        {"readAllNewest", &T::read_all_newest},
        {"readAllOffer", &T::read_all_offer},
        {"readAllChoiceTitle", &T::read_all_choice_title},
        {"readAllChoiceTitleNewest", &T::read_all_choice_title_newest},
        {"readAllChoiceRead", &T::read_all_choice_read},
        {"readAllChoiceQuick", &T::read_all_choice_quick},
        {"readAllShortQuick", &T::read_all_short_quick},
        {"readAllOfferNewest", &T::read_all_offer_newest},
        {"readAllOfferNewestPinned", &T::read_all_offer_newest_pinned},
        {"readAllLive", &T::read_all_live},
        {"readAllLiveNewest", &T::read_all_live_newest},
        {"readAllProgress", &T::read_all_progress},
        {"readAllProgressNewest", &T::read_all_progress_newest},
        {"readAllStop", &T::read_all_stop},
        {"readAllRetry", &T::read_all_retry},
        {"readAllNewestPinned", &T::read_all_newest_pinned},
        {"readAllNewestPinnedOnly", &T::read_all_newest_pinned_only},
        {"readAllDropped", &T::read_all_dropped},
        {"readAllChanged", &T::read_all_changed},
        {"seeAllNotes", &T::see_all_notes},
        {"notFoundQuickLook", &T::not_found_quick_look},
        {"cardTitleBusy", &T::card_title_busy},
        {"cardTitleClosestNotes", &T::card_title_closest_notes},
        {"cardTitleNothingFound", &T::card_title_nothing_found},
        {"cardTitleNotesOnly", &T::card_title_notes_only},
        {"cardTitlePossiblyRelated", &T::card_title_possibly_related},
        {"cardTitleNoQuickAnswer", &T::card_title_no_quick_answer},
    };
    return fields;
}

// Flattens a record with one value per language into a list. The reference copies are compared
// element by element, so this order is part of the format: English first, Korean last.
template <class T>
std::vector<T> in_order(const loc::ByLang<T>& b) {
    return {b.en, b.es, b.pt, b.fr, b.de, b.ru, b.zh, b.ja, b.ko};
}
// The same for records without an English text. The list has eight entries and each language sits
// one place earlier than in the list of nine, so Spanish is at index 0.
inline std::vector<std::string> in_order(const loc::NonEnglish& n) {
    return {n.es, n.pt, n.fr, n.de, n.ru, n.zh, n.ja, n.ko};
}

// Flattens the pack into lists of strings, each under its dotted path in the document. Paths use
// the spelling of the JSON keys, not of the C++ fields, because the reference file is searched by
// them. Values that are not strings are written out as text, in a form that has to match the
// reference character for character.
inline std::map<std::string, std::vector<std::string>> lists_of(const loc::Pack& p) {
    std::map<std::string, std::vector<std::string>> o;
    // The result of from_code is dereferenced without a test, so each code in this list has to be
    // one that it knows.
    for (const auto* code : {"en", "es", "pt", "fr", "de", "ru", "zh", "ja", "ko"}) {
        const auto& c = p.chip_set.rows.get(*quorvane_ask::from_code(code));
        // The six chips go in a fixed order, since the list no longer says which text belongs to
        // which chip.
        o[std::string("chipSet.rows.") + code] = {c.briefing,           c.overdue,
                                                  c.due_this_week,      c.still_open,
                                                  c.finished_this_week, c.summarize_week};
    }
    // The label becomes the last part of the path as it is, spaces included, as in
    // "dueScope.rows.due today".
    for (const auto& [label, row] : p.due_scope.rows) o["dueScope.rows." + label] = in_order(row);
    for (const auto& [label, row] : p.period_label.rows)
        o["periodLabel.rows." + label] = in_order(row);
    // windowLabel is made of several differently shaped parts and has no row in template_fields,
    // so its rows, forms and joins are spelled out one by one.
    const auto& w = p.templates.window_label;
    for (const auto& [label, row] : w.rows)
        o["templates.windowLabel.rows." + label] = in_order(row);
    // Pairs each key with the address of its record. The texts are copied once, when in_order
    // makes the list.
    const std::pair<const char*, const loc::NonEnglish*> forms[] = {
        {"daysAgo", &w.days_ago},  {"weeksAgo", &w.weeks_ago}, {"monthsAgo", &w.months_ago},
        {"inMonth", &w.in_month},  {"onDay", &w.on_day},       {"day", &w.day},
        {"dueScope", &w.due_scope}};
    for (const auto& [key, form] : forms)
        o[std::string("templates.windowLabel.") + key] = in_order(*form);
    const std::pair<const char*, const loc::JoinPairs*> joins[] = {
        {"es", &w.from_joins.es}, {"pt", &w.from_joins.pt}, {"fr", &w.from_joins.fr},
        {"de", &w.from_joins.de}, {"ru", &w.from_joins.ru}, {"zh", &w.from_joins.zh},
        {"ja", &w.from_joins.ja}, {"ko", &w.from_joins.ko}};
    for (const auto& [code, pairs] : joins) {
        // Looking the path up creates it at once. A language with an empty join list therefore
        // still gets an entry, an empty one, and can be compared with an empty list in the
        // reference.
        auto& rows = o[std::string("templates.windowLabel.fromJoins.") + code];
        // Writes each pair as one row, so the pair "a", "b" becomes "a -> b".
        for (const auto& [from, to] : *pairs) rows.push_back(from + " -> " + to);
    }
    const auto& s = p.simple;
    const std::pair<const char*, const loc::ByLang<loc::Text>*> simple[] = {
        {"stillOpenScope", &s.still_open_scope}, {"plateScope", &s.plate_scope},
        {"remindersScope", &s.reminders_scope},  {"recentScope", &s.recent_scope},
        {"emptyOpenItems", &s.empty_open_items}, {"emptyReminders", &s.empty_reminders},
        {"emptyBriefing", &s.empty_briefing},    {"emptyRecent", &s.empty_recent}};
    for (const auto& [key, texts] : simple) o[std::string("simple.") + key] = in_order(*texts);
    o["emptyDue.overdue"] = in_order(p.empty_due.overdue);
    o["emptyDue.other"] = in_order(p.empty_due.other);
    // The languages share one list here, one row each, with the code in front to tell them apart.
    // Rows follow the order of the container. With no shapes at all the path would not be created.
    for (const auto& [key, shape] : p.lead.shapes) o["lead.shapes"].push_back(key + ": " + shape);
    o["lead.colonLanguages"] = p.lead.colon_languages;
    o["lead.ruItems"] = {p.lead.ru_items.one, p.lead.ru_items.few, p.lead.ru_items.many};
    // Both forms of the noun go into one row, as code, colon, then singular and plural with a
    // slash between them.
    for (const auto& [code, word] : p.lead.items_word)
        o["lead.itemsWord"].push_back(code + ": " + word.one + "/" + word.other);
    for (const auto& [code, tally] : p.lead.overdue_tally) {
        // get_if gives a null pointer when the tally holds the pair, which leads to the other
        // branch. A text "x" for fr becomes "fr: x", and a pair of "x" and "y" for de becomes "de:
        // x/y".
        if (const auto* text = std::get_if<loc::Text>(&tally.value)) {
            o["lead.overdueTally"].push_back(code + ": " + *text);
        } else {
            const auto& plural = std::get<loc::Plural>(tally.value);
            o["lead.overdueTally"].push_back(code + ": " + plural.one + "/" + plural.other);
        }
    }
    const auto& q = p.detect.question;
    for (const auto& [code, words] : q.words) o["detect.question.words." + code] = words;
    // Letters and marks are stored as Character records, while the map holds strings. This takes
    // the text out of each record and keeps the order.
    auto characters = [](const std::vector<loc::Character>& cs) {
        std::vector<std::string> out;
        for (const auto& c : cs) out.push_back(c.text);
        return out;
    };
    for (const auto& [code, letters] : q.letters)
        o["detect.question.letters." + code] = characters(letters);
    for (const auto& [code, marks] : q.marks)
        o["detect.question.marks." + code] = characters(marks);
    for (const auto& [code, elisions] : q.elisions)
        o["detect.question.elisions." + code] = elisions;
    o["detect.question.japaneseCompounds"] = q.japanese_compounds;
    o["detect.question.japaneseHan"] = q.japanese_han;
    o["detect.question.chineseFunctionWords"] = q.chinese_function_words;
    // Packs a whole script range entry into one row. A language xx with the ranges 10 to 20 and 30
    // to 40 gives "xx 10-20 30-40", with the bounds in decimal. The word afterFullScan is added
    // when the flag is set and left out otherwise. The note of an entry does not appear in the
    // row.
    for (const auto& r : p.detect.script_ranges) {
        std::string row = r.lang;
        for (const auto& [first, last] : r.ranges)
            row += " " + std::to_string(first) + "-" + std::to_string(last);
        if (r.after_full_scan) row += " afterFullScan";
        o["detect.scriptRanges"].push_back(row);
    }
    for (const auto& f : template_fields()) {
        const auto& texts = p.templates.*(f.member);
        // Enters each template twice: the nine languages under its key, and the English text again
        // under the key with ".en". A reference can then pin the English wording alone.
        o[std::string("templates.") + f.key] = in_order(texts);
        o[std::string("templates.") + f.key + ".en"] = {texts.en};
    }
    o["dateLocale"] = in_order(p.date_locale);
    o["quoting.searchedFor"] = {p.quoting.searched_for.open, p.quoting.searched_for.close};
    const auto& r = p.refusal_sentinel;
    o["refusalSentinel.notFound"] = in_order(r.not_found);
    o["refusalSentinel.notAboutNotes"] = in_order(r.not_about_notes);
    // One-language entries beside the full lists above, for references that give a single refusal
    // text. The order of the languages does not matter to them.
    o["refusalSentinel.notFound.en"] = {r.not_found.en};
    o["refusalSentinel.notFound.ja"] = {r.not_found.ja};
    o["refusalSentinel.notAboutNotes.en"] = {r.not_about_notes.en};
    o["refusalSentinel.notAboutNotes.zh"] = {r.not_about_notes.zh};
    // Kept under its own path although the tests require it to equal the English notFound text, so
    // a change to one of the two copies can be seen.
    o["refusalSentinel.text"] = {r.text};
    o["refusalSentinel.offline"] = {r.offline};
    return o;
}

}  // namespace ask_test
