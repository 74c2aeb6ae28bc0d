#include "kindwords.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "phrases.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::kindwords {

namespace {

using types::EntryKind;
constexpr EntryKind R = EntryKind::Reminder;
constexpr EntryKind T = EntryKind::Todo;

// Apostrophes: U+0027 in "don't", "n'oublie", "n'oubliez"; U+2019 in the
// typographic twins.
constexpr std::array<KindWord, 98> kTable{{
    {"remind me to", "en", R, false},
    {"remind me", "en", R, false},
    {"remind", "en", R, false},
    {"remember to", "en", R, false},
    {"don't forget to", "en", R, false},
    {"don\u2019t forget to", "en", R, false},
    {"dont forget to", "en", R, false},
    {"don't forget", "en", R, false},
    {"don\u2019t forget", "en", R, false},
    {"dont forget", "en", R, false},
    {"reminder", "en", R, true},
    {"todo", "en", T, true},
    {"to-do", "en", T, true},
    {"to do", "en", T, true},
    {"task", "en", T, true},
    {"tasks", "en", T, true},

    {"recuérdame", "es", R, false},
    {"recuerdame", "es", R, false},
    {"recordarme", "es", R, false},
    {"no te olvides de", "es", R, false},
    {"no olvides", "es", R, false},
    {"acuérdate de", "es", R, false},
    {"acuerdate de", "es", R, false},
    {"recordatorio", "es", R, true},
    {"tarea", "es", T, true},
    {"tareas", "es", T, true},
    {"pendiente", "es", T, true},
    {"pendientes", "es", T, true},

    {"lembre-me", "pt", R, false},
    {"lembrar-me", "pt", R, false},
    {"me lembre", "pt", R, false},
    {"não esqueça de", "pt", R, false},
    {"nao esqueca de", "pt", R, false},
    {"não esqueça", "pt", R, false},
    {"nao esqueca", "pt", R, false},
    {"lembrete", "pt", R, true},
    {"lembrar", "pt", R, true},
    {"tarefa", "pt", T, true},
    {"tarefas", "pt", T, true},
    {"afazer", "pt", T, true},
    {"afazeres", "pt", T, true},

    {"rappelle-moi", "fr", R, false},
    {"rappelle moi", "fr", R, false},
    {"rappelez-moi", "fr", R, false},
    {"n'oublie pas de", "fr", R, false},
    {"n\u2019oublie pas de", "fr", R, false},
    {"n'oublie pas", "fr", R, false},
    {"n\u2019oublie pas", "fr", R, false},
    {"n'oubliez pas", "fr", R, false},
    {"n\u2019oubliez pas", "fr", R, false},
    {"rappel", "fr", R, true},
    {"tâche", "fr", T, true},
    {"tâches", "fr", T, true},
    {"à faire", "fr", T, true},

    {"erinnere mich an", "de", R, false},
    {"erinnere mich", "de", R, false},
    {"erinner mich", "de", R, false},
    {"vergiss nicht", "de", R, false},
    {"nicht vergessen", "de", R, false},
    {"denk daran", "de", R, false},
    {"erinnerung", "de", R, true},
    {"aufgabe", "de", T, true},
    {"aufgaben", "de", T, true},
    {"zu erledigen", "de", T, true},
    {"erledigen", "de", T, true},

    {"напомни мне", "ru", R, false},
    {"напомни", "ru", R, false},
    {"напомнить", "ru", R, false},
    {"не забудь", "ru", R, false},
    {"не забыть", "ru", R, false},
    {"напоминание", "ru", R, true},
    {"задача", "ru", T, true},
    {"задачи", "ru", T, true},
    {"сделать", "ru", T, true},

    {"리마인드", "ko", R, false},
    {"알려줘", "ko", R, false},
    {"알려주세요", "ko", R, false},
    {"잊지마", "ko", R, false},
    {"잊지 마", "ko", R, false},
    {"리마인더", "ko", R, true},
    {"알림", "ko", R, true},
    {"해야 할 일", "ko", T, true},
    {"할 일", "ko", T, true},
    {"할일", "ko", T, true},

    {"提醒我", "zh", R, false},
    {"别忘了", "zh", R, false},
    {"提醒", "zh", R, true},
    {"待办事项", "zh", T, true},
    {"待办", "zh", T, true},
    {"任务", "zh", T, true},

    {"リマインド", "ja", R, false},
    {"思い出させて", "ja", R, false},
    {"忘れずに", "ja", R, false},
    {"忘れないで", "ja", R, false},
    {"リマインダー", "ja", R, true},
    {"通知", "ja", R, true},
    {"タスク", "ja", T, true},
    {"やること", "ja", T, true},
}};

struct Compiled {
    phrases::FoldedPhrase folded;
    bool cjk = false;  // written in a script without spaces
};

const std::array<Compiled, kTable.size()>& compiled() {
    static const auto table = [] {
        std::array<Compiled, kTable.size()> out{};
        for (std::size_t i = 0; i < kTable.size(); ++i) {
            out[i] = {phrases::fold_phrase(kTable[i].phrase, false),
                      phrases::contains_cjk_letter(kTable[i].phrase)};
        }
        return out;
    }();
    return table;
}

// Each character boundary from `from` on with the first character of its
// folded form: a phrase is tried only where its own first character stands.
struct Start {
    std::size_t at;
    char32_t first;
};

// The first characters of the unanchored phrases, sorted: a start whose
// first character is none of them is never visited and is not kept.
const std::vector<char32_t>& unanchored_firsts() {
    static const auto firsts = [] {
        std::vector<char32_t> out;
        for (std::size_t i = 0; i < kTable.size(); ++i) {
            if (!kTable[i].anchored) out.push_back(compiled()[i].folded.words.front().front());
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }();
    return firsts;
}

std::vector<Start> starts_from(std::string_view text, std::size_t from) {
    namespace utf8 = quorvane_support::utf8;
    const auto& firsts = unanchored_firsts();
    std::vector<Start> out;
    std::u32string scratch;
    for (std::size_t i = utf8::ceil_boundary(text, from); i < text.size();) {
        const auto d = utf8::decode(text, i);
        scratch.clear();
        phrases::fold_into(scratch, d.scalar, false);
        const char32_t first = scratch.empty() ? d.scalar : scratch.front();
        if (std::binary_search(firsts.begin(), firsts.end(), first)) out.push_back({i, first});
        i += d.length;
    }
    return out;
}

// The first folded character at `at`, which every phrase matched there must
// begin with.
char32_t first_folded_at(std::string_view text, std::size_t at) {
    namespace utf8 = quorvane_support::utf8;
    std::u32string scratch;
    phrases::fold_into(scratch, utf8::decode(text, at).scalar, false);
    return scratch.front();
}

std::size_t first_non_space(std::string_view text) noexcept {
    namespace utf8 = quorvane_support::utf8;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto d = utf8::decode(text, i);
        if (!phrases::is_whitespace(d.scalar)) break;
        i += d.length;
    }
    return i;
}

}  // namespace

std::span<const KindWord> table() noexcept { return kTable; }

std::optional<KindMatch> match_in_from(std::string_view text, bool cjk_aware, std::size_t from) {
    if (from > text.size()) return std::nullopt;
    const std::size_t f0 = first_non_space(text);
    const auto& table = compiled();
    // The starts grouped by first character, each group in text order: a
    // phrase visits only the starts of its own first character.
    std::vector<Start> starts = starts_from(text, from);
    std::stable_sort(starts.begin(), starts.end(),
                     [](const Start& a, const Start& b) { return a.first < b.first; });
    // No anchored phrase begins with an apostrophe, which alone matches a
    // character other than itself.
    const char32_t at_f0 = from <= f0 && f0 < text.size() ? first_folded_at(text, f0) : 0;
    std::optional<KindMatch> best;
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        const KindWord& word = kTable[i];
        const Compiled& c = table[i];
        std::optional<phrases::Match> m;
        if (word.anchored) {
            if (from > f0 || c.folded.words.front().front() != at_f0) continue;
            m = phrases::match_folded_at(text, c.folded, c.cjk, f0);
        } else {
            const char32_t first = c.folded.words.front().front();
            const auto [lo, hi] = std::equal_range(starts.begin(), starts.end(), Start{0, first},
                                                   [](const Start& a, const Start& b) { return a.first < b.first; });
            for (auto s = lo; s != hi; ++s) {
                // The earliest match wins, so a later start cannot beat the best.
                if (best && s->at > best->start) break;
                m = phrases::match_folded_at(text, c.folded, c.cjk || cjk_aware, s->at);
                if (m) break;
            }
        }
        if (!m) continue;
        if (!best || m->start < best->start ||
            (m->start == best->start && m->end > best->end)) {
            best = KindMatch{m->start, m->end, word.kind};
        }
    }
    return best;
}

}  // namespace quorvane_parser::kindwords
