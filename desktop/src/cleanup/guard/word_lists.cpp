/*
 * Holds the guard's word data as compile-time constants. Private arrays, mostly one per language,
 * fill the tables at the end, where a PerLang takes its lists by position: en, es, pt, fr, de, ru,
 * zh, ja, ko. An empty List marks a language with no entries of that kind. Entries have to fit the
 * way tokens() cuts text: at apostrophes and hyphens, between letters and digits, and around each
 * CJK character. The literals must be encoded as UTF-8, since tokens are built in it.
 */
#include "cleanup/guard/word_lists.hpp"

// Each list is sized by its initialiser and checked against its expected
// count, so a lost or extra entry fails the build.
namespace quorvane::cleanup::guard {

namespace {

// Compound numbers need no entry: "twenty-one" is cut at the hyphen into "twenty" and "one", both
// listed. "second" is here as an ordinal, so the unit of time counts as a number too.
constexpr auto number_words_en = std::to_array<std::string_view>(
    {"zero",    "one",       "two",      "three",    "four",    "five",     "six",      "seven",
     "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen", "fourteen", "fifteen",
     "sixteen", "seventeen", "eighteen", "nineteen", "twenty",  "thirty",   "forty",    "fifty",
     "sixty",   "seventy",   "eighty",   "ninety",   "hundred", "thousand", "million",  "billion",
     "half",    "first",     "second",   "third",    "fourth",  "fifth",    "sixth",    "seventh",
     "eighth",  "ninth",     "tenth",    "eleventh", "twelfth"});
static_assert(number_words_en.size() == 45);
// Shortened and gendered forms have their own entries because a set lookup compares whole words:
// "primer" does not find "primero". The articles "un" and "una" count as numbers.
constexpr auto number_words_es = std::to_array<std::string_view>(
    {"cero",       "uno",     "una",     "un",       "dos",       "tres",       "cuatro",
     "cinco",      "seis",    "siete",   "ocho",     "nueve",     "diez",       "once",
     "doce",       "trece",   "catorce", "quince",   "dieciséis", "diecisiete", "dieciocho",
     "diecinueve", "veinte",  "treinta", "cuarenta", "cincuenta", "sesenta",    "setenta",
     "ochenta",    "noventa", "cien",    "ciento",   "mil",       "media",      "medio",
     "millón",     "primer",  "primero", "primera",  "segundo",   "segunda",    "tercer",
     "tercero",    "tercera", "cuarto",  "cuarta",   "quinto",    "quinta"});
static_assert(number_words_es.size() == 48);
// Brazilian and European spellings stand side by side, as in "dezesseis" and "dezasseis".
// "segunda", "quarta" and "quinta" are left to when_words_pt: protected_class() tries numbers
// before times, so adding them here would turn those weekdays into numbers.
constexpr auto number_words_pt = std::to_array<std::string_view>(
    {"zero",      "um",        "uma",      "dois",     "duas",     "três",      "quatro",
     "cinco",     "seis",      "sete",     "oito",     "nove",     "dez",       "onze",
     "doze",      "treze",     "catorze",  "quatorze", "quinze",   "dezesseis", "dezasseis",
     "dezessete", "dezassete", "dezoito",  "dezenove", "dezanove", "vinte",     "trinta",
     "quarenta",  "cinquenta", "sessenta", "setenta",  "oitenta",  "noventa",   "cem",
     "cento",     "mil",       "meia",     "meio",     "milhão",   "primeiro",  "primeira",
     "segundo",   "terceiro",  "terceira", "quarto",   "quinto"});
static_assert(number_words_pt.size() == 47);
// "quatre-vingts" is cut into "quatre" and "vingts", so the plural needs an entry. "dix-sept"
// becomes "dix" and "sept", so 17 to 19 need none.
constexpr auto number_words_fr = std::to_array<std::string_view>(
    {"zéro",    "un",       "une",      "deux",      "trois",     "quatre",
     "cinq",    "six",      "sept",     "huit",      "neuf",      "dix",
     "onze",    "douze",    "treize",   "quatorze",  "quinze",    "seize",
     "vingt",   "vingts",   "trente",   "quarante",  "cinquante", "soixante",
     "cent",    "cents",    "mille",    "demi",      "demie",     "million",
     "premier", "première", "deuxième", "troisième", "quatrième", "cinquième"});
static_assert(number_words_fr.size() == 36);
constexpr auto number_words_de = std::to_array<std::string_view>(
    {"null",     "eins",     "ein",      "eine",     "zwei",     "drei",     "vier",
     "fünf",     "sechs",    "sieben",   "acht",     "neun",     "zehn",     "elf",
     "zwölf",    "dreizehn", "vierzehn", "fünfzehn", "sechzehn", "siebzehn", "achtzehn",
     "neunzehn", "zwanzig",  "dreißig",  "vierzig",  "fünfzig",  "sechzig",  "siebzig",
     "achtzig",  "neunzig",  "hundert",  "tausend",  "halb",     "halbe",    "million",
     "erste",    "ersten",   "erster",   "erstes",   "zweite",   "zweiten",  "zweiter",
     "dritte",   "dritten",  "dritter",  "vierte",   "vierten",  "fünfte",   "fünften"});
static_assert(number_words_de.size() == 49);
// Inflected forms are spelled out: a whole-word lookup would not connect "семи" with "семь" or
// "пяти" with "пять".
constexpr auto number_words_ru = std::to_array<std::string_view>(
    {"первый",   "первая",   "первое",    "первого", "второй", "вторая", "второго", "третий",
     "третья",   "третьего", "ноль",      "один",    "одна",   "два",    "две",     "три",
     "четыре",   "пять",     "шесть",     "семь",    "восемь", "девять", "десять",  "двадцать",
     "тридцать", "сорок",    "пятьдесят", "сто",     "тысяча", "семи",   "пяти",    "половина"});
static_assert(number_words_ru.size() == 32);
// Found only as words by themselves, since classes() has no stem rule for Korean numbers: "두 개"
// gives "두" the number class, while "두개" is one token that matches no entry.
constexpr auto number_words_ko = std::to_array<std::string_view>(
    {"한", "두", "세", "네", "다섯", "여섯", "일곱", "여덟", "아홉", "열", "스물"});
static_assert(number_words_ko.size() == 11);

// "t" is the end of "don't" or "isn't", which the apostrophe cuts off as a word; without it such a
// negation would go unnoticed. "cannot" is a single word and needs its own entry.
constexpr auto negation_words_en =
    std::to_array<std::string_view>({"not", "no", "never", "t", "nothing", "nobody", "none", "nor",
                                     "cannot", "without", "neither", "nowhere"});
static_assert(negation_words_en.size() == 12);
constexpr auto negation_words_es =
    std::to_array<std::string_view>({"no", "nunca", "nada", "nadie", "ni", "tampoco", "jamás",
                                     "sin", "ningún", "ninguno", "ninguna"});
static_assert(negation_words_es.size() == 11);
constexpr auto negation_words_pt = std::to_array<std::string_view>(
    {"não", "nunca", "nada", "ninguém", "nem", "jamais", "sem", "nenhum", "nenhuma"});
static_assert(negation_words_pt.size() == 9);
// "n" is what the apostrophe leaves of "n'est", cut into "n" and "est". "personne" matches as
// "nobody" and as the noun for a person alike.
constexpr auto negation_words_fr = std::to_array<std::string_view>(
    {"ne", "n", "pas", "jamais", "rien", "personne", "aucun", "aucune", "non", "sans"});
static_assert(negation_words_fr.size() == 10);
constexpr auto negation_words_de = std::to_array<std::string_view>(
    {"nicht", "kein", "keine", "keinen", "keinem", "keiner", "nie", "niemals", "nichts", "niemand",
     "ohne", "weder", "nirgends", "nirgendwo"});
static_assert(negation_words_de.size() == 14);
constexpr auto negation_words_ru = std::to_array<std::string_view>(
    {"не", "нет", "ни", "никогда", "ничего", "никто", "без", "нельзя"});
static_assert(negation_words_ru.size() == 8);
// Single characters only: each Chinese character is a token, so a longer entry could never equal
// one. A character counts inside a longer word too, as 不 does in 不错.
constexpr auto negation_words_zh =
    std::to_array<std::string_view>({"不", "没", "别", "未", "无", "非"});
static_assert(negation_words_zh.size() == 6);
// "ない" is cut into "な" and "い", and "な" carries the negation. "ません" holds none of these characters
// and is matched as a phrase instead.
constexpr auto negation_words_ja =
    std::to_array<std::string_view>({"な", "ず", "ぬ", "不", "無", "未", "非"});
static_assert(negation_words_ja.size() == 7);
// "안" and "마" count only as whole words. They are not in korean_negation_stems, where they would
// match the start of "안녕" and "마음".
constexpr auto negation_words_ko =
    std::to_array<std::string_view>({"안", "못", "아니", "않", "없", "마"});
static_assert(negation_words_ko.size() == 6);

// "am" and "pm" are not here because classes() accepts them only after a number. "may" is also a
// question opener, and the two findings are made apart, so at the start of a clause the word can
// get both.
constexpr auto when_words_en = std::to_array<std::string_view>(
    {"monday",    "tuesday",  "wednesday", "thursday",  "friday",   "saturday",
     "sunday",    "today",    "tomorrow",  "yesterday", "tonight",  "morning",
     "afternoon", "evening",  "noon",      "midnight",  "next",     "last",
     "january",   "february", "march",     "april",     "may",      "june",
     "july",      "august",   "september", "october",   "november", "december"});
static_assert(when_words_en.size() == 30);
constexpr auto when_words_es = std::to_array<std::string_view>(
    {"lunes",     "martes",  "miércoles", "jueves",   "viernes", "sábado",   "domingo",
     "hoy",       "mañana",  "ayer",      "tarde",    "noche",   "mediodía", "medianoche",
     "madrugada", "próximo", "próxima",   "pasado",   "pasada",  "enero",    "febrero",
     "marzo",     "abril",   "mayo",      "junio",    "julio",   "agosto",   "septiembre",
     "setiembre", "octubre", "noviembre", "diciembre"});
static_assert(when_words_es.size() == 32);
// "segunda-feira" is cut at the hyphen, so the weekday is listed by its first part, and "feira"
// has no entry.
constexpr auto when_words_pt = std::to_array<std::string_view>(
    {"segunda", "terça",   "quarta",  "quinta",    "sexta",   "sábado",   "domingo",
     "hoje",    "amanhã",  "ontem",   "tarde",     "noite",   "próximo",  "próxima",
     "passado", "passada", "janeiro", "fevereiro", "março",   "abril",    "maio",
     "junho",   "julho",   "agosto",  "setembro",  "outubro", "novembro", "dezembro"});
static_assert(when_words_pt.size() == 28);
// "aujourd" is the first part of "aujourd'hui", which the apostrophe cuts into "aujourd" and
// "hui".
constexpr auto when_words_fr = std::to_array<std::string_view>(
    {"lundi",   "mardi",    "mercredi",  "jeudi",   "vendredi", "samedi",  "dimanche",
     "aujourd", "demain",   "hier",      "matin",   "soir",     "midi",    "nuit",
     "minuit",  "prochain", "prochaine", "dernier", "dernière", "janvier", "février",
     "mars",    "avril",    "mai",       "juin",    "juillet",  "août",    "septembre",
     "octobre", "novembre", "décembre"});
static_assert(when_words_fr.size() == 31);
constexpr auto when_words_de = std::to_array<std::string_view>(
    {"montag",     "dienstag", "mittwoch",  "donnerstag", "freitag",   "samstag",    "sonntag",
     "heute",      "morgen",   "gestern",   "abend",      "vormittag", "nachmittag", "nacht",
     "übermorgen", "früh",     "nächste",   "nächsten",   "nächster",  "letzte",     "letzten",
     "letzter",    "januar",   "februar",   "märz",       "april",     "mai",        "juni",
     "juli",       "august",   "september", "oktober",    "november",  "dezember"});
static_assert(when_words_de.size() == 34);
// Each month is given in three case forms, such as "март", "марта" and "марте", and some weekdays
// in two, such as "среда" and "среду". "днем" is the common spelling of "днём" without the dots.
constexpr auto when_words_ru = std::to_array<std::string_view>(
    {"понедельник", "вторник", "среду",       "среда",     "четверг",     "пятницу",   "пятница",
     "субботу",     "суббота", "воскресенье", "сегодня",   "завтра",      "вчера",     "утром",
     "вечером",     "днём",    "днем",        "ночью",     "послезавтра", "январе",    "феврале",
     "марте",       "апреле",  "мае",         "июне",      "июле",        "августе",   "сентябре",
     "октябре",     "ноябре",  "декабре",     "следующей", "следующий",   "следующая", "прошлой",
     "прошлый",     "прошлая", "январь",      "января",    "февраль",     "февраля",   "март",
     "марта",       "апрель",  "апреля",      "май",       "мая",         "июнь",      "июня",
     "июль",        "июля",    "август",      "августа",   "сентябрь",    "сентября",  "октябрь",
     "октября",     "ноябрь",  "ноября",      "декабрь",   "декабря"});
static_assert(when_words_ru.size() == 61);
// Months are listed by their spelled-out names. "3월" is cut into "3" and "월", so there the digit
// carries the class, as a number.
constexpr auto when_words_ko = std::to_array<std::string_view>(
    {"월요일", "화요일", "수요일", "목요일", "금요일", "토요일", "일요일", "오늘",
     "내일",   "어제",   "오전",   "오후",   "아침",   "저녁",   "밤",     "모레",
     "주말",   "이번",   "다음",   "지난",   "일월",   "이월",   "삼월",   "사월",
     "오월",   "유월",   "칠월",   "팔월",   "구월",   "시월",   "십일월", "십이월"});
static_assert(when_words_ko.size() == 32);

// Matched as runs of tokens: "今天" is "今" then "天". "周日" and "星期天" need entries, while "周三" has
// none: its "三" is a numeral and already gets the number class.
constexpr auto cjk_when_phrases_zh = std::to_array<std::string_view>(
    {"今天", "明天", "昨天", "后天",   "前天",   "上午",   "下午", "中午",
     "晚上", "早上", "周日", "星期天", "星期日", "礼拜天", "下周", "上周",
     "这周", "本周", "今晚", "明晚",   "昨晚",   "今早",   "明早"});
static_assert(cjk_when_phrases_zh.size() == 23);
// "明後日" does not contain "明日" as an unbroken run, so each has its own entry.
constexpr auto cjk_when_phrases_ja = std::to_array<std::string_view>(
    {"月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日", "日曜日", "今日",
     "明日",   "昨日",   "明後日", "午前",   "午後",   "今朝",   "今晩",   "今夜",
     "来週",   "先週",   "今週",   "明朝",   "明晩",   "昨夜"});
static_assert(cjk_when_phrases_ja.size() == 22);

// An entry with a space stands for several tokens: "you know" is "you" then "know".
constexpr auto fillers_en =
    std::to_array<std::string_view>({"um", "uh", "er", "ah", "hmm", "so", "like", "well", "okay",
                                     "ok", "basically", "you know", "right", "actually"});
static_assert(fillers_en.size() == 14);
constexpr auto fillers_es =
    std::to_array<std::string_view>({"eh", "este", "bueno", "o sea", "pues", "em", "vale", "mm"});
static_assert(fillers_es.size() == 8);
constexpr auto fillers_pt =
    std::to_array<std::string_view>({"hã", "é", "tipo", "né", "então", "assim", "bom"});
static_assert(fillers_pt.size() == 7);
constexpr auto fillers_fr =
    std::to_array<std::string_view>({"euh", "bah", "ben", "alors", "bon", "donc", "enfin", "hein"});
static_assert(fillers_fr.size() == 8);
constexpr auto fillers_de =
    std::to_array<std::string_view>({"äh", "ähm", "also", "halt", "na", "ja"});
static_assert(fillers_de.size() == 6);
constexpr auto fillers_ru =
    std::to_array<std::string_view>({"э", "ну", "как бы", "вот", "типа", "значит"});
static_assert(fillers_ru.size() == 6);
constexpr auto fillers_zh =
    std::to_array<std::string_view>({"嗯", "呃", "那个", "就是", "这个", "啊"});
static_assert(fillers_zh.size() == 6);
// "ー" (U+30FC) lies in the kana range of is_cjk(), so it is a token of its own: "えーと" is "え", "ー",
// "と", and "あの" is the first two tokens of "あのー".
constexpr auto fillers_ja = std::to_array<std::string_view>(
    {"えーと", "えっと", "えー", "あのー", "あの", "まあ", "その", "なんか"});
static_assert(fillers_ja.size() == 8);
constexpr auto fillers_ko =
    std::to_array<std::string_view>({"음", "어", "아", "그러니까", "저", "뭐", "그", "막"});
static_assert(fillers_ko.size() == 8);

// Punctuation adds no token, so "no, wait" and "no wait" both read as "no" then "wait". The single
// "no" is kept apart in bare_no_cues_en.
constexpr auto correction_cues_en = std::to_array<std::string_view>(
    {"no wait", "wait", "i mean", "sorry", "scratch that", "no actually"});
static_assert(correction_cues_en.size() == 6);
constexpr auto correction_cues_es =
    std::to_array<std::string_view>({"no mejor", "mejor", "perdón", "digo", "no perdón"});
static_assert(correction_cues_es.size() == 5);
constexpr auto correction_cues_pt =
    std::to_array<std::string_view>({"não melhor", "melhor", "quer dizer", "digo"});
static_assert(correction_cues_pt.size() == 4);
constexpr auto correction_cues_fr = std::to_array<std::string_view>({"non", "plutôt", "pardon"});
static_assert(correction_cues_fr.size() == 3);
constexpr auto correction_cues_de =
    std::to_array<std::string_view>({"nein", "besser", "ich meine", "sorry"});
static_assert(correction_cues_de.size() == 4);
constexpr auto correction_cues_ru = std::to_array<std::string_view>({"ой нет", "то есть"});
static_assert(correction_cues_ru.size() == 2);
constexpr auto correction_cues_zh = std::to_array<std::string_view>({"不对是", "不对"});
static_assert(correction_cues_zh.size() == 2);
// "じゃなくて" contains the token "な", which negation_words_ja lists, so a cue can bring a negation
// with it.
constexpr auto correction_cues_ja = std::to_array<std::string_view>({"いや", "じゃなくて"});
static_assert(correction_cues_ja.size() == 2);
constexpr auto correction_cues_ko = std::to_array<std::string_view>({"아니", "아니다"});
static_assert(correction_cues_ko.size() == 2);

constexpr auto bare_no_cues_en = std::to_array<std::string_view>({"no"});
static_assert(bare_no_cues_en.size() == 1);
constexpr auto bare_no_cues_es = std::to_array<std::string_view>({"no"});
static_assert(bare_no_cues_es.size() == 1);
constexpr auto bare_no_cues_pt = std::to_array<std::string_view>({"não"});
static_assert(bare_no_cues_pt.size() == 1);
constexpr auto bare_no_cues_ru = std::to_array<std::string_view>({"нет"});
static_assert(bare_no_cues_ru.size() == 1);
constexpr auto bare_no_cues_zh = std::to_array<std::string_view>({"不是"});
static_assert(bare_no_cues_zh.size() == 1);

// "what's" is cut into "what" and "s", so the short form is found too. "when" has no entry.
constexpr auto question_words_en = std::to_array<std::string_view>(
    {"what", "where", "who", "whom", "whose", "which", "why", "how"});
static_assert(question_words_en.size() == 8);
constexpr auto question_words_es = std::to_array<std::string_view>(
    {"donde", "quien", "quienes", "cual", "cuales", "cuanto", "cuanta", "cuantos", "cuantas"});
static_assert(question_words_es.size() == 9);
constexpr auto question_words_pt = std::to_array<std::string_view>(
    {"onde", "quem", "qual", "quais", "quanto", "quanta", "quantos", "quantas"});
static_assert(question_words_pt.size() == 8);
constexpr auto question_words_fr = std::to_array<std::string_view>(
    {"quoi", "quel", "quelle", "quels", "quelles", "combien", "pourquoi", "comment"});
static_assert(question_words_fr.size() == 8);
constexpr auto question_words_de = std::to_array<std::string_view>(
    {"was", "wo", "wer", "wann", "warum", "wieso", "welche", "welcher", "welches", "wieviel"});
static_assert(question_words_de.size() == 10);
constexpr auto question_words_ru =
    std::to_array<std::string_view>({"что", "где", "кто", "когда", "почему", "сколько", "какой",
                                     "какая", "какое", "какие", "куда", "зачем"});
static_assert(question_words_ru.size() == 12);

// "吗" and "呢" have no position test like the one questions() applies to the Japanese "か". "哪" also
// serves "哪里" and "哪个", because the character is a token by itself.
constexpr auto cjk_question_words_zh =
    std::to_array<std::string_view>({"哪", "什么", "谁", "多少", "怎么", "吗", "呢"});
static_assert(cjk_question_words_zh.size() == 7);
// "か" is not an entry: questions() accepts it only at the end of a clause or of the text.
constexpr auto cjk_question_words_ja =
    std::to_array<std::string_view>({"何", "どこ", "誰", "いつ", "どう", "なぜ", "どれ", "どの"});
static_assert(cjk_question_words_ja.size() == 8);

// "〇" is U+3007, below the ranges of is_cjk(), so it is cut as a digit and a run of it forms one
// word. protected_class() checks the numerals before the language lists, whatever the language is.
constexpr auto cjk_numerals =
    std::to_array<std::string_view>({"〇", "零", "一", "二", "三", "四", "五", "六", "七", "八",
                                     "九", "十", "百", "千", "万", "两", "半"});
static_assert(cjk_numerals.size() == 17);
// Three tokens, "ま", "せ" and "ん", so a lookup of single words cannot find it.
constexpr auto japanese_negation_phrases = std::to_array<std::string_view>({"ません"});
static_assert(japanese_negation_phrases.size() == 1);
// "아니" does not cover "아닌", "아닙" or "아냐": their second syllable is a different character, so the
// prefix test fails. "없" does cover "없어요" and "없는".
constexpr auto korean_negation_stems = std::to_array<std::string_view>(
    {"않", "없", "못", "아니", "아닌", "아닙", "아냐", "말고", "마세요", "마십시오"});
static_assert(korean_negation_stems.size() == 10);
constexpr auto korean_question_stems =
    std::to_array<std::string_view>({"어디", "누구", "언제", "왜", "얼마", "무엇", "몇"});
static_assert(korean_question_stems.size() == 7);
// These are ordinary verbs, so position decides: "can you come" asks, "you can come" does not.
// "am" is a time marker as well when it follows a number.
constexpr auto english_question_openers = std::to_array<std::string_view>(
    {"do", "is", "am", "did", "can", "are", "was", "has", "may", "does", "will", "were", "have",
     "must", "could", "would", "shall", "might", "should"});
static_assert(english_question_openers.size() == 19);
constexpr auto japanese_particles = std::to_array<std::string_view>({"の", "が", "は", "を"});
static_assert(japanese_particles.size() == 4);
// A particle written onto its noun stays in the same token, as in "친구랑". A word that ends in "이랑"
// also ends in "랑", so a search by ending can hit both.
constexpr auto korean_particles = std::to_array<std::string_view>(
    {"이", "가", "은", "는", "을", "를", "의", "랑", "와", "과", "한테", "에게", "이랑", "하고"});
static_assert(korean_particles.size() == 14);
}  // namespace

// The position is the language, so an empty List must hold its place: without the two here, the
// Korean words would land in the zh slot. The numerals for zh and ja are in CJK_NUMERALS.
// constinit makes the build fail if a table would need start-up code, so static initialisers
// elsewhere can read it.
constinit const PerLang NUMBER_WORDS{number_words_en, number_words_es, number_words_pt,
                                     number_words_fr, number_words_de, number_words_ru,
                                     List{},          List{},          number_words_ko};
constinit const PerLang NEGATION_WORDS{negation_words_en, negation_words_es, negation_words_pt,
                                       negation_words_fr, negation_words_de, negation_words_ru,
                                       negation_words_zh, negation_words_ja, negation_words_ko};
// zh and ja are empty because their time words span several tokens and stand in CJK_WHEN_PHRASES.
constinit const PerLang WHEN_WORDS{when_words_en, when_words_es, when_words_pt,
                                   when_words_fr, when_words_de, when_words_ru,
                                   List{},        List{},        when_words_ko};
constinit const PerLang CJK_WHEN_PHRASES{
    List{}, List{}, List{}, List{}, List{}, List{}, cjk_when_phrases_zh, cjk_when_phrases_ja,
    List{}};
constinit const PerLang FILLERS{fillers_en, fillers_es, fillers_pt, fillers_fr, fillers_de,
                                fillers_ru, fillers_zh, fillers_ja, fillers_ko};
constinit const PerLang CORRECTION_CUES{correction_cues_en, correction_cues_es, correction_cues_pt,
                                        correction_cues_fr, correction_cues_de, correction_cues_ru,
                                        correction_cues_zh, correction_cues_ja, correction_cues_ko};
// fr and de are empty here; their "non" and "nein" are entries of CORRECTION_CUES.
constinit const PerLang BARE_NO_CUES{bare_no_cues_en, bare_no_cues_es, bare_no_cues_pt,
                                     List{},          List{},          bare_no_cues_ru,
                                     bare_no_cues_zh, List{},          List{}};
// The three empty slots agree with questions(), which reads a word set only for ids up to ru. A
// list added for zh, ja or ko would need that test changed too.
constinit const PerLang QUESTION_WORDS{question_words_en,
                                       question_words_es,
                                       question_words_pt,
                                       question_words_fr,
                                       question_words_de,
                                       question_words_ru,
                                       List{},
                                       List{},
                                       List{}};
// Korean is empty here and in QUESTION_WORDS, since its cues are the stems in
// KOREAN_QUESTION_STEMS.
constinit const PerLang CJK_QUESTION_WORDS{
    List{}, List{}, List{}, List{}, List{}, List{}, cjk_question_words_zh, cjk_question_words_ja,
    List{}};
// The lists from here on have no language slot, so the code that uses them must decide for which
// languages they apply, as classes() and questions() do.
constinit const List CJK_NUMERALS{cjk_numerals};
constinit const List JAPANESE_NEGATION_PHRASES{japanese_negation_phrases};
constinit const List KOREAN_NEGATION_STEMS{korean_negation_stems};
constinit const List KOREAN_QUESTION_STEMS{korean_question_stems};
constinit const List ENGLISH_QUESTION_OPENERS{english_question_openers};
constinit const List JAPANESE_PARTICLES{japanese_particles};
constinit const List KOREAN_PARTICLES{korean_particles};

}  // namespace quorvane::cleanup::guard
