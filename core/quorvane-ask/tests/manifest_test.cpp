// The count manifest of the ask documents: for every list, its document,
// path, count and a few rows, read through the real getters. A list held
// whole is also compared with its copy in tests/data/reference_lists.json,
// kept apart from the shipped documents. Authored lists keep their counts
// and telling rows.
//
// A later document adds its rows to `manifest()` and, where its lists are
// held whole, their copies to the reference file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dates/window.hpp"
#include "intent/router/function_words.hpp"
#include "planner/phrases.hpp"
#include "planner/v2.hpp"
#include "planner/vocab.hpp"
#include "strings_lists.hpp"

namespace {

namespace planner = quorvane_ask::planner;
namespace window = quorvane_ask::dates::window;
using Rows = std::vector<std::string>;
using Json = nlohmann::json;

// Pins the shipped lists against unnoticed change. A table names each list by document and path
// and gives its count, some spot rows and a function that reads it through the real getter;
// overloads turn the record types into lines of text, so one loop can compare them. One test
// checks counts and spots, another compares the lists held whole with the reference file, whose
// JSON is turned into the same lines. Settings and short groups have a table of their own. Some
// row formats are written out on both the shipped and the reference side and must be changed
// together.
enum class Content { Full, Authored };
// Tells how the reference rows are prepared: a List is compared in its written order, while a Set
// is first sorted and stripped of duplicates, as the getter's std::set already is.
enum class Order { List, Set };

struct Entry {
    const char* document;
    // A single key, dots and all, in the reference object of its document; it is not followed step
    // by step.
    const char* path;
    // Counts rows as the getter returns them, so a word repeated in a set's source does not add to
    // it.
    std::size_t count;
    // Pairs of index and exact row text. An index must be below the number of rows, and an entry
    // may have no pairs, as the two regex lists show.
    std::vector<std::pair<std::size_t, std::string>> spots;  // a set's index is its byte order
    // Full is compared row by row with the reference; Authored is held by its count and spots
    // alone.
    Content content;
    Order order;
    // Called inside the tests and not while the table is built, so a document that fails to load
    // shows up as a failing test.
    std::function<Rows()> rows;
};

// The overloads of this name give each list type the same shape. A lambda picks one by the type of
// the field it passes, so a new record type needs its own overload.
Rows of(const std::vector<std::string>& v) { return v; }
// A std::set iterates in byte order, which fixes the row numbers: among the 69 generic words "알려줘"
// comes last, at 68, because the UTF-8 bytes of Hangul sort after the Latin letters.
Rows of(const std::set<std::string>& s) { return Rows(s.begin(), s.end()); }

// Puts ", " between items but not before the first, and gives empty text for an empty list: día
// and dia become "día, dia".
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}
std::string joined(const std::set<std::string>& s) { return joined(Rows(s.begin(), s.end())); }

// One row of a list of records as one line of text, the same for the
// shipped record and the reference array.
std::string weekday_row(const std::string& name, int weekday, bool whole) {
    // The whole-word flag is part of the row, so "lunes 2 whole" and "lunes 2 part" differ. Sunday
    // counts as 1 and Saturday as 7.
    return name + " " + std::to_string(weekday) + (whole ? " whole" : " part");
}
Rows of(const std::vector<planner::periods::WeekdayRow>& v) {
    Rows out;
    for (const auto& r : v) out.push_back(weekday_row(r.name, r.weekday, r.whole_word));
    return out;
}
// The colon stays when a stem has no exclusions, so such a row ends in a space: "明天: ".
Rows of(const std::vector<planner::periods::DayStem>& v) {
    Rows out;
    for (const auto& r : v) out.push_back(r.word + ": " + joined(r.exclusions));
    return out;
}
// Makes one row of two lists, the risky one after the bar. With none risky the row still ends in "
// | ", as the spot row of the Russian fillers does.
Rows of(const std::vector<planner::bare_window::ForeignFillers>& v) {
    Rows out;
    for (const auto& r : v) out.push_back(joined(r.all) + " | " + joined(r.risky));
    return out;
}
// Adds a flag's word only when the flag is set, in a fixed order: "mars fr 3 risky", "dec en 12
// needsDay", "январ ru 1 prefix". A flag that changes in the document therefore changes the row.
std::string stem_row(const std::string& stem, const std::string& lang, int month, bool needs_day, bool prefix,
                     bool risky) {
    return stem + " " + lang + " " + std::to_string(month) + (needs_day ? " needsDay" : "") +
           (prefix ? " prefix" : "") + (risky ? " risky" : "");
}
Rows of(const std::vector<window::MonthStem>& v) {
    Rows out;
    for (const auto& r : v) out.push_back(stem_row(r.stem, r.lang, r.month, r.needs_day, r.prefix, r.risky));
    return out;
}

Rows of(const std::vector<planner::normalize::InformalToken>& v) {
    Rows out;
    // reference_rows writes this arrow out itself, so the two must be kept alike.
    for (const auto& r : v) out.push_back(r.from + " -> " + r.to);
    return out;
}
// Writes the bounds in decimal, the form the spot rows use, for example "12352-12543".
std::string range_row(std::uint32_t first, std::uint32_t last) {
    return std::to_string(first) + "-" + std::to_string(last);
}
Rows of(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& v) {
    Rows out;
    for (const auto& [first, last] : v) out.push_back(range_row(first, last));
    return out;
}

// Turns a reference list into rows by the shape of each item, because the items do not name their
// type. The order of the branches matters where shapes overlap. Objects left over are read as
// month stems, so a new record shape needs its branch before the last one.
Rows reference_rows(const Json& list, Order order) {
    Rows out;
    for (const Json& item : list) {
        if (item.is_string()) {
            out.push_back(item.get<std::string>());
        } else if (item.is_array() && item.size() == 3) {
            // Three items are a weekday: name, number and whole-word flag, converted from JSON to
            // the helper's types; a value that cannot be converted throws and fails the test. The
            // size is asked first because the general array branch would take the first two items
            // for a word and its exclusions.
            out.push_back(weekday_row(item[0], item[1], item[2]));
        } else if (item.is_array()) {
            out.push_back(item[0].get<std::string>() + ": " + joined(item[1].get<std::vector<std::string>>()));
        } else if (item.contains("from")) {
            out.push_back(item["from"].get<std::string>() + " -> " + item["to"].get<std::string>());
        } else if (item.contains("first")) {
            out.push_back(range_row(item["first"], item["last"]));
        } else if (item.contains("risky") && item.contains("all")) {
            // Read as sets, so the words may stand in any order in the reference and still give a
            // row in byte order. Month stems have a "risky" field too, so the branch has to ask
            // for "all" as well.
            out.push_back(joined(item["all"].get<std::set<std::string>>()) + " | " +
                          joined(item["risky"].get<std::set<std::string>>()));
        } else {
            // What is left is a month stem, and its six fields must be there: item is const, so a
            // missing key is not filled in with null.
            out.push_back(stem_row(item["stem"], item["lang"], item["month"], item["needsDay"], item["prefix"],
                                   item["risky"]));
        }
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first. The result
    // has the byte order and the uniqueness of a std::set, whatever the order in the file.
    if (order == Order::Set) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return out;
}

// Short names for the table. Each goes through the real getter at every call and holds on to
// nothing, so the tests see what the getter returns at that moment.
const planner::Phrases& P() { return planner::phrases(); }
const planner::Vocab& V() { return planner::vocab(); }
const window::MonthsData& M() { return window::months(); }
const quorvane_ask::planner::v2::V2Phrases& V2() { return quorvane_ask::planner::v2::v2_phrases(); }

// The names serve twice, as the key into the reference file and as the start of a failure message,
// so they must equal the keys there.
constexpr const char* kP = "data/planner-phrases.json";
constexpr const char* kV = "data/vocab.json";
constexpr const char* kM = "data/months.json";
constexpr const char* kV2 = "data/planner-v2.json";
constexpr const char* kS = "data/strings.json";
// The path is the lookup key, so an entry's path and the one in its lambda must be the same, or
// one list is checked under the name of another. The rows are copied out and do not depend on how
// long the looked-up table lives.
Rows S(const char* path) { return ask_test::lists_of(quorvane_ask::localization::pack()).at(path); }
constexpr Content Full = Content::Full;
constexpr Content Authored = Content::Authored;
constexpr Order List = Order::List;
constexpr Order Set = Order::Set;

// A function-local static, so the table is built once, on first use, and the tests share it.
// Building it loads no document, because the lambdas are only stored. Many entries put a spot at
// the last index, count - 1: with 49 briefing phrases, the one at 48 also notices a row inserted
// or lost before the end.
const std::vector<Entry>& manifest() {
    static const std::vector<Entry> entries = {
        {kP, "briefingPhrases", 49, {{0, "on my plate"}, {31, "docket"}, {48, "오늘 일정"}}, Full, List,
         [] { return of(P().briefing_phrases); }},
        {kP, "openWorkPhrases", 82, {{0, "still open"}, {44, "pendiente"}, {71, "안 끝난"}, {76, "meine aufgaben"}}, Full, List,
         [] { return of(P().open_work_phrases); }},
        {kP, "duePhrases", 60, {{0, "overdue"}, {33, "vencid"}, {59, "놓쳤어"}}, Full, List,
         [] { return of(P().due_phrases); }},
        {kP, "overdueCues", 19, {{0, "overdue"}, {9, "überfällig"}, {18, "놓쳤"}}, Full, List,
         [] { return of(P().overdue_cues); }},
        {kP, "completedPhrases", 29, {{0, "finished"}, {21, "j'ai fini"}, {28, "완료한"}}, Full, List,
         [] { return of(P().completed_phrases); }},
        {kP, "completedWholeWords.values", 2, {{0, "terminé"}, {1, "acabé"}}, Full, List,
         [] { return of(P().completed_whole_words.values); }},
        {kP, "reminderListPhrases", 27, {{0, "显示我的提醒"}, {6, "my reminders"}, {8, "which reminders"}, {26, "알림 목록"}}, Full, List,
         [] { return of(P().reminder_list_phrases); }},
        {kP, "recapPhrases", 138, {{0, "summar"}, {26, "resumen"}, {137, "ダイジェスト"}}, Full, List,
         [] { return of(P().recap_phrases); }},
        {kP, "periodScopedRecapPhrases", 122, {{0, "notes from"}, {24, "anything new"}, {121, "何書いた"}}, Full, List,
         [] { return of(P().period_scoped_recap_phrases); }},
        {kP, "recentNotesPhrases", 63, {{0, "recent notes"}, {36, "last few notes"}, {62, "さっきのメモ"}}, Full, List,
         [] { return of(P().recent_notes_phrases); }},
        {kP, "notedRecapPhrases.values", 13, {{0, "noted"}, {12, "jotted"}}, Full, List,
         [] { return of(P().noted_recap_phrases.values); }},
        {kP, "dateToday.dateQuestionPhrases", 28, {{0, "today's date"}, {27, "오늘 날짜"}}, Full, List,
         [] { return of(P().date_today.date_question_phrases); }},
        {kP, "dateToday.dateQuestionSuffixes", 6, {{0, " day is it"}, {5, " day of the week is it"}}, Full, List,
         [] { return of(P().date_today.date_question_suffixes); }},
        {kP, "dateToday.bareDateQuestions", 10, {{7, "date"}, {9, "the current date"}}, Full, List,
         [] { return of(P().date_today.bare_date_questions); }},
        {kP, "conversation.deixisWords", 11, {{0, "he"}, {10, "those"}}, Full, Set,
         [] { return of(P().conversation.deixis_words); }},
        {kP, "conversation.followUpLeads", 8, {{5, "and "}, {6, "so "}, {7, "why"}}, Full, List,
         [] { return of(P().conversation.follow_up_leads); }},
        {kP, "bareWindow.cjkBareWindowFillers.values", 78,
         {{0, "有什么安排"}, {13, "何かありますか"}, {62, "週間前"}, {77, "跟我"}}, Authored, List,
         [] { return of(P().bare_window.cjk_bare_window_fillers.values); }},
        {kP, "bareWindow.extraStripPhrases", 24, {{0, "ago"}, {2, "il y a"}, {23, "месяцев"}}, Full, List,
         [] { return of(P().bare_window.extra_strip_phrases); }},
        {kP, "bareWindow.inflectingStripStems", 20, {{0, "kommend"}, {2, "nächst"}}, Full, Set,
         [] { return of(P().bare_window.inflecting_strip_stems); }},
        {kP, "category.categoryGenericWords", 69, {{1, "all"}, {54, "under"}, {68, "알려줘"}}, Full, Set,
         [] { return of(P().category.category_generic_words); }},
        {kP, "category.containerNouns", 8, {{0, "notes"}, {7, "reminders"}}, Full, List,
         [] { return of(P().category.container_nouns); }},
        {kP, "category.reservedCategoryNames", 13, {{0, "all"}, {12, "upcoming"}}, Full, Set,
         [] { return of(P().category.reserved_category_names); }},
        {kP, "category.strongCueTemplates.normal", 32, {{0, "category"}, {11, "under {name}"}, {12, "im {name}"}}, Full, List,
         [] { return of(P().category.strong_cue_templates.normal); }},
        {kP, "category.strongCueTemplates.reserved", 14, {{0, "category"}, {3, "under {name}"}, {4, "im {name}"}}, Full, List,
         [] { return of(P().category.strong_cue_templates.reserved); }},
        {kP, "kindFilter.noteWords", 2, {{0, "note"}, {1, "notes"}}, Full, List,
         [] { return of(P().kind_filter.note_words); }},
        {kP, "kindFilter.reminderCues", 10, {{0, "reminders"}, {4, "알림"}, {5, "erinnerungen"}}, Full, List,
         [] { return of(P().kind_filter.reminder_cues); }},
        {kP, "kindFilter.todoCues", 18, {{3, "to-do's"}, {7, "待办"}, {8, "aufgaben"}}, Full, List,
         [] { return of(P().kind_filter.todo_cues); }},
        {kP, "periods.englishToday", 2, {{0, "today"}, {1, "tonight"}}, Full, List,
         [] { return of(P().periods.english_today); }},
        {kP, "periods.todayStems", 8, {{0, "hoy"}, {7, "오늘"}}, Full, List, [] { return of(P().periods.today_stems); }},
        {kP, "periods.englishRelativeDays", 2, {{0, "yesterday"}, {1, "tomorrow"}}, Full, List,
         [] { return of(P().periods.english_relative_days); }},
        {kP, "periods.ambiguousMorningWords", 2, {{0, "mañana"}, {1, "morgen"}}, Full, List,
         [] { return of(P().periods.ambiguous_morning_words); }},
        {kP, "periods.otherDayIdioms", 4, {{0, "outro dia"}, {3, "otro día"}}, Full, List,
         [] { return of(P().periods.other_day_idioms); }},
        {kP, "periods.zhRecentDays", 3, {{0, "这几天"}, {2, "最近几天"}}, Full, List,
         [] { return of(P().periods.zh_recent_days); }},
        {kP, "periods.weekStems", 23, {{0, "semana"}, {17, "이번 주"}, {22, "다음주"}}, Full, List,
         [] { return of(P().periods.week_stems); }},
        {kP, "periods.lastWeekMarkers", 10, {{0, "semana pasada"}, {5, "прошл"}}, Full, List,
         [] { return of(P().periods.last_week_markers); }},
        {kP, "periods.nextWeekMarkers", 22, {{7, "nächst"}, {21, "다음주"}}, Full, List,
         [] { return of(P().periods.next_week_markers); }},
        {kP, "periods.weekendStems", 11, {{0, "weekend"}, {10, "주말"}}, Full, List,
         [] { return of(P().periods.weekend_stems); }},
        {kP, "periods.lastWeekendMarkers", 14, {{0, "last weekend"}, {13, "지난주말"}}, Full, List,
         [] { return of(P().periods.last_weekend_markers); }},
        {kP, "periods.nextWeekendMarkers", 15, {{0, "next weekend"}, {14, "следующих выходн"}}, Full, List,
         [] { return of(P().periods.next_weekend_markers); }},
        {kP, "periods.frenchYesterday.germanCues", 6, {{0, "fällig"}, {5, "aufgaben"}}, Full, List,
         [] { return of(P().periods.french_yesterday.german_cues); }},
        {kP, "periods.multilingualWeekdays", 99, {{0, "lunes 2 whole"}, {9, "segunda-feira 2 part"}, {98, "日曜 1 part"}},
         Full, List, [] { return of(P().periods.multilingual_weekdays); }},
        {kP, "periods.weekdayNames", 7, {{0, "sunday 1 whole"}, {6, "saturday 7 whole"}}, Full, List,
         [] { return of(P().periods.weekday_names); }},
        {kP, "periods.agoUnitPrefixes.week", 8, {{0, "week"}, {7, "週"}}, Full, List,
         [] { return of(P().periods.ago_unit_prefixes.week); }},
        {kP, "periods.agoUnitPrefixes.month", 10, {{0, "month"}, {9, "个月"}}, Full, List,
         [] { return of(P().periods.ago_unit_prefixes.month); }},
        {kP, "periods.regexes", 5, {}, Full, List, [] {
             // The patterns are separate fields and not a list, so they are gathered by hand.
             // Their order here must be that of the reference list, and the entry has no spots:
             // the text is checked only by the whole comparison.
             const auto& r = P().periods.regexes;
             return Rows{r.ago_after_regex, r.ago_before_regex, r.ago_cjk_regex, r.rolling_regex, r.next_rolling_regex};
         }},
        {kP, "normalize.informalDateTokens", 7, {{0, "tmr -> tomorrow"}, {6, "tdy -> today"}}, Full, List,
         [] { return of(P().normalize.informal_date_tokens); }},
        {kP, "wordBoundary.unspacedScalarRanges", 7, {{0, "12352-12543"}, {6, "4096-4255"}}, Full, List,
         [] { return of(P().word_boundary.unspaced_scalar_ranges); }},
        {kP, "periods.tomorrowStems", 9, {{4, "morgen: übermorgen, morgens, guten morgen, am morgen, jeden morgen, heute morgen"}, {6, "明天: "}},
         Full, List, [] { return of(P().periods.tomorrow_stems); }},
        {kP, "periods.yesterdayStems", 7, {{0, "ayer: anteayer, antes de ayer"}, {6, "어제: 그저께"}}, Full, List,
         [] { return of(P().periods.yesterday_stems); }},
        {kV, "contentWords.stopwords", 55, {{0, "a"}, {54, "your"}}, Full, Set,
         [] { return of(V().content_words.stopwords); }},
        {kV, "bareWindowFillers.englishExtra", 16, {{0, "agenda"}, {15, "scheduled"}}, Full, Set,
         [] { return of(V().bare_window_fillers.english_extra); }},
        {kV, "periodVocabularyTokens", 28, {{0, "coming"}, {27, "yesterday"}}, Full, Set,
         [] { return of(V().period_vocabulary_tokens); }},
        {kV, "bareWindowFillers.foreign", 5, {{4, "будет, в, дела, есть, запланировано, какие, какой, ли, меня, мне, на, нибудь, план, планы, по, происходит, случится, то, у, что, чё | "}},
         Full, List, [] { return of(V().bare_window_fillers.foreign); }},
        {kV, "ownContent.functionWords", 163, {{0, "aber"}, {26, "el"}, {94, "und"}, {131, "что"}, {162, "저것"}}, Authored, Set,
         [] { return of(quorvane_ask::intent::router::function_words::words()); }},
        {kM, "englishMonthNames", 12, {{0, "January"}, {11, "December"}}, Full, List,
         [] { return of(M().english_month_names); }},
        {kM, "monthContextPrefixes.values", 24, {{0, "in "}, {23, "até "}}, Full, List,
         [] { return of(M().month_context_prefixes.values); }},
        {kM, "rangeConnectors.words", 21, {{0, "to"}, {17, "-"}, {20, "~"}}, Full, List,
         [] { return of(M().range_connectors.words); }},
        {kM, "regexes", 5, {}, Full, List, [] {
             // Gathered by hand as well: a pattern added to the struct is not checked until it is
             // named here, and the count then goes from 5 to 6.
             const auto& r = M().regexes;
             return Rows{r.day_after_regex, r.day_before_regex, r.year_after_regex, r.cjk_date_regex, r.ordinal_regex};
         }},
        {kM, "monthStems.rows", 88, {{4, "may en 5 risky"}, {38, "mars fr 3 risky"}, {67, "январ ru 1 prefix"}, {87, "dec en 12 needsDay"}},
         Full, List, [] { return of(M().month_stems.rows); }},
        {kS, "chipSet.rows.en", 6, {{0, "What's on my plate today?"}, {5, "Summarize my week"}}, Full, List,
         [] { return S("chipSet.rows.en"); }},
        {kS, "detect.question.words.en", 121, {{0, "about"}, {120, "your"}}, Full, List,
         [] { return S("detect.question.words.en"); }},
        {kS, "detect.question.words.es", 143, {{0, "ahora"}, {142, "últimos"}}, Full, List,
         [] { return S("detect.question.words.es"); }},
        {kS, "dueScope.rows.due today", 8, {{4, "Срок сегодня"}, {6, "今日が期限"}}, Full, List,
         [] { return S("dueScope.rows.due today"); }},
        {kS, "templates.windowLabel.fromJoins.pt", 11, {{0, "de no  -> do "}, {10, "de em  -> de "}}, Full, List,
         [] { return S("templates.windowLabel.fromJoins.pt"); }},
        {kS, "simple.stillOpenScope", 9, {{0, "still open"}, {7, "未完了"}}, Full, List,
         [] { return S("simple.stillOpenScope"); }},
        {kS, "detect.question.chineseFunctionWords", 14, {{0, "的"}, {13, "是"}}, Full, List,
         [] { return S("detect.question.chineseFunctionWords"); }},
        {kS, "lead.ruItems", 3, {{0, "элемент"}, {1, "элемента"}, {2, "элементов"}}, Full, List,
         [] { return S("lead.ruItems"); }},
        {kS, "refusalSentinel.notFound", 9,
         {{0, "I couldn't find anything about that in your notes."}, {7, "そのことについてのメモは見つかりませんでした。"}},
         Authored, List, [] { return S("refusalSentinel.notFound"); }},
        {kS, "refusalSentinel.notAboutNotes", 9, {{0, "I only answer from your notes."}, {6, "我只根据你的笔记回答。"}},
         Authored, List, [] { return S("refusalSentinel.notAboutNotes"); }},
        {kV2, "notAboutNotes.prefixes.en", 21, {{0, "write me"}, {2, "write an "}, {20, "who is the president"}}, Full,
         List, [] { return of(V2().not_about_notes.prefixes.at("en")); }},
        {kV2, "notAboutNotes.prefixes.ja", 12, {{6, "英語に翻訳して："}, {11, "ジョークを言ってください"}}, Full, List,
         [] { return of(V2().not_about_notes.prefixes.at("ja")); }},
        {kV2, "typedCommand.leads.es.reminder", 6, {{0, "recuérdame que "}, {2, "recuérdame "}}, Full, List,
         [] { return of(V2().typed_command.leads.at("es").reminder); }},
        {kV2, "typedCommand.leads.ru.reminder", 3, {{0, "напомни мне "}, {1, "напомни "}}, Full, List,
         [] { return of(V2().typed_command.leads.at("ru").reminder); }},
        {kV2, "openLoop.cues", 17, {{0, "^what did i say i(?:'ll| will| would|'d) do[?!. ]*$"}, {16, "^что я обеща(?:л|ла)(?: сделать)?[?!. ]*$"}},
         Full, List, [] { return of(V2().open_loop.cues); }},
        {kV2, "aggregate.eventCount.rows", 15, {{0, "^how (?:many times|often) (?:did|have) i (?:go|gone|been|went) (?:to (?:the )?)?(.+)$"}},
         Full, List, [] { return of(V2().aggregate.event_count.rows); }},
        {kV2, "aggregate.measures.count", 13, {{9, "^wie oft habe ich (.+?) (?:erw[äa]hnt|notiert|aufgeschrieben)$"}}, Full,
         List, [] { return of(V2().aggregate.measures.at("count")); }},
        {kV2, "notebook.measures.started", 8, {{0, "^when did i (?:start|begin)(?: using(?: quorvane| this)?| taking notes| my notes| this)?[?!. ]*$"}},
         Full, List, [] { return of(V2().notebook.measures.at("started")); }},
        {kV2, "topicDone.pointsBack.pronouns", 21, {{0, "ceci"}, {20, "это"}}, Full, Set,
         [] { return of(V2().topic_done.points_back.pronouns); }},
        {kV2, "questionClass.topicScaffolding.words.en", 99, {{0, "times"}, {1, "time"}}, Full, List,
         [] { return of(V2().question_class.topic_scaffolding.words.at("en")); }},
        {kV2, "questionClass.shortFunctionWords.words.ru", 53, {{0, "вы"}, {1, "вас"}}, Full, List,
         [] { return of(V2().question_class.short_function_words.words.at("ru")); }},
        {kV2, "recapScaffolding.languages.en.afterRecapPhrases", 44, {{0, "summar"}, {43, "give me the highlights"}}, Full,
         List, [] { return of(V2().recap_scaffolding.languages.at("en").after_recap_phrases); }},
        {kV2, "statusScaffolding.completed.en.words", 80, {{0, "ve"}, {79, "items"}}, Full, List,
         [] { return of(V2().status_scaffolding.completed.at("en").words); }},
        {kV2, "statusScaffolding.completed.ko.words", 65, {{0, "나머지"}, {64, "여러"}}, Full, List,
         [] { return of(V2().status_scaffolding.completed.at("ko").words); }},
        {kV2, "statusScaffolding.hangulParticles", 27, {{0, "이랑"}, {26, "요"}}, Full, List,
         [] { return of(V2().status_scaffolding.hangul_particles); }},
        {kV2, "statusScaffolding.open.possessives.de", 30, {{0, "sein"}, {29, "eures"}}, Full, List,
         [] { return of(V2().status_scaffolding.open.possessives.at("de")); }},
        {kV2, "statusScaffolding.open.possessives.ru", 34, {{2, "ее"}, {33, "наших"}}, Full, List,
         [] { return of(V2().status_scaffolding.open.possessives.at("ru")); }},
        {kV2, "statusScaffolding.open.words.ko", 38, {{0, "아직"}, {37, "관한"}}, Full, List,
         [] { return of(V2().status_scaffolding.open.words.at("ko")); }},
    };
    return entries;
}

// Covers Full and Authored entries alike; for the Authored ones it is the only check this table
// gives.
TEST(CountManifest, every_list_has_its_count_and_spot_rows) {
    for (const Entry& e : manifest()) {
        // Read once per entry and kept, so size and spots are taken from the same rows.
        const Rows rows = e.rows();
        EXPECT_EQ(rows.size(), e.count) << e.document << " " << e.path;
        for (const auto& [index, row] : e.spots) {
            // Fatal, because the next line indexes without a check. It ends the test for the
            // remaining entries too.
            ASSERT_LT(index, rows.size()) << e.path;
            // Compares the entire row, so a record's flags and exclusions count as well as its
            // first word.
            EXPECT_EQ(rows[index], row) << e.document << " " << e.path << "[" << index << "]";
        }
    }
}

TEST(CountManifest, every_single_value_holds_its_shipped_content) {
    const auto& p = P();
    const auto& m = M();
    // Numbers, flags and short lists are turned into text so that one loop can compare them.
    // Fields that belong together share a row: minimums of 4 and 2 characters read "4 2", the
    // three label texts are parted by bars, and an optional unit that is not set reads "none".
    const struct {
        const char* path;
        // Owned strings, since many are built from temporaries; EXPECT_EQ on two const char* would
        // compare addresses and not text.
        std::string actual;
        std::string expected;
    } values[] = {
        {"bareWindow.inflectionTailLetters", std::to_string(p.bare_window.inflection_tail_letters), "2"},
        {"bareWindow.periodScopedRecapTailLetters", std::to_string(p.bare_window.period_scoped_recap_tail_letters), "3"},
        {"conversation.shortQuestionWords", std::to_string(p.conversation.short_question_words), "5"},
        {"dateToday.trimCharacters", p.date_today.trim_characters, " ?!.,;\u2026\uff1f\uff01\u3002\uff0c\uff1b"},
        {"dateToday.veto", p.date_today.veto, "due"},
        {"category.aboutToken", std::to_string(p.category.about_token.min_latin_chars) + " " +
                                    std::to_string(p.category.about_token.min_unspaced_chars), "4 2"},
        {"category.weakCueTemplate", p.category.weak_cue_template, "{name} {containerNoun}"},
        {"labels", p.labels.default_period + " | " + p.labels.recap_window.from + " | " + p.labels.recap_window.to,
         "this week | this week | the past 7 days"},
        {"periods.rollingVague", std::to_string(p.periods.rolling_vague.few) + " " +
                                     std::to_string(p.periods.rolling_vague.couple), "3 2"},
        {"periods.bareDayWords", p.periods.bare_day_words.english + " " + joined(p.periods.bare_day_words.whole_phrase),
         "day día, dia"},
        {"periods.frenchYesterday", p.periods.french_yesterday.word + " " + p.periods.french_yesterday.veto,
         "hier avant-hier"},
        {"periods.englishWeekMarkers", joined(p.periods.english_week_markers.next) + " | " +
                                           joined(p.periods.english_week_markers.past) + " | " +
                                           p.periods.english_week_markers.unit.value_or("none"),
         "next week | last week, previous week, past week | none"},
        {"periods.englishMonthMarkers", joined(p.periods.english_month_markers.past) + " | " +
                                            p.periods.english_month_markers.unit.value_or("none"),
         "last month, previous month, past month | month"},
        {"periods.englishYearMarkers", joined(p.periods.english_year_markers.next) + " | " +
                                           p.periods.english_year_markers.unit.value_or("none"),
         "next year | year"},
        {"hasContentWords.minTokenLength", std::to_string(V().has_content_words.min_token_length), "2"},
        {"labelFormat", m.label_format.day + "|" + m.label_format.range_joiner, "MMM d| \u2013 "},
        {"rangeConnectors", m.range_connectors.dash_characters + " " + std::to_string(m.range_connectors.max_length),
         "-\u2013\u2014~ 10"},
        {"windowLookback", std::to_string(m.window_lookback.day_after_chars) + " " +
                               std::to_string(m.window_lookback.day_before_chars), "14 12"},
        {"monthStems", std::to_string(m.month_stems.count) + (m.month_stems.order_is_load_bearing ? " true" : " false"),
         "88 true"},
    };
    for (const auto& v : values) EXPECT_EQ(v.actual, v.expected) << v.path;
}

// Catches what counts and spots let through, such as one word swapped for another in the middle of
// a list.
TEST(CountManifest, lists_given_in_full_match_the_reference_whole) {
    std::ifstream in(QV_ASK_REFERENCE_LISTS);
    // Stops at once when the file cannot be opened, with the path in the message; parsing the
    // unread stream would only report bad JSON.
    ASSERT_TRUE(in) << QV_ASK_REFERENCE_LISTS;
    const Json reference = Json::parse(in);
    std::size_t compared = 0;
    for (const Entry& e : manifest()) {
        // Authored lists need no copy in the reference, so they are passed over before the lookup.
        if (e.content != Content::Full) continue;
        // Both keys are checked before the lookup, since reference is const and operator[] on a
        // const object requires that the key exists. A Full entry without its copy ends the test
        // and names the list.
        ASSERT_TRUE(reference.contains(e.document) && reference[e.document].contains(e.path))
            << "no reference for " << e.document << " " << e.path;
        // Compares length, order and text at once. For a set both sides are in byte order by now.
        EXPECT_EQ(e.rows(), reference_rows(reference[e.document][e.path], e.order)) << e.document << " " << e.path;
        ++compared;
    }
    // Keeps the loop from passing on too few lists: the table has 87 entries, 4 of them Authored,
    // which leaves 83. An entry added as Full, or changed from one kind to the other, needs this
    // number changed with it.
    EXPECT_EQ(compared, 83u);
}

}  // namespace
