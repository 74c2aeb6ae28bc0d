// The relative-day words and day-period words of CLDR for the nine parser
// languages, kept by hand: both lists are short and fixed, and the parser's
// behaviour is specified against exactly these forms. Rows sorted by UTF-8
// bytes (the tests check the order).
#include "cldr.hpp"

namespace quorvane_parser::cldr::tables {

namespace {

// Each value counts days from today. The lookup is a binary search on bytes, so a new row has to
// go in byte order: "today" precedes "tomorrow" because d sorts before m.
constexpr Row<std::int8_t> relative_days_en[] = {
    {"today", 0},
    {"tomorrow", 1},
    {"yesterday", -1},
};
// "mañana" is also a row of day_periods_es, which gives it two senses: the day +1 and the period
// morning2.
constexpr Row<std::int8_t> relative_days_es[] = {
    {"anteayer", -2},
    {"ayer", -1},
    {"hoy", 0},
    {"mañana", 1},
    {"pasado mañana", 2},
};
// Phrases such as "depois de amanhã" are single keys, spaces included, so the search compares them
// whole.
constexpr Row<std::int8_t> relative_days_pt[] = {
    {"amanhã", 1},
    {"anteontem", -2},
    {"depois de amanhã", 2},
    {"hoje", 0},
    {"ontem", -1},
};
constexpr Row<std::int8_t> relative_days_fr[] = {
    {"après-demain", 2},
    {"aujourd’hui", 0},
    {"avant-hier", -2},
    {"demain", 1},
    {"hier", -1},
};
// "morgen" is also morning1 in day_periods_de. "übermorgen" sorts last because the first byte of ü
// is 0xC3, above every ASCII letter.
constexpr Row<std::int8_t> relative_days_de[] = {
    {"gestern", -1},
    {"heute", 0},
    {"morgen", 1},
    {"vorgestern", -2},
    {"übermorgen", 2},
};
constexpr Row<std::int8_t> relative_days_ru[] = {
    {"вчера", -1},
    {"завтра", 1},
    {"позавчера", -2},
    {"послезавтра", 2},
    {"сегодня", 0},
};
constexpr Row<std::int8_t> relative_days_ko[] = {
    {"그저께", -2},
    {"내일", 1},
    {"모레", 2},
    {"어제", -1},
    {"오늘", 0},
};
constexpr Row<std::int8_t> relative_days_zh[] = {
    {"今天", 0},
    {"前天", -2},
    {"后天", 2},
    {"明天", 1},
    {"昨天", -1},
};
// 明後日 stands before 明日 because the two first differ at 後 (E5) and 日 (E6).
constexpr Row<std::int8_t> relative_days_ja[] = {
    {"一昨日", -2},
    {"今日", 0},
    {"明後日", 2},
    {"明日", 1},
    {"昨日", -1},
};

// The values are type names that day_period_from_cldr has to know, since the grammar drops a
// period whose name it cannot convert. "mi" precedes "midnight" because a proper prefix sorts
// first.
constexpr Row<std::string_view> day_periods_en[] = {
    {"afternoon", "afternoon1"},
    {"am", "am"},
    {"at night", "night1"},
    {"evening", "evening1"},
    {"in the afternoon", "afternoon1"},
    {"in the evening", "evening1"},
    {"in the morning", "morning1"},
    {"mi", "midnight"},
    {"midnight", "midnight"},
    {"morning", "morning1"},
    {"night", "night1"},
    {"noon", "noon"},
    {"pm", "pm"},
};
// "tarde" is evening1 here but afternoon1 in Portuguese, and "madrugada" is morning1 here but
// night1 there. Such words need the languages of the line to settle them.
constexpr Row<std::string_view> day_periods_es[] = {
    {"a. m.", "am"},
    {"de la madrugada", "morning1"},
    {"de la mañana", "morning2"},
    {"de la noche", "night1"},
    {"de la tarde", "evening1"},
    {"del mediodía", "noon"},
    {"madrugada", "morning1"},
    {"mañana", "morning2"},
    {"mediodía", "noon"},
    {"noche", "night1"},
    {"p. m.", "pm"},
    {"tarde", "evening1"},
};
constexpr Row<std::string_view> day_periods_pt[] = {
    {"am", "am"},
    {"da madrugada", "night1"},
    {"da manhã", "morning1"},
    {"da noite", "evening1"},
    {"da tarde", "afternoon1"},
    {"madrugada", "night1"},
    {"manhã", "morning1"},
    {"meia-noite", "midnight"},
    {"meio-dia", "noon"},
    {"noite", "evening1"},
    {"pm", "pm"},
    {"tarde", "afternoon1"},
};
// The full stop sorts below the letters, so "ap.m." comes before "après-midi" and "mat." before
// "matin".
constexpr Row<std::string_view> day_periods_fr[] = {
    {"am", "am"},
    {"ap.m.", "afternoon1"},
    {"après-midi", "afternoon1"},
    {"de l’après-midi", "afternoon1"},
    {"du matin", "morning1"},
    {"du soir", "evening1"},
    {"mat.", "morning1"},
    {"matin", "morning1"},
    {"midi", "noon"},
    {"minuit", "midnight"},
    {"pm", "pm"},
    {"soir", "evening1"},
};
constexpr Row<std::string_view> day_periods_de[] = {
    {"abend", "evening1"},
    {"abends", "evening1"},
    {"am", "am"},
    {"mittag", "afternoon1"},
    {"mittags", "afternoon1"},
    {"mitternacht", "midnight"},
    {"morgen", "morning1"},
    {"morgens", "morning1"},
    {"nachm.", "afternoon2"},
    {"nachmittag", "afternoon2"},
    {"nachmittags", "afternoon2"},
    {"nacht", "night1"},
    {"nachts", "night1"},
    {"pm", "pm"},
    {"vorm.", "morning2"},
    {"vormittag", "morning2"},
    {"vormittags", "morning2"},
};
// Several words have a row for each case form, such as "вечер" and "вечера", because the lookup
// compares whole keys and knows no endings.
constexpr Row<std::string_view> day_periods_ru[] = {
    {"am", "am"},
    {"pm", "pm"},
    {"веч.", "evening1"},
    {"вечер", "evening1"},
    {"вечера", "evening1"},
    {"день", "afternoon1"},
    {"дня", "afternoon1"},
    {"ночи", "night1"},
    {"ночь", "night1"},
    {"полд.", "noon"},
    {"полдень", "noon"},
    {"полн.", "midnight"},
    {"полночь", "midnight"},
    {"утра", "morning1"},
    {"утро", "morning1"},
};
constexpr Row<std::string_view> day_periods_ko[] = {
    {"am", "am"},
    {"pm", "pm"},
    {"아침", "morning1"},
    {"오전", "am"},
    {"오후", "pm"},
    {"자정", "midnight"},
    {"저녁", "evening1"},
    {"정오", "noon"},
};
// 中午 is afternoon1 rather than noon, and the hour depends on it: hour_in_period turns 1 into 13
// under afternoon1 but leaves it 1 under noon.
constexpr Row<std::string_view> day_periods_zh[] = {
    {"上午", "am"},
    {"下午", "pm"},
    {"中午", "afternoon1"},
    {"凌晨", "night1"},
    {"午夜", "midnight"},
    {"早上", "morning1"},
    {"晚上", "evening1"},
    {"清晨", "morning1"},
};
// 夜中 is the one row in these lists with night2; hour_in_period treats it like night1.
constexpr Row<std::string_view> day_periods_ja[] = {
    {"午前", "am"},
    {"午後", "pm"},
    {"夕方", "evening1"},
    {"夜中", "night2"},
    {"正午", "noon"},
    {"真夜中", "midnight"},
};

}  // namespace

// The position of a list is the numeric value of its Lang, so the order must stay that of
// ALL_LANGS. Two swapped entries would credit hits to the wrong language.
const WordTable<std::int8_t> RELATIVE_DAYS = {{
    relative_days_en,
    relative_days_es,
    relative_days_pt,
    relative_days_fr,
    relative_days_de,
    relative_days_ru,
    relative_days_ko,
    relative_days_zh,
    relative_days_ja,
}};
// Same order by Lang as above. The spans refer to the constexpr arrays, which live as long as the
// program.
const WordTable<std::string_view> DAY_PERIODS = {{
    day_periods_en,
    day_periods_es,
    day_periods_pt,
    day_periods_fr,
    day_periods_de,
    day_periods_ru,
    day_periods_ko,
    day_periods_zh,
    day_periods_ja,
}};

}  // namespace quorvane_parser::cldr::tables
