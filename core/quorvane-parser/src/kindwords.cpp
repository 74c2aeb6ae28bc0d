#include "kindwords.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "ascii.hpp"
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

// The entries grouped by the first character of their folded phrase, each
// group in table order, anchored and unanchored apart: at a position only
// the phrases of the character standing there are tried.
struct ByFirst {
    std::vector<std::pair<char32_t, std::vector<std::size_t>>> groups;  // sorted by character
    std::array<const std::vector<std::size_t>*, 128> ascii{};           // the groups of ASCII characters

    const std::vector<std::size_t>* find(char32_t c) const {
        if (c < 0x80) return ascii[c];
        const auto it = std::lower_bound(groups.begin(), groups.end(), c,
                                         [](const auto& g, char32_t v) { return g.first < v; });
        return it != groups.end() && it->first == c ? &it->second : nullptr;
    }
};

ByFirst group_by_first(bool anchored) {
    ByFirst out;
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (kTable[i].anchored != anchored) continue;
        const char32_t first = compiled()[i].folded.words.front().front();
        auto it = std::lower_bound(out.groups.begin(), out.groups.end(), first,
                                   [](const auto& g, char32_t v) { return g.first < v; });
        if (it == out.groups.end() || it->first != first) it = out.groups.insert(it, {first, {}});
        it->second.push_back(i);
    }
    for (const auto& [c, group] : out.groups)
        if (c < 0x80) out.ascii[c] = &group;
    return out;
}

const ByFirst& unanchored_by_first() {
    static const ByFirst groups = group_by_first(false);
    return groups;
}

const ByFirst& anchored_by_first() {
    static const ByFirst groups = group_by_first(true);
    return groups;
}

// The second folded character of each entry's first word; 0 for a word of
// one character.
const std::vector<char32_t>& second_chars() {
    static const std::vector<char32_t> seconds = [] {
        std::vector<char32_t> out;
        for (const auto& entry : compiled()) {
            const auto& word = entry.folded.words.front();
            out.push_back(word.size() >= 2 ? word[1] : 0);
        }
        return out;
    }();
    return seconds;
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
    namespace utf8 = quorvane_support::utf8;
    if (from > text.size()) return std::nullopt;
    const std::size_t f0 = first_non_space(text);
    const auto& table = compiled();
    // Every match of a phrase starts at the position it is tried at, so the
    // earliest position where any phrase matches holds the answer: there,
    // the longest match, and among equally long ones the earlier entry.
    std::u32string scratch;
    for (std::size_t at = utf8::ceil_boundary(text, from); at < text.size();) {
        const auto d = utf8::decode(text, at);
        if (phrases::after_ascii_letter(text, at)) {
            at += d.length;
            continue;
        }
        char32_t first;
        if (d.scalar < 0x80) {
            first = ascii_lower(d.scalar);  // as fold_into folds it
        } else {
            scratch.clear();
            phrases::fold_into(scratch, d.scalar, false);
            first = scratch.front();
        }
        // Where this character and the next are ASCII, each folds to itself
        // lower-cased and the next is compared with an entry's second
        // character right away: an entry whose second character differs
        // (the typographic apostrophe also takes the plain one) cannot match.
        // The best match does not depend on the order entries are offered in.
        char32_t next = 0;
        if (static_cast<unsigned char>(text[at]) < 0x80 && at + 1 < text.size()) {
            if (const auto b = static_cast<unsigned char>(text[at + 1]); b < 0x80)
                next = ascii_lower(char32_t(b));
        }
        const auto& seconds = second_chars();
        std::optional<KindMatch> best;
        std::size_t best_index = 0;
        auto offer = [&](std::size_t i, bool cjk) {
            if (next && seconds[i] && seconds[i] != next && !(seconds[i] == U'\u2019' && next == U'\''))
                return;
            const auto m = phrases::match_folded_at(text, table[i].folded, cjk, at);
            if (!m) return;
            if (!best || m->end > best->end || (m->end == best->end && i < best_index)) {
                best = KindMatch{m->start, m->end, kTable[i].kind};
                best_index = i;
            }
        };
        if (at == f0 && from <= f0) {
            if (const auto* group = anchored_by_first().find(first)) {
                for (const std::size_t i : *group) offer(i, table[i].cjk);
            }
        }
        if (const auto* group = unanchored_by_first().find(first)) {
            for (const std::size_t i : *group) offer(i, table[i].cjk || cjk_aware);
        }
        if (best) return best;
        at += d.length;
    }
    return std::nullopt;
}

}  // namespace quorvane_parser::kindwords
