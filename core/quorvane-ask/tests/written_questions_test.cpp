// Questions in the nine languages from the question entry to the answer, as
// the desktop asks them: its settings, its date label, the real planner and
// the lists composed in code over a notebook in memory. No model is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "quorvane_ask/dates/label.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/orchestrator/ask.hpp"
#include "orchestrator/retrieval_fixture.hpp"

namespace quorvane_ask::testing {
namespace {

using namespace std::chrono;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;

// Monday 6 July 2026, 09:00 UTC (11:00 in Berlin).
const Timestamp kAskedAt{seconds(1'783'328'400)};

// One garden category per language, each holding one open to-do.
struct GardenRow {
    AskLanguage language;
    const char* name;
    int category;
    int todo;
};
// To-do n sits in category 100 + n, and these ids stay clear of 20 to 23, which the other entries
// use. A list can therefore be checked by number alone.
constexpr GardenRow kGardenRows[] = {
    {AskLanguage::De, "Garten", 101, 1}, {AskLanguage::Es, "Jardín", 102, 2},
    {AskLanguage::Pt, "Jardim", 103, 3}, {AskLanguage::Fr, "Jardin", 104, 4},
    {AskLanguage::Ru, "Кафе", 105, 5},   {AskLanguage::Zh, "花园", 106, 6},
    {AskLanguage::Ja, "庭", 107, 7},     {AskLanguage::Ko, "정원", 108, 8},
    {AskLanguage::En, "Health", 109, 9},
};

Entry written_entry(int n, std::string text, EntryKind kind, Timestamp created) {
    auto e = Entry::make(id_of(n), std::move(text), created);
    e.kind = kind;
    return e;
}

std::vector<Entry> written_notebook() {
    std::vector<Entry> out;
    for (const GardenRow& g : kGardenRows) {
        Entry todo = written_entry(g.todo, std::string("Prune the hedge ") + g.name, EntryKind::Todo,
                          kAskedAt - days(3));
        todo.categoryID = id_of(g.category);
        out.push_back(todo);
    }
    // Outside every category: a to-do due tomorrow at 09:30 Berlin time, one
    // three days overdue, and a reminder later this week.
    Entry passport = written_entry(20, "Renew the passport", EntryKind::Todo, kAskedAt - days(5));
    // 09:00 UTC plus a day, less an hour and a half, is 7 July 07:30 UTC, which is 09:30 in Berlin
    // at UTC+2.
    passport.dueDate = kAskedAt + days(1) - hours(1) - minutes(30);
    // Marks the hour as meant: the list line for this entry shows 9:30, while the rent, which
    // leaves the flag alone, shows a bare date.
    passport.hasTime = true;
    out.push_back(passport);
    Entry rent = written_entry(21, "Pay the rent", EntryKind::Todo, kAskedAt - days(9));
    // Friday 3 July, the date that the overdue lines in the last test spell out in five languages.
    rent.dueDate = kAskedAt - days(3);
    out.push_back(rent);
    // The one entry of kind Reminder, so a reminder list must hold exactly 22.
    Entry dentist = written_entry(22, "Dentist", EntryKind::Reminder, kAskedAt - days(2));
    dentist.dueDate = kAskedAt + days(4);
    dentist.hasTime = true;
    out.push_back(dentist);
    // Written on 13 June at 08:00 UTC, 10:00 in Berlin, which is 23 calendar days before the
    // question in either zone. No other entry dates from that day.
    out.push_back(written_entry(23, "The spare key is under the flowerpot", EntryKind::Note,
                       kAskedAt - days(23) - hours(1)));
    return out;
}

// A locale that maps to no language falls back to English. The instant is put into the asking zone
// before formatting, so the day named is the local one; locate_zone throws for a zone name it does
// not know.
std::string desktop_date_label(const ZonedNow& now, std::string_view locale) {
    const AskLanguage language =
        localization::language_for_date_locale(locale).value_or(AskLanguage::En);
    const date::zoned_time<milliseconds> when(date::locate_zone(now.zone),
                                              floor<milliseconds>(now.instant));
    return dates::label::full_date(when, language);
}

// Each test gets its own fixture, hence a fresh notebook and embedder, while several answer()
// calls in one test share them. The settings hold plain pointers to these members, which outlive
// the call.
class WrittenQuestions : public ::testing::Test {
protected:
    TunedEmbedder embedder;
    MemoryLease lease{written_notebook()};

    // `heard` stands for the desktop's reading of the question's language,
    // which short questions in Latin script need.
    AskAnswer answer(std::string_view question, std::optional<AskLanguage> heard = std::nullopt) {
        AskSettings s = desktop_defaults();
        s.language_hint = heard;
        // Clock and zone are fixed here, so words such as tomorrow and days ago have one right
        // answer whenever the tests run.
        s.now = ZonedNow{time_point_cast<system_clock::duration>(kAskedAt), "Europe/Berlin"};
        s.lease = &lease;
        s.embedder = &embedder;
        for (const GardenRow& g : kGardenRows)
            s.categories.push_back({id_of(g.category).text(), g.name, ""});
        s.detect_language = [](std::string_view text) { return localization::detect(text); };
        s.date_label = desktop_date_label;
        auto answered = orchestrator::ask_streaming_by_id(s, question, {}, {});
        EXPECT_TRUE(answered) << question << ": " << answered.error().to_string();
        // A failed ask is reported without ending the test, since a fatal gtest assertion cannot
        // be used in a function that returns a value. The empty answer lets the caller's own
        // checks go on.
        return answered ? std::move(answered).value() : AskAnswer{};
    }

    // Entry numbers of the answer's list in ascending order, so a comparison tests which entries
    // are listed and not their ranking. An answer without a list gives an empty vector.
    static std::vector<int> listed(const AskAnswer& a) {
        std::vector<int> out;
        if (a.list) out = numbers(*a.list);
        std::sort(out.begin(), out.end());
        return out;
    }
};

struct AskedIn {
    AskLanguage language;
    const char* question;
};

TEST_F(WrittenQuestions, ShowMyRemindersIsTheReminderListInEveryLanguage) {
    const AskedIn cases[] = {
        {AskLanguage::En, "Show my reminders"},
        {AskLanguage::De, "Zeig mir meine Erinnerungen"},
        {AskLanguage::Pt, "Mostre meus lembretes"},
        {AskLanguage::Ru, "Покажи мои напоминания"},
        {AskLanguage::Ko, "내 알림 목록"},
        {AskLanguage::Es, "Muéstrame mis recordatorios"},
        {AskLanguage::Fr, "Montre-moi mes rappels"},
        {AskLanguage::Zh, "显示我的提醒"},
        {AskLanguage::Ja, "リマインダーを見せて"},
    };
    for (const auto& c : cases) {
        const AskAnswer a = answer(c.question, c.language);
        EXPECT_EQ(a.route_name, RouteName::Reminders) << c.question << ": " << a.text;
        EXPECT_EQ(listed(a), std::vector<int>{22}) << c.question;
    }
}

// Expects 1 to 9 plus 20 and 21, eleven to-dos in all, with or without a category or due date.
// Reminder 22 and note 23 must stay out.
TEST_F(WrittenQuestions, ShowMyTodosListsEveryOpenTodoInEveryLanguage) {
    const AskedIn cases[] = {
        {AskLanguage::En, "show my to-dos"},
        {AskLanguage::De, "Zeig mir meine Aufgaben"},
        {AskLanguage::Pt, "Mostre minhas tarefas"},
        {AskLanguage::Ru, "Покажи мои задачи"},
        {AskLanguage::Ko, "내 할 일 목록"},
        {AskLanguage::Es, "Muéstrame mis tareas"},
        {AskLanguage::Fr, "Montre-moi mes tâches"},
        {AskLanguage::Zh, "显示我的任务"},
        {AskLanguage::Ja, "私のタスクを見せて"},
    };
    // The word for to-dos narrows the open items to them: no reminder.
    const std::vector<int> open = {1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21};
    for (const auto& c : cases) {
        const AskAnswer a = answer(c.question, c.language);
        EXPECT_EQ(a.route_name, RouteName::OpenItems) << c.question << ": " << a.text;
        EXPECT_EQ(listed(a), open) << c.question << ": " << a.text;
    }
}

// The name appears as a sentence would carry it, after a preposition or with a particle joined on,
// as in the Korean question. To-dos 20 and 21 are open too but have no category, so a lost scope
// shows up as extra numbers.
TEST_F(WrittenQuestions, AnOpenItemsQuestionScopedToACategoryListsOnlyThatCategory) {
    const std::map<AskLanguage, const char*> questions = {
        {AskLanguage::En, "What is still open in Health?"},
        {AskLanguage::De, "Was ist im Garten noch offen?"},
        {AskLanguage::Es, "¿Qué tengo pendiente en Jardín?"},
        {AskLanguage::Pt, "O que está pendente no Jardim?"},
        {AskLanguage::Fr, "Qu'est-ce qui reste à faire dans Jardin ?"},
        {AskLanguage::Ru, "Что осталось сделать в Кафе?"},
        {AskLanguage::Zh, "花园里还有什么待办？"},
        {AskLanguage::Ja, "庭の未完了タスクは？"},
        {AskLanguage::Ko, "정원에 할 일 뭐 있어?"},
    };
    for (const GardenRow& g : kGardenRows) {
        // at() throws if a row's language has no question, so a new row needs an entry in the map.
        const char* question = questions.at(g.language);
        const AskAnswer a = answer(question, g.language);
        EXPECT_EQ(a.route_name, RouteName::OpenItems) << question << ": " << a.text;
        EXPECT_EQ(listed(a), std::vector<int>{g.todo}) << question << ": " << a.text;
    }
}

TEST_F(WrittenQuestions, ACategoryListNamesItsCategoryOnce) {
    const struct {
        const char* question;
        AskLanguage language;
        const char* name;
    } cases[] = {
        {"show my Health notes", AskLanguage::En, "Health"},
        {"Zeig mir alles im Garten", AskLanguage::De, "Garten"},
    };
    for (const auto& c : cases) {
        const AskAnswer a = answer(c.question, c.language);
        EXPECT_EQ(a.route_name, RouteName::Category) << c.question << ": " << a.text;
        // A missing lead becomes an empty string, which then fails at the search below and not at
        // a dereference.
        const std::string lead = a.list_lead.value_or("");
        const auto first = lead.find(c.name);
        ASSERT_NE(first, std::string::npos) << c.question << ": " << lead;
        EXPECT_EQ(lead.find(c.name, first + 1), std::string::npos) << c.question << ": " << lead;
    }
    // To-do 9 is the sole entry in Health, so the word notes in the question must not filter by
    // kind.
    EXPECT_EQ(answer("show my Health notes").list_lead, "1 item in Health");
}

TEST_F(WrittenQuestions, TheRussianDateEndsWithOneFullStop) {
    const AskAnswer a = answer("Какое сегодня число?");
    EXPECT_EQ(a.route_name, RouteName::DateToday);
    // The Russian abbreviation for year already ends in a full stop, which closes the sentence as
    // well. A narrow no-break space must stand before it.
    EXPECT_EQ(a.text, "Сегодня понедельник, 6 июля 2026\u202Fг.");
}

TEST_F(WrittenQuestions, ADayCountBeforeTheCjkAgoIsReadWhole) {
    // A note written 23 days ago must not answer a question about 123 days ago.
    const AskAnswer counted = answer("23天前我写了什么？");
    EXPECT_EQ(counted.route_name, RouteName::Summary) << counted.text;
    // Reading just the last two digits would give 23 and find the flowerpot note; 123 days back is
    // 5 March, when nothing was written.
    const AskAnswer whole = answer("123天前我写了什么？");
    EXPECT_NE(whole.route_name, RouteName::Summary) << whole.text;
}

// No language is passed in, so it has to come from the question itself. Entry titles stay as
// written; the due words, date and clock form change, such as 9:30 AM in English and 09:30 in
// German.
TEST_F(WrittenQuestions, ListLinesTakeTheLanguageOfTheQuestion) {
    const struct {
        const char* question;
        const char* tomorrow;
        const char* overdue;
    } cases[] = {
        {"What's still open?", "• Renew the passport — due tomorrow at 9:30 AM",
         "• Pay the rent — OVERDUE — was due Fri, Jul 3"},
        {"Was ist noch offen?", "• Renew the passport — Morgen fällig 09:30",
         "• Pay the rent — Überfällig — 3. Juli"},
        {"¿Qué tengo pendiente?", "• Renew the passport — Para mañana 9:30",
         "• Pay the rent — Vencidos — 3 jul"},
        {"Что осталось сделать?", "• Renew the passport — Срок завтра 09:30",
         "• Pay the rent — Просрочено — 3 июл."},
        {"还有什么待办？", "• Renew the passport — 明天到期 09:30",
         "• Pay the rent — 已逾期 — 7月3日"},
    };
    for (const auto& c : cases) {
        const AskAnswer a = answer(c.question);
        ASSERT_EQ(a.route_name, RouteName::OpenItems) << c.question << ": " << a.text;
        EXPECT_NE(a.text.find(c.tomorrow), std::string::npos) << c.question << "\n" << a.text;
        EXPECT_NE(a.text.find(c.overdue), std::string::npos) << c.question << "\n" << a.text;
    }
}

}  // namespace
}  // namespace quorvane_ask::testing
