// A deterministic multilingual corpus of short notes for the storage
// benchmarks: Latin-script languages, Cyrillic, and Chinese, Japanese and
// Korean, each note about `target` characters long.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bench_corpus {

// A small linear congruential generator: the same sequence on every machine.
struct Rng {
    // This is the generator's whole state, so equal seeds give equal sequences. Callers share one
    // Rng by reference, which means an added or dropped draw shifts every draw after it.
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The product above wraps modulo 2^64, which is the generator's modulus. With such a
        // modulus the low bits repeat after short periods, so the upper 31 bits are returned, a
        // value below 2^31.
        return static_cast<std::uint32_t>(state >> 33);
    }
    // `n` must not be zero, since it is the divisor.
    std::size_t below(std::size_t n) { return next() % n; }
};

enum class Script { Latin, Cyrillic, Chinese, Japanese, Korean };

// One inner list per language, built on the first call. Order matters: note() indexes a list with
// a skewed pick, so the words near the front turn up most.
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

// Letters here must all take two bytes in UTF-8, because note() halves the byte count to get
// characters.
inline const std::vector<std::string>& cyrillic_words() {
    static const std::vector<std::string> words = {
        "купить", "молоко", "встреча", "завтра", "позвонить", "маме", "проект", "отчёт", "пятница",
        "поездка", "забронировать", "билет", "напомнить", "отправить", "счёт", "день", "рождения", "ёлка"};
    return words;
}

// Encodes one code point without checking for surrogates or values past U+10FFFF; note() passes
// values from fixed ranges only. U+4E00 takes the three-byte branch and becomes E4 B8 80.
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
    // The script follows from the position, not from a draw, so each full ten notes hold the exact
    // mix. Twelve notes give eight Latin ones: 0 to 5, 10 and 11.
    const std::size_t slot = i % 10;
    if (slot < 6) return Script::Latin;
    if (slot == 6) return Script::Cyrillic;
    if (slot == 7) return Script::Chinese;
    if (slot == 8) return Script::Japanese;
    return Script::Korean;
}

// A skewed pick in [0, n): small indexes are far more common, as the words
// of real notes are.
inline std::size_t skewed(Rng& rng, std::size_t n) {
    // Cubing u pulls picks toward zero: with n = 6000, u = 0.5 gives 750, so half of the picks
    // fall below 750. `n` must be at least 1, as n - 1 is unsigned.
    const double u = (rng.next() % 1000000) / 1000000.0;
    return std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * u * u * u));
}

// A pronounceable made-up word, fixed by its number, so each language has a
// long tail of rare words besides its common ones.
inline std::string made_up_word(std::size_t number, bool cyrillic) {
    static const char* latin_c[] = {"b", "c", "d", "f", "g", "l", "m", "n", "p", "r", "s", "t", "v", "z", "ch", "br"};
    static const char* latin_v[] = {"a", "e", "i", "o", "u", "é", "ä", "ã", "ou", "ie"};
    static const char* cyr_c[] = {"б", "в", "г", "д", "к", "л", "м", "н", "п", "р", "с", "т", "ж", "ш"};
    static const char* cyr_v[] = {"а", "е", "и", "о", "у", "ы", "я", "ё"};
    // A generator of its own, seeded from the number, makes the same word every time and leaves
    // the caller's sequence untouched. The added 17 or 3 gives one number different seeds in the
    // two alphabets.
    Rng rng{number * 7919 + (cyrillic ? 17 : 3)};
    std::string out;
    const std::size_t syllables = 2 + rng.below(3);
    for (std::size_t i = 0; i < syllables; ++i) {
        // The bounds 14, 16, 8 and 10 are the lengths of the four arrays above and must change
        // with them.
        out += cyrillic ? cyr_c[rng.below(14)] : latin_c[rng.below(16)];
        out += cyrillic ? cyr_v[rng.below(8)] : latin_v[rng.below(10)];
    }
    return out;
}

// The range of word picks: those below the length of the common list take a common word, the rest
// become made-up words. For a list of 30, about 17% of picks are common.
constexpr std::size_t kVocabulary = 6000;

// The length is checked before each word or run, so a note can end a little past `target`; a
// target of 0 gives an empty note.
inline std::string note(Rng& rng, Script script, std::size_t target = 200) {
    std::string out;
    std::size_t chars = 0;
    while (chars < target) {
        if (script == Script::Latin || script == Script::Cyrillic) {
            const bool cyr = script == Script::Cyrillic;
            const std::size_t pick = skewed(rng, kVocabulary);
            std::string w;
            // The language is drawn again for each word, so one Latin note mixes all five lists.
            // The reference binds to the static lists and copies nothing.
            const auto& common = cyr ? cyrillic_words() : latin_words()[rng.below(latin_words().size())];
            w = pick < common.size() ? common[pick] : made_up_word(pick, cyr);
            if (!out.empty()) {
                out += rng.below(8) == 0 ? ", " : " ";
                chars += 1;
            }
            out += w;
            // Bytes stand for characters in Latin text, so "café" counts as 5; Cyrillic words are
            // halved to their letters.
            chars += cyr ? w.size() / 2 : w.size();
            // The number joins the word without a space, and its digits are not counted toward the
            // target.
            if (rng.below(12) == 0) out += std::to_string(rng.below(3000));
        } else {
            const std::size_t run = 2 + rng.below(6);
            for (std::size_t k = 0; k < run; ++k) {
                char32_t c;
                if (script == Script::Korean) {
                    c = 0xAC00 + static_cast<char32_t>(skewed(rng, 2400));
                } else if (script == Script::Japanese && rng.below(2) == 0) {
                    // Half of the Japanese characters are kana, a third of those katakana. The 82
                    // offsets reach U+3092 or U+30F2; the other half falls through to the Han
                    // range below, shared with Chinese.
                    c = (rng.below(3) == 0 ? 0x30A1 : 0x3041) + static_cast<char32_t>(rng.below(82));
                } else {
                    c = 0x4E00 + static_cast<char32_t>(skewed(rng, 3500));
                }
                append_utf8(out, c);
            }
            chars += run;
            // Values 4 and 5 add nothing, so a third of Chinese and Japanese runs join the next
            // one. Korean always gets a space. Each case counts as one character, even the longer
            // year text.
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

// One generator runs through all the notes, so a note depends on those before it. With the same
// seed, a smaller count gives the first notes of a larger one.
inline std::vector<std::string> notes(std::size_t count, std::uint64_t seed = 42) {
    Rng rng{seed};
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(note(rng, script_of(i)));
    return out;
}

}  // namespace bench_corpus
