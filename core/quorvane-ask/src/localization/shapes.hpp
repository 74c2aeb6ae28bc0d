// How the records of data/strings.json read: all strictly, every key
// required but the two optional keys of `ScriptRange`.
#pragma once

#include "document/record.hpp"
#include "quorvane_ask/localization/pack.hpp"

namespace quorvane_ask::document {

// One partial specialization covers ByLang for every T, whereas each QV_RECORD_SHAPE line below
// names a single concrete type. It has to stand in quorvane_ask::document, the namespace of the
// Shape template it specializes. The value type T does not appear in the field list, so a table of
// plain texts and a table of larger records share the same nine language keys.
template <class T>
struct Shape<localization::ByLang<T>> {
    using R = localization::ByLang<T>;
    // The same for every T, so this name alone does not tell which instantiation was being read.
    static constexpr std::string_view name = "ByLang";
    static constexpr Strictness strictness = Strictness::Strict;
    // Each entry ties a JSON key to a pointer to member. The compiler checks that the member
    // exists, but the key is only text and must match the data file letter for letter. The members
    // share one type, so swapping &R::es and &R::pt would still compile and would load each
    // language's value into the other's place. A further language needs an entry here as well as a
    // member, and then a value in every ByLang record of the file. NonEnglish and Joins below
    // carry the same keys without "en".
    static constexpr auto fields =
        std::make_tuple(required("en", &R::en), required("es", &R::es), required("pt", &R::pt),
                        required("fr", &R::fr), required("de", &R::de), required("ru", &R::ru),
                        required("zh", &R::zh), required("ja", &R::ja), required("ko", &R::ko));
};

}  // namespace quorvane_ask::document

QV_RECORD_SHAPE(localization::NonEnglish, "NonEnglish", Strict,
                required("es", &R::es), required("pt", &R::pt), required("fr", &R::fr), required("de", &R::de),
                required("ru", &R::ru), required("zh", &R::zh), required("ja", &R::ja), required("ko", &R::ko))
QV_RECORD_SHAPE(localization::Simple, "Simple", Strict,
                required("stillOpenScope", &R::still_open_scope), required("plateScope", &R::plate_scope),
                required("remindersScope", &R::reminders_scope), required("recentScope", &R::recent_scope),
                required("emptyOpenItems", &R::empty_open_items), required("emptyReminders", &R::empty_reminders),
                required("emptyBriefing", &R::empty_briefing), required("emptyRecent", &R::empty_recent))
QV_RECORD_SHAPE(localization::Joins, "Joins", Strict,
                required("es", &R::es), required("pt", &R::pt), required("fr", &R::fr), required("de", &R::de),
                required("ru", &R::ru), required("zh", &R::zh), required("ja", &R::ja), required("ko", &R::ko))
QV_RECORD_SHAPE(localization::WindowLabels, "WindowLabels", Strict,
                required("note", &R::note), required("rows", &R::rows), required("daysAgo", &R::days_ago),
                required("weeksAgo", &R::weeks_ago), required("monthsAgo", &R::months_ago),
                required("inMonth", &R::in_month), required("onDay", &R::on_day), required("day", &R::day),
                required("dueScope", &R::due_scope), required("fromJoins", &R::from_joins))
QV_RECORD_SHAPE(localization::Templates, "Templates", Strict,
                required("coverageCategory", &R::coverage_category),
                required("coverageEmpty", &R::coverage_empty),
                required("coverageCategoryNewest", &R::coverage_category_newest),
                required("coverageCategoryAll", &R::coverage_category_all),
                required("coverageNewest", &R::coverage_newest),
                required("coverageListed", &R::coverage_listed),
                required("coverageCategoryListed", &R::coverage_category_listed),
                required("coverageSearched", &R::coverage_searched),
                required("coverageTopic", &R::coverage_topic),
                required("coverageWindowAll", &R::coverage_window_all),
                required("coverageWindowCut", &R::coverage_window_cut),
                required("coverageKeywords", &R::coverage_keywords),
                required("coverageKeywordsCategory", &R::coverage_keywords_category),
                required("coverageRegion", &R::coverage_region),
                required("coverageRegionCategory", &R::coverage_region_category),
                required("coverageSearchedNone", &R::coverage_searched_none),
                required("coverageCategoryNone", &R::coverage_category_none),
                required("coverageKeywordsNone", &R::coverage_keywords_none),
                required("coverageKeywordsCategoryNone", &R::coverage_keywords_category_none),
                required("aggregateAfter", &R::aggregate_after),
                required("aggregateBefore", &R::aggregate_before),
                required("aggregateCount", &R::aggregate_count),
                required("aggregateCountNotEvents", &R::aggregate_count_not_events),
                required("aggregateCountReminders", &R::aggregate_count_reminders),
                required("aggregateCountTodos", &R::aggregate_count_todos),
                required("aggregateEmpty", &R::aggregate_empty),
                required("aggregateEmptyReminders", &R::aggregate_empty_reminders),
                required("aggregateEmptyTodos", &R::aggregate_empty_todos),
                required("aggregateFirst", &R::aggregate_first),
                required("aggregateLast", &R::aggregate_last),
                required("notebookCategories", &R::notebook_categories),
                required("notebookEmpty", &R::notebook_empty),
                required("notebookNoCategories", &R::notebook_no_categories),
                required("notebookStarted", &R::notebook_started),
                required("notebookTotal", &R::notebook_total),
                required("topicDoneCompleted", &R::topic_done_completed),
                required("topicDoneCompletedUndated", &R::topic_done_completed_undated),
                required("topicDoneNotATodo", &R::topic_done_not_a_todo),
                required("topicDoneOpen", &R::topic_done_open),
                required("answeredFromConversation", &R::answered_from_conversation),
                required("categoryScope", &R::category_scope),
                required("openTopicScope", &R::open_topic_scope),
                required("leadOfTotal", &R::lead_of_total),
                required("clarifyChoice", &R::clarify_choice),
                required("completedScope", &R::completed_scope),
                required("emptyCategory", &R::empty_category),
                required("emptyCompleted", &R::empty_completed),
                required("emptySummary", &R::empty_summary),
                required("searchedFor", &R::searched_for),
                required("todayAnswer", &R::today_answer),
                required("truncatedRecap", &R::truncated_recap),
                required("typedCommandDecline", &R::typed_command_decline),
                required("unhonouredScope", &R::unhonoured_scope),
                required("unhonouredWindow", &R::unhonoured_window),
                required("signedOut", &R::signed_out),
                required("offline", &R::offline),
                required("modelUnavailable", &R::model_unavailable),
                required("modelUnavailableWithNotes", &R::model_unavailable_with_notes),
                required("readAllDone", &R::read_all_done),
                required("readAllFailed", &R::read_all_failed),
                required("readAllPartial", &R::read_all_partial),
                required("readAllNone", &R::read_all_none),
                required("readAllCount", &R::read_all_count),
                required("readAllPaid", &R::read_all_paid),
                required("readAllRefunded", &R::read_all_refunded),
                required("readAllStillDue", &R::read_all_still_due),
                required("readAllQuantity", &R::read_all_quantity),
                required("readAllLatest", &R::read_all_latest),
                required("readAllEarliest", &R::read_all_earliest),
                required("readAllHighest", &R::read_all_highest),
                required("readAllLowest", &R::read_all_lowest),
                required("readAllSetAside", &R::read_all_set_aside),
                required("readAllUnconfirmedAmounts", &R::read_all_unconfirmed_amounts),
                required("readAllUnconfirmedDates", &R::read_all_unconfirmed_dates),
                required("readAllNoneConfirmed", &R::read_all_none_confirmed),
                required("readAllAssumedCurrency", &R::read_all_assumed_currency),
                required("readAllNewest", &R::read_all_newest),
                required("readAllOffer", &R::read_all_offer),
                required("readAllChoiceTitle", &R::read_all_choice_title),
                required("readAllChoiceTitleNewest", &R::read_all_choice_title_newest),
                required("readAllChoiceRead", &R::read_all_choice_read),
                required("readAllChoiceQuick", &R::read_all_choice_quick),
                required("readAllShortQuick", &R::read_all_short_quick),
                required("readAllOfferNewest", &R::read_all_offer_newest),
                required("readAllOfferNewestPinned", &R::read_all_offer_newest_pinned),
                required("readAllLive", &R::read_all_live),
                required("readAllLiveNewest", &R::read_all_live_newest),
                required("readAllProgress", &R::read_all_progress),
                required("readAllProgressNewest", &R::read_all_progress_newest),
                required("readAllStop", &R::read_all_stop),
                required("readAllRetry", &R::read_all_retry),
                required("readAllNewestPinned", &R::read_all_newest_pinned),
                required("readAllNewestPinnedOnly", &R::read_all_newest_pinned_only),
                required("readAllDropped", &R::read_all_dropped),
                required("readAllChanged", &R::read_all_changed),
                required("seeAllNotes", &R::see_all_notes),
                required("notFoundQuickLook", &R::not_found_quick_look),
                required("windowLabel", &R::window_label),
                required("cardTitleBusy", &R::card_title_busy),
                required("cardTitleClosestNotes", &R::card_title_closest_notes),
                required("cardTitleNothingFound", &R::card_title_nothing_found),
                required("cardTitleNotesOnly", &R::card_title_notes_only),
                required("cardTitlePossiblyRelated", &R::card_title_possibly_related),
                required("cardTitleNoQuickAnswer", &R::card_title_no_quick_answer))
QV_RECORD_SHAPE(localization::Rows, "Rows", Strict, required("note", &R::note), required("rows", &R::rows))
QV_RECORD_SHAPE(localization::ChipSet, "ChipSet", Strict,
                required("briefing", &R::briefing), required("overdue", &R::overdue),
                required("dueThisWeek", &R::due_this_week), required("stillOpen", &R::still_open),
                required("finishedThisWeek", &R::finished_this_week),
                required("summarizeWeek", &R::summarize_week))
QV_RECORD_SHAPE(localization::ChipRows, "ChipRows", Strict, required("note", &R::note), required("rows", &R::rows))
QV_RECORD_SHAPE(localization::EmptyDue, "EmptyDue", Strict,
                required("note", &R::note), required("overdue", &R::overdue), required("other", &R::other))
QV_RECORD_SHAPE(localization::Plural, "Plural", Strict, required("one", &R::one), required("other", &R::other))
QV_RECORD_SHAPE(localization::RuItems, "RuItems", Strict,
                required("note", &R::note), required("one", &R::one), required("few", &R::few),
                required("many", &R::many))
QV_RECORD_SHAPE(localization::Lead, "Lead", Strict,
                required("note", &R::note), required("shapes", &R::shapes),
                required("colonLanguages", &R::colon_languages),
                required("defaultItemsWord", &R::default_items_word),
                required("defaultOverdueTally", &R::default_overdue_tally),
                required("itemsWord", &R::items_word), required("overdueTally", &R::overdue_tally),
                required("ruItems", &R::ru_items))
QV_RECORD_SHAPE(localization::ScriptRange, "ScriptRange", Strict,
                required("lang", &R::lang), required("ranges", &R::ranges),
                defaulted("afterFullScan", &R::after_full_scan), optional("note", &R::note))
QV_RECORD_SHAPE(localization::QuestionTables, "QuestionTables", Strict,
                required("note", &R::note), required("minHits", &R::min_hits), required("margin", &R::margin),
                required("closeMargin", &R::close_margin), required("closeMinHits", &R::close_min_hits),
                required("words", &R::words), required("letters", &R::letters), required("marks", &R::marks),
                required("elisions", &R::elisions), required("hostAnchors", &R::host_anchors),
                required("japaneseCompounds", &R::japanese_compounds), required("japaneseHan", &R::japanese_han),
                required("chineseFunctionWords", &R::chinese_function_words))
QV_RECORD_SHAPE(localization::Detect, "Detect", Strict,
                required("note", &R::note), required("shortQueryWords", &R::short_query_words),
                required("confidenceFloor", &R::confidence_floor),
                required("recognizerHypotheses", &R::recognizer_hypotheses),
                required("recognizerLanguages", &R::recognizer_languages),
                required("scriptRanges", &R::script_ranges), required("fallback", &R::fallback),
                required("question", &R::question))
QV_RECORD_SHAPE(localization::Quotes, "Quotes", Strict,
                required("note", &R::note), required("open", &R::open), required("close", &R::close))
QV_RECORD_SHAPE(localization::Quoting, "Quoting", Strict, required("searchedFor", &R::searched_for))
QV_RECORD_SHAPE(localization::RefusalSentinel, "RefusalSentinel", Strict,
                required("note", &R::note), required("text", &R::text), required("offline", &R::offline),
                required("notFound", &R::not_found), required("notAboutNotes", &R::not_about_notes))
QV_RECORD_SHAPE(localization::Pack, "Pack", Strict,
                required("schema", &R::schema), required("note", &R::note), required("source", &R::source),
                required("generatedBy", &R::generated_by), required("languages", &R::languages),
                required("stringCount", &R::string_count), required("dateFormats", &R::date_formats),
                required("dateLocale", &R::date_locale), required("simple", &R::simple),
                required("templates", &R::templates), required("dueScope", &R::due_scope),
                required("periodLabel", &R::period_label), required("chipSet", &R::chip_set),
                required("emptyDue", &R::empty_due), required("lead", &R::lead), required("detect", &R::detect),
                required("quoting", &R::quoting), required("refusalSentinel", &R::refusal_sentinel))

namespace quorvane_ask::document {

// A JSON string holding exactly one Unicode scalar value.
template <>
struct ValueReader<localization::Character> {
    // Accepts a string by counting its scalars, not its bytes or what a reader sees as one letter.
    // An accented letter stored as one scalar passes, while the same letter written as a base
    // letter plus a combining accent counts 2 and is refused. An empty string counts 0 and is
    // refused too. The data file therefore has to hold such letters in composed form.
    static localization::Character read(Pull& pull) {
        // The kind is tested before anything is read, so a number, null or array is reported as
        // the wrong type, while a string with the wrong number of scalars is reported further down
        // as a wrong value.
        if (pull.peek() != Kind::String) invalid_type(pull, "a character");
        // Taken before read_string moves the reader on, so that a failure below points at the
        // string itself and not at whatever follows it.
        const std::size_t at = pull.value_offset();
        std::string text = pull.read_string();
        std::size_t scalars = 0;
        // In UTF-8 every byte after the first of a sequence has the form 10xxxxxx, so masking with
        // 0xC0 gives 0x80 for those alone. Each other byte starts a scalar, and the comparison
        // adds 1 for it. For the bytes C3 A9 the masked values are C0 and 80, which makes one
        // scalar; for "ab" both bytes count, which makes two.
        for (unsigned char c : text) scalars += (c & 0xC0) != 0x80;
        // Handles both too few and too many scalars. The message quotes the offending text, so
        // text must not be moved from before this point; "ab" is reported as: invalid value:
        // string "ab", expected a character.
        if (scalars != 1) pull.fail_at(at, "invalid value: string \"" + text + "\", expected a character");
        return {std::move(text)};
    }
};

// A text, else a plural pair; a value that is neither fails with one
// message for both attempts, at the end of the value.
template <>
struct ValueReader<localization::Tally> {
    // The form in the file decides which alternative the tally holds, and push_overdue_tail later
    // branches on it: a string becomes one text used for every count, and an object with "one" and
    // "other" becomes a Plural whose text is picked by count. The kind alone settles the string
    // case, so only the other case needs an attempt that can be undone.
    static localization::Tally read(Pull& pull) {
        if (pull.peek() == Kind::String) return {pull.read_string()};
        // The trial read runs on a copy, because read_into may already be partway through the
        // value when it fails. The original stays at the start of the value, which the handler
        // needs in order to skip it as a whole. This depends on a copied Pull keeping a position
        // of its own.
        Pull attempt = pull;
        try {
            // Value-initialized, so no member is indeterminate before read_into fills it. The
            // Plural shape above requires both keys, so an object holding only "one" does not
            // count as a plural and ends in the handler.
            localization::Plural plural{};
            read_into(attempt, plural);
            // Commits the attempt by taking over its position. Without this line the caller's
            // reader would still stand before the object and would meet the same value a second
            // time.
            pull = attempt;
            return {std::move(plural)};
        } catch (const Fault&) {
            // Drops the detail of the first failure and moves the untouched reader past the whole
            // value, so that the offset below is its end. A Fault thrown by this call leaves read
            // directly, since a handler is not covered by its own try block; the message below is
            // then not used.
            pull.skip_value();
            // The text is the same whether the value was a number or an object lacking a key, so
            // whoever traces it must look backwards from the reported offset. No return follows,
            // so read relies on fail_at not coming back.
            pull.fail_at(pull.offset(), "data did not match any variant of untagged enum Tally");
        }
    }
};

}  // namespace quorvane_ask::document
