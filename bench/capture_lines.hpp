// The capture lines the parse benchmark times and the parser's identity test
// replays: short lines in the nine languages, about two thirds with a date
// phrase, and pasted lines made of them. One generator for both, so the test
// holds results on exactly the lines the benchmark measures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "quorvane_parser/types.hpp"

namespace bench_capture {

using bench_corpus::Rng;

struct Language {
    const char* code;
    std::vector<std::string> words;
    std::vector<std::string> dates;
    std::string joiner;  // between words
};

inline const std::vector<Language>& languages() {
    static const std::vector<Language> langs = {
        {"en",
         {"buy", "milk", "call", "mom", "about", "the", "project", "review", "dentist", "send", "invoice",
          "book", "flight", "water", "plants", "remind", "me", "to", "todo", "meeting", "with", "Ann"},
         {"tomorrow at 5pm", "next monday", "on Friday", "in 20 min", "half past three", "May 5th, 2026",
          "12/5", "at 9am", "end of the month", "the 3rd", "tonight", "3 days ago"},
         " "},
        {"es",
         {"comprar", "leche", "llamar", "a", "mamá", "reunión", "del", "proyecto", "cita", "médico",
          "recuérdame", "enviar", "factura"},
         {"mañana por la tarde", "el próximo lunes", "5 de mayo", "pasado mañana", "a las 10", "en 2 horas",
          "las tres menos cuarto"},
         " "},
        {"pt",
         {"comprar", "leite", "ligar", "para", "mãe", "reunião", "projeto", "consulta", "lembre-me", "de",
          "enviar", "fatura"},
         {"amanhã às 9", "segunda que vem", "sexta às 10", "depois de amanhã", "5 de maio", "daqui a 3 dias"},
         " "},
        {"fr",
         {"acheter", "du", "lait", "appeler", "maman", "réunion", "projet", "rappelle-moi", "d'envoyer",
          "la", "facture"},
         {"demain à 15h", "lundi prochain", "1er mars", "après-demain", "dans 2 semaines", "à 9h30"},
         " "},
        {"de",
         {"Milch", "kaufen", "Mama", "anrufen", "Besprechung", "Projekt", "Termin", "Zahnarzt", "erinnere",
          "mich", "an", "Rechnung"},
         {"morgen um 8", "nächsten Montag", "5. Mai", "übermorgen", "heute Abend", "in 3 Tagen", "halb vier"},
         " "},
        {"ru",
         {"купить", "молоко", "позвонить", "маме", "встреча", "проект", "напомни", "отправить", "счёт"},
         {"завтра в 10", "в следующий понедельник", "5 мая", "послезавтра", "через 2 часа", "в пятницу"},
         " "},
        {"ko",
         {"우유", "사기", "엄마에게", "전화", "회의", "프로젝트", "알려줘", "보고서", "보내기"},
         {"내일 3시", "다음 주 월요일", "5월 5일", "모레", "오후 3시 반", "3일 후"},
         " "},
        {"zh",
         {"买", "牛奶", "给", "妈妈", "打电话", "开会", "项目", "提醒我", "发送", "发票"},
         {"明天下午三点半", "下周三", "5月5日", "后天", "晚上8点", "3天后"},
         ""},
        {"ja",
         {"牛乳を", "買う", "母に", "電話", "会議", "プロジェクト", "リマインド", "請求書を", "送る"},
         {"明日15時", "来週の金曜日", "5月5日", "明後日", "午後3時", "3日後"},
         ""},
    };
    return langs;
}

// A capture line of 20 to 120 characters; about two thirds carry a date.
inline std::string capture_line(Rng& rng, const Language& lang) {
    const std::size_t target = 20 + rng.below(101);
    std::string line;
    const bool dated = rng.below(3) != 0;
    const std::size_t date_at = rng.below(4);
    std::size_t words = 0;
    auto chars = [](const std::string& s) {
        std::size_t n = 0;
        for (const unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    while (chars(line) < target) {
        if (!line.empty()) line += lang.joiner;
        if (dated && words == date_at) {
            line += lang.dates[rng.below(lang.dates.size())];
        } else {
            line += lang.words[rng.below(lang.words.size())];
        }
        ++words;
    }
    return line;
}

// Capture lines in random languages, each followed by `separator`, until
// the text is at least `size` bytes long.
inline std::string joined_lines(Rng& rng, std::size_t size, std::string_view separator) {
    std::string text;
    const auto& langs = languages();
    while (text.size() < size) {
        text += capture_line(rng, langs[rng.below(langs.size())]);
        text += separator;
    }
    return text;
}

inline std::string pasted_line(Rng& rng, std::size_t size = 4096) {
    std::string line = joined_lines(rng, size, " ");
    line.resize(size);
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
    if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
    return line;
}

// A line pasted as one of `size` bytes at most, of the kinds the benchmark
// times for its growth with length: one date phrase over and over, mixed
// capture lines, quoted day names, letters without spaces, and a phrase of
// CJK dates over and over. A shorter line of a kind is a prefix of a longer
// one, cut at a character boundary.
struct LongLineKind {
    const char* what;
    const char* piece;  // repeated; none for the mixed capture lines
};

inline const std::vector<LongLineKind>& long_line_kinds() {
    static const std::vector<LongLineKind> kinds = {
        {"\"tomorrow at 5pm \" repeated", "tomorrow at 5pm "},
        {"mixed capture lines", nullptr},
        {"quoted day names", "buy milk, \"Friday\" "},
        {"letters without spaces", "ab北"},
        {"\"明天下午3点开会 \" repeated", "明天下午3点开会 "},
    };
    return kinds;
}

inline std::string long_line(const LongLineKind& kind, std::size_t size) {
    if (!kind.piece) {
        Rng rng{20260716};
        return pasted_line(rng, size);
    }
    const std::string_view piece = kind.piece;
    std::string line;
    while (line.size() + piece.size() <= size) line += piece;
    return line;
}

// The benchmark's short lines: line i is written in language i modulo the
// number of languages.
inline std::vector<std::string> capture_lines(Rng& rng, std::size_t count) {
    std::vector<std::string> lines;
    lines.reserve(count);
    const auto& langs = languages();
    for (std::size_t i = 0; i < count; ++i) lines.push_back(capture_line(rng, langs[i % langs.size()]));
    return lines;
}

// Notes of about `size` bytes: capture lines in random languages, each closed
// by a full stop.
inline std::string note_of(Rng& rng, std::size_t size = 1000) { return joined_lines(rng, size, ". "); }

// The keyword set the benchmark parses its lines with.
inline quorvane_parser::types::KeywordSet keywords() {
    using quorvane_parser::types::EntryKind;
    quorvane_parser::types::KeywordSet set;
    set.add_type_shortcut("r", EntryKind::Reminder);
    set.add_type_shortcut("todo", EntryKind::Todo);
    set.category_shortcuts["w"] = "1";
    set.category_names["work"] = "1";
    set.category_names["projekt"] = "2";
    return set;
}

}  // namespace bench_capture
