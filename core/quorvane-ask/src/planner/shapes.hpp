// How the planner's records read from data/planner-phrases.json and
// data/vocab.json. Every record here is lenient: an undeclared key, "note"
// included, is skipped with its value.
#pragma once

#include "document/record.hpp"
#include "planner/phrases.hpp"
#include "planner/vocab.hpp"

// Ties JSON keys to members of the planner's phrase and vocabulary records, one shape per record,
// so that the document reader can fill them. The shapes run from the inside out: small rows such
// as a weekday or a day stem come first, then the tables built from them, and last the two roots,
// Phrases and Vocab. Apart from "unit" in UnitMarkers, the keys are all required, so a key renamed
// in the data must be renamed here as well. Keys are spelled in camel case and members in snake
// case, and the pairing is written out by hand, as with "agoCJKRegex" and ago_cjk_regex.
QV_RECORD_SHAPE(planner::periods::AgoUnitPrefixes, "AgoUnitPrefixes", Lenient,
                required("week", &R::week), required("month", &R::month))
QV_RECORD_SHAPE(planner::periods::BareDayWords, "BareDayWords", Lenient,
                required("english", &R::english), required("wholePhrase", &R::whole_phrase))
QV_RECORD_SHAPE(planner::periods::UnitMarkers, "UnitMarkers", Lenient,
                required("next", &R::next), required("past", &R::past), optional("unit", &R::unit))
QV_RECORD_SHAPE(planner::periods::FrenchYesterday, "FrenchYesterday", Lenient,
                required("word", &R::word), required("veto", &R::veto),
                required("germanCues", &R::german_cues))
QV_RECORD_SHAPE(planner::periods::WeekdayRow, "WeekdayRow", Lenient,
                required("name", &R::name), required("weekday", &R::weekday),
                required("wholeWord", &R::whole_word))
QV_RECORD_SHAPE(planner::periods::DayStem, "DayStem", Lenient,
                required("word", &R::word), required("exclusions", &R::exclusions))
QV_RECORD_SHAPE(planner::periods::PeriodRegexSources, "PeriodRegexSources", Lenient,
                required("agoAfterRegex", &R::ago_after_regex),
                required("agoBeforeRegex", &R::ago_before_regex),
                required("agoCJKRegex", &R::ago_cjk_regex),
                required("rollingRegex", &R::rolling_regex),
                required("nextRollingRegex", &R::next_rolling_regex))
QV_RECORD_SHAPE(planner::periods::RollingVague, "RollingVague", Lenient,
                required("few", &R::few), required("couple", &R::couple))
QV_RECORD_SHAPE(planner::periods::PeriodTables, "PeriodTables", Lenient,
                required("agoUnitPrefixes", &R::ago_unit_prefixes),
                required("ambiguousMorningWords", &R::ambiguous_morning_words),
                required("bareDayWords", &R::bare_day_words),
                required("englishMonthMarkers", &R::english_month_markers),
                required("englishRelativeDays", &R::english_relative_days),
                required("englishToday", &R::english_today),
                required("englishWeekMarkers", &R::english_week_markers),
                required("englishYearMarkers", &R::english_year_markers),
                required("frenchYesterday", &R::french_yesterday),
                required("lastWeekMarkers", &R::last_week_markers),
                required("lastWeekendMarkers", &R::last_weekend_markers),
                required("multilingualWeekdays", &R::multilingual_weekdays),
                required("nextWeekMarkers", &R::next_week_markers),
                required("nextWeekendMarkers", &R::next_weekend_markers),
                required("otherDayIdioms", &R::other_day_idioms),
                required("regexes", &R::regexes),
                required("rollingVague", &R::rolling_vague),
                required("todayStems", &R::today_stems),
                required("tomorrowStems", &R::tomorrow_stems),
                required("weekStems", &R::week_stems),
                required("weekdayNames", &R::weekday_names),
                required("weekendStems", &R::weekend_stems),
                required("yesterdayStems", &R::yesterday_stems),
                required("zhRecentDays", &R::zh_recent_days))
QV_RECORD_SHAPE(planner::periods::RecapWindowLabels, "RecapWindowLabels", Lenient,
                required("from", &R::from), required("to", &R::to))
QV_RECORD_SHAPE(planner::periods::LabelTables, "LabelTables", Lenient,
                required("defaultPeriod", &R::default_period),
                required("recapWindow", &R::recap_window))

QV_RECORD_SHAPE(planner::category::AboutToken, "AboutToken", Lenient,
                required("minLatinChars", &R::min_latin_chars),
                required("minUnspacedChars", &R::min_unspaced_chars))
QV_RECORD_SHAPE(planner::category::StrongCueTemplates, "StrongCueTemplates", Lenient,
                required("normal", &R::normal), required("reserved", &R::reserved))
QV_RECORD_SHAPE(planner::category::CategoryTables, "CategoryTables", Lenient,
                required("aboutToken", &R::about_token),
                required("categoryGenericWords", &R::category_generic_words),
                required("containerNouns", &R::container_nouns),
                required("reservedCategoryNames", &R::reserved_category_names),
                required("strongCueTemplates", &R::strong_cue_templates),
                required("weakCueTemplate", &R::weak_cue_template))
QV_RECORD_SHAPE(planner::category::KindFilterTables, "KindFilterTables", Lenient,
                required("noteWords", &R::note_words), required("reminderCues", &R::reminder_cues),
                required("todoCues", &R::todo_cues))

QV_RECORD_SHAPE(planner::normalize::InformalToken, "InformalToken", Lenient,
                required("from", &R::from), required("to", &R::to))
QV_RECORD_SHAPE(planner::normalize::NormalizeTables, "NormalizeTables", Lenient,
                required("informalDateTokens", &R::informal_date_tokens))
QV_RECORD_SHAPE(planner::normalize::WordBoundaryTable, "WordBoundaryTable", Lenient,
                required("unspacedScalarRanges", &R::unspaced_scalar_ranges))
QV_RECORD_SHAPE(planner::normalize::ContentWordsTable, "ContentWordsTable", Lenient,
                required("stopwords", &R::stopwords))
QV_RECORD_SHAPE(planner::normalize::HasContentWordsTable, "HasContentWordsTable", Lenient,
                required("minTokenLength", &R::min_token_length))

QV_RECORD_SHAPE(planner::bare_window::CjkFillers, "CjkFillers", Lenient, required("values", &R::values))
QV_RECORD_SHAPE(planner::bare_window::BareWindowTables, "BareWindowTables", Lenient,
                required("cjkBareWindowFillers", &R::cjk_bare_window_fillers),
                required("extraStripPhrases", &R::extra_strip_phrases),
                required("inflectingStripStems", &R::inflecting_strip_stems),
                required("inflectionTailLetters", &R::inflection_tail_letters),
                required("periodScopedRecapTailLetters", &R::period_scoped_recap_tail_letters))
QV_RECORD_SHAPE(planner::bare_window::ForeignFillers, "ForeignFillers", Lenient,
                required("all", &R::all), required("risky", &R::risky))
QV_RECORD_SHAPE(planner::bare_window::BareWindowFillers, "BareWindowFillers", Lenient,
                required("englishExtra", &R::english_extra), required("foreign", &R::foreign))

QV_RECORD_SHAPE(planner::PhraseList, "PhraseList", Lenient, required("values", &R::values))
QV_RECORD_SHAPE(planner::DateTodayTables, "DateTodayTables", Lenient,
                required("dateQuestionPhrases", &R::date_question_phrases),
                required("dateQuestionSuffixes", &R::date_question_suffixes),
                required("bareDateQuestions", &R::bare_date_questions),
                required("trimCharacters", &R::trim_characters), required("veto", &R::veto))
QV_RECORD_SHAPE(planner::ConversationTables, "ConversationTables", Lenient,
                required("deixisWords", &R::deixis_words),
                required("followUpLeads", &R::follow_up_leads),
                required("shortQuestionWords", &R::short_question_words))
QV_RECORD_SHAPE(planner::Phrases, "Phrases", Lenient,
                required("bareWindow", &R::bare_window),
                required("briefingPhrases", &R::briefing_phrases),
                required("category", &R::category),
                required("completedPhrases", &R::completed_phrases),
                required("completedWholeWords", &R::completed_whole_words),
                required("conversation", &R::conversation),
                required("dateToday", &R::date_today),
                required("duePhrases", &R::due_phrases),
                required("kindFilter", &R::kind_filter),
                required("labels", &R::labels),
                required("normalize", &R::normalize),
                required("notedRecapPhrases", &R::noted_recap_phrases),
                required("openWorkPhrases", &R::open_work_phrases),
                required("overdueCues", &R::overdue_cues),
                required("periodScopedRecapPhrases", &R::period_scoped_recap_phrases),
                required("periods", &R::periods),
                required("recapPhrases", &R::recap_phrases),
                required("recentNotesPhrases", &R::recent_notes_phrases),
                required("reminderListPhrases", &R::reminder_list_phrases),
                required("wordBoundary", &R::word_boundary))
QV_RECORD_SHAPE(planner::Vocab, "Vocab", Lenient,
                required("bareWindowFillers", &R::bare_window_fillers),
                required("contentWords", &R::content_words),
                required("hasContentWords", &R::has_content_words),
                required("periodVocabularyTokens", &R::period_vocabulary_tokens))
