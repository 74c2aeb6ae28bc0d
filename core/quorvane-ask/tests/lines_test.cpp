// The localized answer lines: period, window and due labels, the empty
// recap's contraction, coverage lines, refusals, and verbatim user values.
#include "quorvane_ask/localization/lines.hpp"

#include <gtest/gtest.h>

#include <string>

#include "doctored.hpp"
#include "localization/labels.hpp"
#include "localization/render.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/localization/pack.hpp"

namespace {

using namespace ask_test;
namespace loc = quorvane_ask::localization;
using quorvane_ask::AskLanguage;
using L = AskLanguage;

// Checks localized sentences by calling the localization functions directly and comparing whole
// strings. Most tests are tables: a row holds an input, a language and the wanted text, and one
// loop runs the rows and streams the input so that a failing row names itself. The text comes from
// the shipped strings, except where one test feeds a changed copy. Later tests check broader rules
// instead: a user's value survives unaltered in a line, and malformed text does not throw.
struct LabelCase {
    const char* label;
    AskLanguage language;
    const char* expected;
};

TEST(PeriodLabel, rows_window_forms_and_pass_through) {
    // Three outcomes are mixed here: a phrase with its own translation, a counted form built from
    // its number, and a fall back to the label itself. The counted form takes one sign and single
    // spaces, so "+2 days ago" becomes "vor 2 Tagen" while "+-2 days ago" comes back untouched. A
    // range is translated only if both ends are: "Jun 12 – someday" stays English as a whole.
    const LabelCase cases[] = {
        {"yesterday", L::Es, "ayer"},
        {"last week", L::Ru, "прошлую неделю"},
        {"yesterday", L::En, "yesterday"},
        {"the week before the flood", L::Fr, "the week before the flood"},
        {"3 days ago", L::Es, "hace 3 días"},
        {"1 days ago", L::Es, "hace 1 día"},
        {"+2 days ago", L::De, "vor 2 Tagen"},
        {"0 weeks ago", L::Es, "hace 0 semanas"},
        {"1 months ago", L::Fr, "il y a 1 mois"},
        {"5 months ago", L::Ru, "тот месяц (5 мес. назад)"},
        {"3 days ago now", L::Es, "3 days ago now"},
        {"- days ago", L::Es, "- days ago"},
        {"+-2 days ago", L::Es, "+-2 days ago"},
        {"3  days ago", L::Es, "3  days ago"},
        {"3 years ago", L::Es, "3 years ago"},
        {"March", L::De, "im März"},
        {"Jun 12", L::Es, "el 12 de junio"},
        {"Jun 12", L::Ru, "12 июня"},
        {"Jun 12", L::Zh, "6月12日"},
        {"Jun 12", L::Ko, "6월 12일"},
        {"Jun 12 – Jul 3", L::De, "12. Juni – 3. Juli"},
        {"March – May", L::Fr, "mars – mai"},
        {"Jun 12 – May", L::Ru, "12 июня – май"},
        {"Jun 12 – someday", L::De, "Jun 12 – someday"},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(loc::period_label(c.label, c.language), c.expected) << c.label;
    EXPECT_EQ(loc::window_label("March", L::En), std::nullopt);
}

TEST(BareDay, reads_only_a_three_letter_month_and_a_day_of_1_to_31) {
    EXPECT_EQ(loc::bare_day("May 1", L::De), "1. Mai");
    EXPECT_EQ(loc::bare_day("Jun +7", L::Fr), "7 juin");
    // A refusal is nullopt and not the input, so a caller can tell it from a translation. The rows
    // sit just outside the rule: 0 and 32 around the range, a full or lower-case month, a missing
    // day, a letter after the number.
    for (const char* refused :
         {"June 12", "Jun 0", "Jun 32", "Jun", "Jun ", "jun 12", "Jun -1", "Jun 12x", "Xyz 3"}) {
        EXPECT_EQ(loc::bare_day(refused, L::De), std::nullopt) << refused;
    }
    EXPECT_EQ(loc::bare_day("Jun 12", L::En), std::nullopt);
}

TEST(DueScope, rows_then_the_window_form_with_a_capital) {
    // "due today" has a row of its own, "Para hoy" in Spanish, while "due Friday" is built around
    // the localized window and opens with a capital, as in "Am Freitag fällig". An unknown window
    // leaves the entire label as it was, "due" included.
    const LabelCase cases[] = {
        {"due Friday", L::De, "Am Freitag fällig"}, {"due Friday", L::Ja, "金曜日が期限"},
        {"due Friday", L::Es, "Vencen el viernes"}, {"due today", L::Es, "Para hoy"},
        {"due today", L::En, "due today"},          {"due Friday", L::En, "due Friday"},
        {"due whenever", L::De, "due whenever"},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(loc::due_scope(c.label, c.language), c.expected) << c.label;
}

TEST(EmptySummary, contracts_only_across_the_junction) {
    // The template's last word and the label's first may merge: Spanish "de" and "el lunes" give
    // "del lunes", and French elides, as in "d'avril" and "d'hier". The Russian sentence has no
    // such pair, so its label goes in unmerged.
    const LabelCase cases[] = {
        {"Monday", L::Es, "No tengo notas del lunes."},
        {"Friday", L::Es, "No tengo notas del viernes."},
        {"April", L::Fr, "Je n'ai aucune note d'avril."},
        {"yesterday", L::Fr, "Je n'ai aucune note d'hier."},
        {"last month", L::De, "Ich habe keine Notizen vom letzten Monat."},
        {"Friday", L::Pt, "Não tenho notas da sexta-feira."},
        {"Friday", L::Ru, "Заметок за пятницу нет."},
        {"Friday", L::Ja, "金曜日のメモはありません。"},
        {"Friday", L::En, "I don't have any notes from Friday."},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(loc::empty_summary(c.label, c.language), c.expected) << c.label;
}

TEST(EmptySummary, a_pair_wholly_inside_the_head_or_the_label_is_not_applied) {
    Json doc = shipped("data/strings.json");
    // The head holds "de el " in full and also ends in "de " right before the slot, so only the
    // pair's position tells the two apart.
    doc["templates"]["emptySummary"]["es"] = "Cerca de el de {periodLabel}.";
    // This label opens with "el ", which completes a pair across the slot, and has another pair
    // further in. Filled in, the sentence reads "Cerca de el de el viernes de el mes."; of its
    // three pairs only the middle one becomes "del ".
    doc["templates"]["windowLabel"]["rows"]["Friday"]["es"] = "el viernes de el mes";
    Fed fed("data/strings.json", doc);
    // The head's own "de el " and the label's stay; the crossing one contracts.
    EXPECT_EQ(loc::empty_summary("Friday", L::Es), "Cerca de el del viernes de el mes.");
}

TEST(EmptyDue, overdue_ignores_the_slot_and_english_names_the_label) {
    EXPECT_EQ(loc::empty_due("due today", L::En), "Nothing due today.");
    EXPECT_EQ(loc::empty_due("overdue", L::En), "Nothing's overdue — you're on top of things.");
    EXPECT_EQ(loc::empty_due("due today", L::De), "Hier ist nichts fällig.");
}

TEST(CoverageLine, each_kind_takes_its_template) {
    struct Case {
        int kind;
        std::int64_t n, k, m;
        const char* name;
        AskLanguage language;
        const char* expected;
    };
    // Each count picks its own singular or plural, so n = 1 with k = 2 gives "1 nota · 2
    // relevantes". Kind 3 sets m against n: 5 of 5 is "all shown", 3 of 5 is spelled out. Kind 9
    // has an empty name here and so reads like kind 7; with a name it adds "in Work", as checked
    // below.
    const Case cases[] = {
        {0, 3, 1, 0, "", L::En, "Searched 3 notes · 1 relevant"},
        {1, 1, 2, 0, "", L::Es, "Busqué en 1 nota · 2 relevantes"},
        {2, 4, 1, 0, "Work", L::En, "Searched 4 notes in Work · 1 relevant"},
        {3, 5, 0, 5, "this week", L::En, "5 notes this week · all shown"},
        {3, 5, 0, 3, "this week", L::En, "5 notes this week · showing 3 of 5"},
        {4, 7, 0, 2, "", L::En, "7 notes on this topic · read 2"},
        {5, 0, 0, 0, "", L::De, "Noch keine Notizen"},
        {6, 2, 0, 0, "", L::En, "Searched 2 notes · long note, matched region only"},
        {7, 2, 1, 0, "", L::En, "Searched 2 notes by keywords only · 1 relevant"},
        {9, 2, 1, 0, "", L::En, "Searched 2 notes by keywords only · 1 relevant"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loc::coverage_line(c.kind, c.n, c.k, c.m, c.name, c.language), c.expected)
            << c.kind;
    }
    // Over a refusal, the relevant count gives way to "nothing matched".
    EXPECT_EQ(loc::coverage_line_over_refusal(0, 3, 0, 0, "", L::En),
              "Searched 3 notes · nothing matched");
    EXPECT_EQ(loc::coverage_line_over_refusal(9, 1, 0, 0, "Work", L::En),
              "Searched 1 note in Work by keywords only · nothing matched");
    EXPECT_EQ(loc::coverage_line_over_refusal(3, 5, 0, 5, "this week", L::En),
              "5 notes this week · all shown");
}

TEST(AggregateCountOfEvents, the_two_sentences_join_by_the_language) {
    // The second sentence is read from the pack, so for Japanese and Korean the test pins only the
    // first sentence and the join: nothing between them in Japanese, one space in Korean.
    const auto& not_events = loc::pack().templates.aggregate_count_not_events;
    EXPECT_EQ(loc::aggregate_count_of_events(2, "yoga", L::Ja),
              "「yoga」が出てくるメモは2件です。" + not_events.ja);
    EXPECT_EQ(loc::aggregate_count_of_events(2, "yoga", L::Ko),
              "“yoga” 관련 메모는 2개예요. " + not_events.ko);
    EXPECT_EQ(loc::aggregate_count_of_events(1, "yoga", L::En),
              "1 note mentions “yoga”. That counts notes that mention it, not how many times it "
              "happened.");
}

TEST(RefusalKind, exact_sentences_of_any_language) {
    const auto& r = loc::pack().refusal_sentinel;
    EXPECT_EQ(loc::refusal_kind_of(r.not_found.de), loc::RefusalKind::NotFound);
    // The match is on the exact sentence, so one trailing space already makes it no refusal.
    EXPECT_EQ(loc::refusal_kind_of(r.not_found.de + " "), loc::RefusalKind::None);
    EXPECT_EQ(loc::refusal_kind_of(r.not_about_notes.ko), loc::RefusalKind::NotAboutNotes);
    EXPECT_EQ(loc::refusal_kind_of(""), loc::RefusalKind::None);
    EXPECT_EQ(loc::refusal_text(false, L::En),
              "I couldn't find anything about that in your notes.");
}

TEST(UserValues, show_exactly_as_written_in_every_line) {
    // Text that looks like the templates' own markup: each slot the lines use
    // and a choice on every count name.
    const std::string odd =
        "{date}{topic}{name}{first}{second}{n}{m}{k}{label}{n|a|b}{m|a|b}{k|a|b}";
    for (AskLanguage l : quorvane_ask::all_ask_languages) {
        // A filled-in value must not be scanned again for slots. The same odd text goes into each
        // user slot, with fixed dates and counts beside it, so a line that expands any part of it
        // no longer contains it whole.
        const std::string lines[] = {
            loc::category_scope(odd, l),
            loc::empty_category(odd, l),
            loc::open_topic_scope(odd, l),
            loc::clarify_choice(odd, odd, l),
            loc::aggregate_first("3 March", odd, l),
            loc::aggregate_last("3 March", odd, l),
            loc::topic_done_completed("3 March", odd, l),
            loc::aggregate_empty_of_kind(odd, loc::KindFilter::Todos, l),
            loc::aggregate_count(2, odd, l),
            loc::aggregate_count_of_kind(1, odd, loc::KindFilter::Reminders, l),
            loc::coverage_category_all(3, odd, l),
            loc::coverage_category_newest(3, 1, odd, l),
            loc::coverage_line(2, 3, 1, 0, odd, l),
            loc::coverage_line(9, 3, 1, 0, odd, l),
            loc::coverage_line_over_refusal(2, 3, 0, 0, odd, l),
        };
        for (const std::string& line : lines) EXPECT_NE(line.find(odd), std::string::npos) << line;
    }
    EXPECT_EQ(loc::category_scope("{date}", L::En), "in {date}");
    // The first value names the second slot: filling the slots one after the other in the growing
    // text would turn it into "B" and offer “B” or “B”.
    EXPECT_EQ(
        loc::clarify_choice("{second}", "B", L::En),
        "I have two notes that could answer this — “{second}” or “B”. Which one do you mean?");
}

TEST(FixedLines, counts_and_items_fill_composed_slots) {
    EXPECT_EQ(loc::notebook_total(1, L::En), "You have 1 item.");
    EXPECT_EQ(loc::notebook_total(3, L::Es), "Tienes 3 elementos.");
    EXPECT_EQ(loc::truncated_recap(20, 31, L::En),
              "Covering the 20 most recent of 31 items — to-dos and reminders kept first; older "
              "notes not included.");
    // Counts and scope are handed over by slot name, and the language's template decides their
    // order: English ends with the scope, Spanish below starts with it and a colon.
    EXPECT_EQ(loc::read_all_line(loc::picks::lead_of_total, L::En, {{"m", 3}, {"n", 10}},
                                 {{"scope", "still open"}}),
              "3 of 10 items still open");
    EXPECT_EQ(loc::read_all_line(loc::picks::lead_of_total, L::Es, {{"m", 3}, {"n", 10}},
                                 {{"scope", loc::still_open_scope(L::Es)}}),
              loc::still_open_scope(L::Es) + ": 3 de 10");
    EXPECT_EQ(loc::completed_scope("this week", L::En), "completed this week");
    EXPECT_EQ(loc::completed_scope("this week", L::Es), "Terminadas esta semana");
    EXPECT_EQ(loc::empty_completed("this week", L::De), "Diese Woche wurde nichts erledigt.");
}

}  // namespace

namespace {

TEST(Totality, any_text_gives_an_answer) {
    // Texts that strain the parsers: invalid and cut-off UTF-8, unbalanced braces, a separator
    // with nothing around it, very long input. "Jun 4294967297" would turn into day 1 if the
    // number were cut to 32 bits.
    const std::string odd[] = {
        "",
        "\xff\xfe broken \xc3",
        "{",
        "}{n|{n|a|b}",
        "99999999999999999999 days ago",
        "-9223372036854775808 weeks ago",
        "due ",
        "Jun 4294967297",
        " – ",
        std::string(2000, 'a') + " Привет",
        std::string(700, ' ') + "金曜日",
    };
    for (const std::string& text : odd) {
        // The whole block is one check: the first throw ends it for that text, and the remaining
        // calls and languages are not reached.
        EXPECT_NO_THROW({
            (void)loc::detect_question_with(text, L::Pt);
            (void)loc::detect(text);
            for (AskLanguage l : quorvane_ask::all_ask_languages) {
                (void)loc::period_label(text, l);
                (void)loc::due_scope(text, l);
                (void)loc::empty_summary(text, l);
                (void)loc::empty_completed(text, l);
                (void)loc::coverage_line(3, 1, 0, 0, text, l);
            }
        }) << text;
    }
    // The smallest 64-bit integer has no positive counterpart, so its plural form has to be found
    // without negating it.
    EXPECT_EQ(loc::period_label("-9223372036854775808 weeks ago", L::De),
              "vor -9223372036854775808 Wochen");
    // This number does not fit in 64 bits, so the label is not read as a counted form and passes
    // through.
    EXPECT_EQ(loc::period_label("99999999999999999999 days ago", L::De),
              "99999999999999999999 days ago");
}

}  // namespace
