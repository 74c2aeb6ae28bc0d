#include "quorvane_ask/rerank/guards.hpp"

#include <algorithm>
#include <array>

#include "planner/words.hpp"
#include "quorvane_ask/planner/normalize.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::rerank::guards {

namespace {

// Words too common in questions and notes to tie one to the other.
constexpr std::array<std::string_view, 43> kEnglishCommon = {
    "note",       "notes",     "noted",     "reminder", "reminders", "remind",  "todo",  "todos",
    "task",       "tasks",     "item",      "items",    "entry",     "entries", "thing", "things",
    "today",      "tomorrow",  "yesterday", "tonight",  "week",      "month",   "year",  "monday",
    "tuesday",    "wednesday", "thursday",  "friday",   "saturday",  "sunday",  "dont",  "didnt",
    "havent",     "whats",     "thats",     "isnt",     "arent",     "wasnt",   "cant",  "wont",
    "everything", "nothing",   "right",
};

// Question words, possessives, auxiliaries, day words and weekdays of
// Spanish, Portuguese, French, German, Russian and Korean.
constexpr std::array<std::string_view, 170> kOtherCommon = {
    "cuándo",    "cuando",      "dónde",    "donde",       "cuál",      "cual",       "cuáles",
    "cuales",    "cómo",        "como",     "quién",       "quien",     "cuánto",     "cuánta",
    "cuántos",   "cuántas",     "tengo",    "tiene",       "tienes",    "para",       "este",
    "esta",      "esto",        "estos",    "estas",       "algo",      "mañana",     "ayer",
    "anteayer",  "lunes",       "martes",   "miércoles",   "miercoles", "jueves",     "viernes",
    "sábado",    "sabado",      "domingo",  "quando",      "onde",      "qual",       "quais",
    "quem",      "quanto",      "quanta",   "quantos",     "tenho",     "temos",      "hoje",
    "ontem",     "amanhã",      "amanha",   "feira",       "segunda",   "terça",      "terca",
    "quarta",    "quinta",      "sexta",    "quand",       "quelle",    "quel",       "quels",
    "quelles",   "comment",     "pourquoi", "combien",     "notre",     "votre",      "demain",
    "hier",      "aujourd",     "lundi",    "mardi",       "mercredi",  "jeudi",      "vendredi",
    "samedi",    "dimanche",    "wann",     "welche",      "welcher",   "welches",    "welchen",
    "welchem",   "warum",       "wieso",    "wieviel",     "meine",     "mein",       "meinem",
    "meiner",    "meinen",      "habe",     "hast",        "haben",     "hatte",      "noch",
    "schon",     "bitte",       "heute",    "morgen",      "gestern",   "übermorgen", "vorgestern",
    "montag",    "dienstag",    "mittwoch", "donnerstag",  "freitag",   "samstag",    "sonnabend",
    "sonntag",   "когда",       "какой",    "какая",       "какие",     "какое",      "каком",
    "какую",     "каких",       "какими",   "куда",        "откуда",    "почему",     "зачем",
    "сколько",   "надо",        "нужно",    "сегодня",     "завтра",    "вчера",      "послезавтра",
    "позавчера", "понедельник", "вторник",  "среда",       "среду",     "четверг",    "пятница",
    "пятницу",   "суббота",     "субботу",  "воскресенье", "моей",      "моего",      "моих",
    "언제",      "어디",        "누구",     "뭐야",        "뭐지",      "뭐가",       "어떻게",
    "무슨",      "몇시",        "오늘",     "내일",        "어제",      "모레",       "이번",
    "다음",      "지난",        "월요일",   "화요일",      "수요일",    "목요일",     "금요일",
    "토요일",    "일요일",
};

}  // namespace

bool common_word(std::string_view word) {
    const auto is = [word](std::string_view w) { return w == word; };
    return std::any_of(kEnglishCommon.begin(), kEnglishCommon.end(), is) ||
           std::any_of(kOtherCommon.begin(), kOtherCommon.end(), is);
}

bool meets_length_floor(std::string_view word) {
    if (word.empty()) return false;
    const char32_t first = quorvane_support::utf8::decode(word, 0).scalar;
    const std::size_t floor = (first >= 0xAC00 && first <= 0xD7AF) ? 2 : 4;
    return planner::normalize::grapheme_count(word) >= floor;
}

std::vector<std::string> distinctive_words(std::string_view text) {
    std::vector<std::string> out;
    const std::string content = planner::normalize::content_words(text);
    for (std::string_view word : planner::words::spaced(content)) {
        if (meets_length_floor(word) && !common_word(word)) out.emplace_back(word);
    }
    return out;
}

}  // namespace quorvane_ask::rerank::guards
