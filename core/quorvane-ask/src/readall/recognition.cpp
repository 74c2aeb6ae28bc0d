/*
 * Turns a question into a read-all plan, or into nothing when it does not qualify. The checks run
 * as a chain of refusals: first on the question as given, then on a normalized copy with some cues
 * blanked out, which the later cue tests share. The measure is settled before the gate because the
 * gate's demands depend on it. Kind, topic, window and money are filled in once the gate has
 * passed, and a missing topic still refuses the plan.
 */
#include "quorvane_ask/readall/recognition.hpp"

#include <algorithm>

#include "localization/text.hpp"
#include "planner/aggregate.hpp"
#include "planner/normalize.hpp"
#include "planner/question_classes.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/planner/v2_commands.hpp"
#include "readall/plan.hpp"
#include "readall/window.hpp"
#include "readall/word_chars.hpp"
#include "readall/words.hpp"

namespace quorvane_ask::readall::plan {

namespace {

// Words that trim to nothing are dropped, so positions in a result of topic_since count the kept
// words, not the white-space pieces of the text.
std::vector<std::string> question_words(std::string_view normalized) {
    std::vector<std::string> out;
    for (const auto& word : planner::words::white_space_words(normalized)) {
        std::string kept = trimmed_word(word);
        if (!kept.empty()) out.push_back(std::move(kept));
    }
    return out;
}

// The first measure with an occurrence that is no part of a longer word
// and no CV named "resume".
std::optional<ReadAllMeasure> measure_of(std::string_view blanked, const LangTables& tables,
                                         AskLanguage language) {
    // The order of the table decides when several measures have cues: List stands before Total
    // there, so a question with cues for both is a List. A rejected occurrence only moves the
    // search on, and a later occurrence of the same cue can still count.
    for (const auto& [measure, cues] : tables.measures) {
        for (const Cue& cue : cues) {
            for (const auto& [start, end] : occurrences(blanked, cue)) {
                if (planner::v2::inside_cue_free_word(blanked, start, code(language)) ||
                    planner::v2::resume_is_a_cv(blanked, start, language)) {
                    continue;
                }
                return measure;
            }
        }
    }
    return std::nullopt;
}

bool passes_gate(ReadAllMeasure measure, std::string_view blanked, const LangTables& tables,
                 AskLanguage language, bool price_superlative) {
    // Kept as a lambda so that the frame search runs only for the measures that need it.
    const auto framed = [&] { return has_frame(blanked, tables, language); };
    switch (measure) {
        case ReadAllMeasure::List:
        case ReadAllMeasure::Summary:
        case ReadAllMeasure::State:
            return true;
        case ReadAllMeasure::Total:
        case ReadAllMeasure::Count:
            return framed();
        case ReadAllMeasure::Max:
        case ReadAllMeasure::Min:
            return price_superlative || framed() || any_occurs(blanked, tables.measure_nouns);
        // Both are required here, unlike Max and Min above, where one of three signs is enough.
        case ReadAllMeasure::Earliest:
        case ReadAllMeasure::Latest:
            return any_occurs(blanked, tables.when) && framed();
    }
    return false;
}

}  // namespace

std::optional<ReadAllPlan> plan_asked(std::string_view question, std::string_view untouched,
                                      const calendar::ZonedDateTime& now,
                                      date::weekday first_weekday) {
    if (planner::v2::aggregate_match(question) && !planner::v2::counts_events(question)) {
        return std::nullopt;
    }
    if (planner::v2::notebook(question)) return std::nullopt;

    const std::string normalized = planner::normalize::normalized(question);
    const TopicSince since = topic_since(question, question_words(normalized), now, first_weekday);
    // Only a dated event refuses the plan. With no since-phrase `why` is empty and compares
    // unequal, and the other unusable reasons pass through here too.
    if (since.why == TopicSince::Unusable::DatedEvent) return std::nullopt;

    const AskLanguage language = planner_language(question, normalized);
    const LangTables& tables = tables_of(language);
    const std::string blanked = blank(normalized, blank_cues(normalized, tables.neutral));
    if (any_occurs(blanked, tables.veto)) return std::nullopt;

    ReadAllPlan plan;
    if (const auto measure = measure_of(blanked, tables, language)) {
        plan.measure = *measure;
        // The change comes before the gate, which treats both measures alike, but it matters
        // later: a Total is extracted as amounts, a Count as events.
        if (plan.measure == ReadAllMeasure::Count && any_occurs(blanked, tables.quantity_nouns)) {
            plan.measure = ReadAllMeasure::Total;
        }
    } else if (planner::v2::broad_topic_of(question, untouched)) {
        // The tables hold no cues for State, so this is its one source.
        plan.measure = ReadAllMeasure::State;
    } else {
        return std::nullopt;
    }
    const bool price_superlative = any_occurs(blanked, tables.price_superlatives);
    if (!passes_gate(plan.measure, blanked, tables, language, price_superlative)) {
        return std::nullopt;
    }
    // The first kind with a cue wins, in table order: cues for both a refund and a payment give
    // Refund.
    for (const auto& [kind, cues] : tables.kinds) {
        if (any_occurs(blanked, cues)) {
            plan.kind = kind;
            break;
        }
    }
    const auto words = topic(blanked, untouched, question, language, tables);
    if (!words) return std::nullopt;
    plan.topic = planner::words::joined(*words, 0, words->size());
    if (plan.topic.empty()) return std::nullopt;
    plan.window = question_window(blanked, now, first_weekday, tables);
    plan.money = price_superlative || plan.kind.has_value() || any_occurs(blanked, tables.money);
    return plan;
}

}  // namespace quorvane_ask::readall::plan
