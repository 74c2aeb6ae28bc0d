/*
 * Compiles the read-all table of the planner's data file into cue lists per language, once, and
 * hands out references to the result. Keys are checked in both directions: a key the code does not
 * know panics before anything is built, and a key the code needs but the table lacks panics during
 * the build. Each row of text becomes a cue, matched either as a raw string or word by word,
 * depending on its script.
 */
#include "quorvane_ask/readall/table.hpp"

#include <algorithm>
#include <array>

#include "document/lazy.hpp"
#include "document/load.hpp"
#include "panic.hpp"
#include "planner/topic_terms.hpp"
#include "planner/words.hpp"
#include "readall/table_shapes.hpp"
#include "search/script.hpp"

namespace quorvane_ask::readall::plan {

namespace {

constexpr std::string_view kDocument = "data/planner-v2.json";

// The order carries meaning twice: it is the order in which measures are tried against a question,
// and State must stay last because `build` skips the final entry.
constexpr std::array<std::pair<std::string_view, ReadAllMeasure>, 9> kMeasureKeys = {{
    {"list", ReadAllMeasure::List},
    {"total", ReadAllMeasure::Total},
    {"count", ReadAllMeasure::Count},
    {"max", ReadAllMeasure::Max},
    {"min", ReadAllMeasure::Min},
    {"earliest", ReadAllMeasure::Earliest},
    {"latest", ReadAllMeasure::Latest},
    {"summary", ReadAllMeasure::Summary},
    {"state", ReadAllMeasure::State},
}};

// The order is the precedence when a question has cues for several kinds, so it must not follow
// the order of the data file.
constexpr std::array<std::pair<std::string_view, AmountKind>, 4> kKindOrder = {{
    {"refund", AmountKind::Refund},
    {"budget", AmountKind::Budget},
    {"quoted", AmountKind::Quoted},
    {"paid", AmountKind::Paid},
}};

// A language without rows reads as an empty list, not an error. The empty value is static so that
// the returned reference stays valid.
const Rows& rows(const RowsByLanguage& table, AskLanguage language) {
    static const Rows none;
    const auto found = table.find(std::string(code(language)));
    return found == table.end() ? none : found->second;
}

std::set<std::string> set_rows(const SetsByLanguage& table, AskLanguage language) {
    const auto found = table.find(std::string(code(language)));
    return found == table.end() ? std::set<std::string>{} : found->second;
}

Cues cues(const RowsByLanguage& table, AskLanguage language, bool hangul_as_substring) {
    Cues out;
    for (const auto& row : rows(table, language))
        out.push_back(Cue::parse(row, hangul_as_substring));
    return out;
}

LangTables build(const Table& t, AskLanguage language) {
    LangTables out;
    // The bound leaves out the last key, State, which has no rows; each of the others must be
    // present in the table, even if it has no rows for this language.
    for (std::size_t i = 0; i + 1 < kMeasureKeys.size(); ++i) {
        const auto& [key, measure] = kMeasureKeys[i];
        const auto found = t.measures.find(std::string(key));
        if (found == t.measures.end()) {
            throw Panic("readAll.measures lacks " + std::string(key));
        }
        out.measures.emplace_back(measure, cues(found->second, language, false));
    }
    for (const auto& [key, kind] : kKindOrder) {
        const auto found = t.kinds.find(std::string(key));
        if (found == t.kinds.end()) throw Panic("readAll.kinds lacks " + std::string(key));
        out.kinds.emplace_back(kind, cues(found->second, language, false));
    }
    const auto& scaffolding = planner::v2::topic_scaffolding();
    const auto own = scaffolding.find(language);
    if (own == scaffolding.end()) throw Panic("every language is compiled");
    // These point into the scaffolding instead of copying it, so it must outlive the compiled
    // tables.
    out.scaffolding_phrases = &own->second.unspaced;
    out.scaffolding_words = &own->second.words;

    // Only the veto and since rows let Hangul match as a substring; in the tables below, Hangul
    // rows are split into words like those of spaced scripts.
    out.veto = cues(t.veto, language, true);
    out.since = cues(t.since, language, true);
    out.neutral = cues(t.neutral, language, false);
    out.this_year = cues(t.this_year, language, false);
    out.frames = cues(t.frames, language, false);
    out.aux_frames = cues(t.aux_frames, language, false);
    out.measure_nouns = cues(t.measure_nouns, language, false);
    out.when = cues(t.when, language, false);
    out.quantity_nouns = cues(t.quantity_nouns, language, false);
    out.price_superlatives = cues(t.price_superlatives, language, false);
    out.money = cues(t.money, language, false);
    out.past_endings = rows(t.past_endings, language);
    out.since_leads = rows(t.since_leads, language);
    out.not_frames = set_rows(t.not_frames, language);
    out.since_openers = set_rows(t.since_openers, language);
    return out;
}

}  // namespace

// Rows mostly in Han or Kana stay one string, since those scripts do not separate words with
// spaces. Other rows are split at white space, and a trailing star is removed and kept as a flag
// on its word: "pay* rent" becomes "pay" with the flag set and "rent" without it.
Cue Cue::parse(std::string_view row, bool hangul_as_substring) {
    using search::script::Script;
    const Script script = Script::dominant(row);
    if (script == Script::Han || script == Script::Kana ||
        (hangul_as_substring && script == Script::Hangul)) {
        return Cue{std::string(row)};
    }
    std::vector<Word> out;
    for (const auto& word : planner::words::white_space_words(row)) {
        if (!word.empty() && word.back() == '*') {
            out.push_back({word.substr(0, word.size() - 1), true});
        } else {
            out.push_back({word, false});
        }
    }
    return Cue{std::move(out)};
}

// Accepts "state" as well, which lets `compiled` tell that key apart from an unknown one and give
// it its own message.
std::optional<ReadAllMeasure> measure_from_key(std::string_view key) {
    for (const auto& [name, measure] : kMeasureKeys) {
        if (name == key) return measure;
    }
    return std::nullopt;
}

const Compiled& compiled() {
    static document::Lazy<Compiled> cell("readall-compiled", kDocument, [] {
        const Table table =
            document::parse_or_panic<PlannerV2File>(
                kDocument, "data/planner-v2.json carries a well-formed readAll table")
                .read_all;
        // Checked before the build, which looks up only the keys it knows and would pass over a
        // misspelt extra one in silence.
        for (const auto& [key, rows_unused] : table.measures) {
            const auto measure = measure_from_key(key);
            if (!measure) throw Panic("readAll.measures." + key + " is no measure");
            if (*measure == ReadAllMeasure::State) {
                throw Panic("readAll.measures." + key + ": `state` is the broad class, not a row");
            }
        }
        for (const auto& [key, rows_unused] : table.kinds) {
            const bool known = std::any_of(kKindOrder.begin(), kKindOrder.end(),
                                           [&](const auto& kind) { return kind.first == key; });
            if (!known) throw Panic("readAll.kinds." + key + " is no amount kind");
        }
        Compiled out;
        out.hangul_particles = table.hangul_particles;
        // Building for every listed language is what lets `tables_of` treat a failed lookup as a
        // panic instead of an ordinary case.
        for (AskLanguage language : all_ask_languages) {
            out.languages.emplace(language, build(table, language));
        }
        return out;
    });
    return cell.get();
}

// The reference points into the static compiled table, so callers can hold it without copying.
const LangTables& tables_of(AskLanguage language) {
    const auto& languages = compiled().languages;
    const auto found = languages.find(language);
    if (found == languages.end()) throw Panic("every language is compiled");
    return found->second;
}

}  // namespace quorvane_ask::readall::plan
