// Template rendering: slots, count choices, the general line builder and the
// count phrases of list leads.
#include "localization/render.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace loc = quorvane_ask::localization;
using quorvane_ask::AskLanguage;

TEST(Render, choices_and_slots_resolve_as_written_or_pass_through) {
    struct Case {
        const char* templ;
        loc::Counts counts;
        const char* expected;
    };
    // A choice takes its first branch for a count of exactly 1 and the second for anything else,
    // 0, 21 and -1 included. Nested choices follow their own count: with p = 4 and m = 1 the outer
    // one takes its second branch, the inner one gives "la más reciente", and the remaining {p}
    // becomes 4.
    const Case cases[] = {
        {"{n} {n|note|notes}", {{"n", 1}}, "1 note"},
        {"{n} {n|note|notes}", {{"n", 0}}, "0 notes"},
        {"{n} {n|note|notes}", {{"n", 21}}, "21 notes"},
        {"{n} {n|note|notes}", {{"n", -1}}, "-1 notes"},
        {"{m|showing the newest|showing the newest {m}}", {{"m", 1}}, "showing the newest"},
        {"{m|showing the newest|showing the newest {m}}", {{"m", 5}}, "showing the newest 5"},
        {"{p|la nota fijada|{m|la más reciente|las {m} más recientes} de las {p} notas fijadas}",
         {{"p", 4}, {"m", 1}},
         "la más reciente de las 4 notas fijadas"},
        {"{p|la nota fijada|{m|la más reciente|las {m} más recientes} de las {p} notas fijadas}",
         {{"p", 4}, {"m", 3}},
         "las 3 más recientes de las 4 notas fijadas"},
        // Malformed choices and unsupplied names stay verbatim.
        {"{n|a|b|c}", {{"n", 2}}, "{n|a|b|c}"},
        {"{n|}", {{"n", 2}}, "{n|}"},
        {"{n|a|b", {{"n", 1}}, "{n|a|b"},
        {"{x} {x|a|b}", {{"n", 1}}, "{x} {x|a|b}"},
        {"{nn|one|many} {n|one|many}", {{"n", 1}}, "{nn|one|many} one"},
        // A bar inside a nested choice is not a branch separator of the outer.
        {"{n|{k|a|b}|c}", {{"n", 1}, {"k", 1}}, "a"},
        {"{n|{k|a|b}|c}", {{"n", 2}, {"k", 1}}, "c"},
        {"", {{"n", 1}}, ""},
        {"{", {{"n", 1}}, "{"},
    };
    for (const Case& c : cases) {
        // The counts are passed twice: as numbers to choose branches, and as text to fill the
        // plain slots that the chosen branches still hold. A name missing from counts is therefore
        // missing from both, which is why "{x} {x|a|b}" survives whole.
        loc::Slots numbers;
        for (const auto& [name, count] : c.counts)
            numbers.emplace_back(name, std::to_string(count));
        EXPECT_EQ(loc::render(loc::resolve_counts(c.templ, c.counts), numbers), c.expected)
            << c.templ;
    }
}

TEST(Render, slots_fill_in_pair_order_and_unnamed_slots_stay) {
    // A slot stays literal both when no pairs are given and when the pairs only name other slots.
    EXPECT_EQ(loc::render("Notes on {topic}", {}), "Notes on {topic}");
    EXPECT_EQ(loc::render("Notes on {topic}", {{"name", "x"}}), "Notes on {topic}");
    // One pair fills each occurrence of its slot, here both {a}.
    EXPECT_EQ(loc::render("{a}{a}-{b}", {{"a", "1"}, {"b", "2"}}), "11-2");
    // A composed value holding a later slot is filled by the later pair.
    EXPECT_EQ(loc::render("{first} and {second}", {{"first", "<{second}>"}, {"second", "x"}}),
              "<x> and x");
}

TEST(Render, a_verbatim_fill_never_reads_a_value_as_markup) {
    // Both values look like markup on purpose. Under render the {second} inside the first value
    // would be filled by the later pair; fill_verbatim must leave inserted text alone, whatever
    // the order of the pairs.
    const loc::Slots slots = {{"first", "{second} {n|a|b}"}, {"second", "{first}"}};
    EXPECT_EQ(loc::fill_verbatim("{first} or {second}? {third}", slots),
              "{second} {n|a|b} or {first}? {third}");
    // Only the inner braces form a slot. The outer pair is plain text and ends up around the
    // inserted value.
    EXPECT_EQ(loc::fill_verbatim("{{first}}", slots), "{{second} {n|a|b}}");
}

TEST(Render, read_all_line_fills_counts_before_text_slots) {
    // A Pick selects one line of the template pack, and read_all_line then takes the wording for
    // the language. The expected strings below thus follow the English pack and change with it.
    const loc::Pick searched = [](const loc::Templates& t) -> const loc::ByLang<loc::Text>& {
        return t.coverage_searched;
    };
    EXPECT_EQ(loc::read_all_line(searched, AskLanguage::En, {{"n", 3}, {"k", 1}}, {}),
              "Searched 3 notes · 1 relevant");
    const loc::Pick count = [](const loc::Templates& t) -> const loc::ByLang<loc::Text>& {
        return t.aggregate_count;
    };
    // The topic imitates a slot and a choice. Were it inserted before the counts were resolved, n
    // = 1 would turn its "{n|x|y}" into "x"; it has to come out exactly as given.
    EXPECT_EQ(
        loc::read_all_line(count, AskLanguage::En, {{"n", 1}}, {{"topic", "{n} {n|x|y} {topic}"}}),
        "1 note mentions “{n} {n|x|y} {topic}”.");
}

TEST(Render, read_all_line_on_a_template_of_its_own) {
    // The general builder over a template the pack does not hold.
    static const loc::ByLang<loc::Text> listed = [] {
        loc::ByLang<loc::Text> b;
        b.en = "Searched {n} {n|note|notes} · {m} listed";
        return b;
    }();
    const loc::Pick pick = [](const loc::Templates&) -> const loc::ByLang<loc::Text>& {
        return listed;
    };
    // n = 3 selects "notes", and {m}, which has no choice of its own, is still filled from the
    // counts.
    EXPECT_EQ(loc::read_all_line(pick, AskLanguage::En, {{"n", 3}, {"m", 1}}, {}),
              "Searched 3 notes · 1 listed");
}

TEST(ItemCount, russian_takes_one_few_or_many_by_the_ending) {
    // Remainders are taken non-negative, so -9 ends like 1 and -1 like 9.
    const std::string one = " элемент", few = " элемента", many = " элементов";
    // 101 belongs here because only its ending matters, as long as that ending is not 11.
    for (std::int64_t n : {1, 21, 101, -9})
        EXPECT_EQ(loc::item_count(n, AskLanguage::Ru), std::to_string(n) + one);
    for (std::int64_t n : {2, 3, 4, 22, -8})
        EXPECT_EQ(loc::item_count(n, AskLanguage::Ru), std::to_string(n) + few);
    // The last two digits are looked at before the last one: 11 to 14, 111 and 112 take this form
    // although they end in 1 to 4. For -11 the non-negative remainder by 100 is 89, which ends in
    // 9.
    for (std::int64_t n : {0, 5, 11, 12, 13, 14, 111, 112, -1, -11})
        EXPECT_EQ(loc::item_count(n, AskLanguage::Ru), std::to_string(n) + many) << n;
}

TEST(ItemCount, each_language_writes_its_word_or_counter) {
    struct Case {
        std::int64_t n;
        AskLanguage language;
        const char* expected;
    };
    // Zero takes the plural in Spanish. Chinese has a space between number and counter; Japanese
    // and Korean have none.
    const Case cases[] = {
        {1, AskLanguage::En, "1 item"},    {2, AskLanguage::En, "2 items"},
        {1, AskLanguage::Fr, "1 élément"}, {0, AskLanguage::Es, "0 elementos"},
        {1, AskLanguage::De, "1 Eintrag"}, {3, AskLanguage::Pt, "3 itens"},
        {3, AskLanguage::Zh, "3 项"},      {7, AskLanguage::Ja, "7件"},
        {7, AskLanguage::Ko, "7개"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loc::item_count(c.n, c.language), c.expected) << c.expected;
}

TEST(Lead, the_shape_of_each_language_with_and_without_a_scope) {
    struct Case {
        std::int64_t count;
        // No scope and an empty scope must give the same lead, with no dangling colon.
        std::optional<std::string> scope;
        std::int64_t overdue;
        AskLanguage language;
        const char* expected;
    };
    // English puts the scope after the counted noun, the other languages tested put it before a
    // colon. After the colon Spanish, French and German give the bare number, while Chinese,
    // Japanese and Korean keep their counter. French needs the narrow no-break space (U+202F)
    // before its colon, and Chinese and Japanese use the full-width colon.
    const Case cases[] = {
        {3, "on your plate today", 0, AskLanguage::En, "3 items on your plate today"},
        {1, std::nullopt, 0, AskLanguage::En, "1 item"},
        {1, "", 0, AskLanguage::En, "1 item"},
        {4, "Pendientes", 0, AskLanguage::Es, "Pendientes: 4"},
        {4, "", 0, AskLanguage::Es, "4 elementos"},
        {2, std::nullopt, 0, AskLanguage::Ru, "2 элемента"},
        {4, "En cours", 0, AskLanguage::Fr, "En cours\u202F: 4"},
        {4, std::nullopt, 0, AskLanguage::Fr, "4 éléments"},
        {4, "待办", 0, AskLanguage::Zh, "待办：4 项"},
        {4, std::nullopt, 0, AskLanguage::Zh, "4 项"},
        {4, "未完了", 0, AskLanguage::Ja, "未完了：4件"},
        {4, "할 일", 0, AskLanguage::Ko, "할 일: 4개"},
        {4, std::nullopt, 0, AskLanguage::Ko, "4개"},
        {5, "Offen", 2, AskLanguage::De, "Offen: 5 \u2014 2 überfällig"},
        {5, std::nullopt, 2, AskLanguage::Ja, "5件 \u2014 期限切れ2件"},
        {5, std::nullopt, 2, AskLanguage::Zh, "5 项 \u2014 2 项逾期"},
        {5, std::nullopt, 2, AskLanguage::Ko, "5개 \u2014 기한 지남 2개"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loc::lead(c.count, c.scope, c.overdue, c.language), c.expected);
}

TEST(Lead, overdue_tail_by_language_and_count) {
    struct Case {
        std::int64_t overdue;
        AskLanguage language;
        const char* tail;
    };
    // Spanish changes its word with the count, while the Russian tail puts the number last and so
    // avoids agreement. Zero and negative counts add nothing, not even the dash.
    const Case cases[] = {
        {1, AskLanguage::Es, " \u2014 1 vencido"},
        {2, AskLanguage::Es, " \u2014 2 vencidos"},
        {3, AskLanguage::En, " \u2014 3 overdue"},
        {1, AskLanguage::Pt, " \u2014 1 atrasado"},
        {4, AskLanguage::Fr, " \u2014 4 en retard"},
        {5, AskLanguage::Ru, " \u2014 просрочено: 5"},
        {0, AskLanguage::En, ""},
        {-2, AskLanguage::Es, ""},
    };
    for (const Case& c : cases) {
        // The tail is appended in place, so the text starts non-empty to show that what was there
        // is kept.
        std::string text = "Lead";
        loc::push_overdue_tail(text, c.overdue, c.language);
        EXPECT_EQ(text, std::string("Lead") + c.tail);
    }
}

}  // namespace
