// A deterministic multilingual corpus of short notes for the storage
// benchmarks: Latin-script languages, Cyrillic, and Chinese, Japanese and
// Korean, each note about `target` characters long.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench_corpus {

// A small linear congruential generator: the same sequence on every machine.
struct Rng {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::size_t below(std::size_t n) { return next() % n; }
};

enum class Script { Latin, Cyrillic, Chinese, Japanese, Korean };

inline const std::vector<std::vector<std::string>>& latin_words() {
    static const std::vector<std::vector<std::string>> words = {
        {"buy", "milk", "meeting", "tomorrow", "call", "mom", "about", "the", "project", "review", "dentist",
         "appointment", "groceries", "report", "deadline", "friday", "weekend", "trip", "book", "flight",
         "remember", "to", "send", "invoice", "birthday", "present", "garden", "water", "plants", "budget"},
        {"comprar", "leche", "reunión", "mañana", "llamar", "mamá", "sobre", "proyecto", "revisión", "cita",
         "médico", "informe", "viernes", "viaje", "recordar", "enviar", "factura", "cumpleaños", "jardín"},
        {"acheter", "lait", "réunion", "demain", "appeler", "maman", "projet", "rendez-vous", "médecin",
         "rapport", "vendredi", "voyage", "réserver", "envoyer", "facture", "anniversaire", "café", "élève"},
        {"kaufen", "Milch", "Besprechung", "morgen", "anrufen", "Straße", "Projekt", "Termin", "Zahnarzt",
         "Bericht", "Freitag", "Reise", "buchen", "erinnern", "schicken", "Rechnung", "Geburtstag", "Größe"},
        {"comprar", "leite", "reunião", "amanhã", "ligar", "mãe", "projeto", "consulta", "relatório",
         "sexta-feira", "viagem", "lembrar", "enviar", "fatura", "aniversário", "coração", "ação"},
    };
    return words;
}

inline const std::vector<std::string>& cyrillic_words() {
    static const std::vector<std::string> words = {
        "купить", "молоко", "встреча", "завтра", "позвонить", "маме", "проект", "отчёт", "пятница",
        "поездка", "забронировать", "билет", "напомнить", "отправить", "счёт", "день", "рождения", "ёлка"};
    return words;
}

inline std::vector<std::u32string> pools() {
    return {
        U"明天去北京开会我们讨论项目进度报告买牛奶给妈妈打电话周末旅行预订机票提醒发送发票生日礼物花园浇水预算医生预约",
        U"東京大阪京都会議資料確認予約病院買い物牛乳電話週末旅行航空券誕生日プレゼントタワーに行くかわいい子猫明日",
        U"회의실예약내일우유구매엄마전화프로젝트보고서금요일여행항공권생일선물정원물주기예산치과",
    };
}

inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The script of note i: 60% Latin, 10% Cyrillic, 30% CJK split evenly.
inline Script script_of(std::size_t i) {
    const std::size_t slot = i % 10;
    if (slot < 6) return Script::Latin;
    if (slot == 6) return Script::Cyrillic;
    if (slot == 7) return Script::Chinese;
    if (slot == 8) return Script::Japanese;
    return Script::Korean;
}

inline std::string note(Rng& rng, Script script, std::size_t target = 200) {
    std::string out;
    std::size_t chars = 0;
    static const std::vector<std::u32string> cjk = pools();
    while (chars < target) {
        if (script == Script::Latin || script == Script::Cyrillic) {
            const auto& list = script == Script::Cyrillic ? cyrillic_words()
                                                          : latin_words()[rng.below(latin_words().size())];
            const std::string& w = list[rng.below(list.size())];
            if (!out.empty()) {
                out += rng.below(8) == 0 ? ", " : " ";
                chars += 1;
            }
            out += w;
            chars += w.size() / (script == Script::Cyrillic ? 2 : 1);
            if (rng.below(12) == 0) out += std::to_string(rng.below(3000));
        } else {
            const std::u32string& pool = cjk[static_cast<int>(script) - static_cast<int>(Script::Chinese)];
            const std::size_t run = 2 + rng.below(8);
            for (std::size_t k = 0; k < run; ++k) append_utf8(out, pool[rng.below(pool.size())]);
            chars += run;
            const std::size_t sep = rng.below(6);
            if (script == Script::Korean || sep == 0) {
                out += ' ';
            } else if (sep == 1) {
                out += "、";
            } else if (sep == 2) {
                out += "。";
            } else if (sep == 3) {
                out += " 2025年 ";
            }
            chars += 1;
        }
    }
    return out;
}

inline std::vector<std::string> notes(std::size_t count, std::uint64_t seed = 42) {
    Rng rng{seed};
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(note(rng, script_of(i)));
    return out;
}

}  // namespace bench_corpus
