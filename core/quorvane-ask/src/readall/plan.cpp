/*
 * Finds a "since" phrase in the words of a question and turns it into a window that runs from the
 * start of the time named to the start of tomorrow. The cues come from the tables of the
 * question's language, and up to five words behind each are tried as a time. The first usable
 * phrase ends the search; failing that, the result gives the reason a phrase could not be used, or
 * stays at its default when there is nothing to report.
 */
#include "readall/plan.hpp"

#include <algorithm>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "planner/unhonoured_scope.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/readall/table.hpp"
#include "readall/window.hpp"
#include "readall/word_chars.hpp"
#include "readall/words.hpp"

namespace quorvane_ask::readall::plan {

namespace {

constexpr std::size_t kMostTailWords = 5;

bool word_matches(const Cue::Word& cue, const std::string& word) {
    return cue.prefix ? word.compare(0, cue.text.size(), cue.text) == 0 : word == cue.text;
}

// The tail's length up to the shortest head of it that opens the same window.
std::size_t window_span(const std::vector<std::string>& tail, std::size_t length, const Period& p,
                        const Resolver& resolve) {
    for (std::size_t l = 1; l <= length; ++l) {
        const auto read = resolve(planner::words::joined(tail, 0, l));
        if (read && read->start == p.start && read->end == p.end) return l;
    }
    return length;
}

// One word between the openers and a time ("since the wedding 2019").
bool reads_dated_event(const std::vector<std::string>& tail, std::size_t openers,
                       const Resolver& resolve) {
    if (tail.size() < openers + 2) return false;
    for (std::size_t m = openers + 2; m <= tail.size(); ++m) {
        const auto p = resolve(planner::words::joined(tail, 0, m));
        if (!p) continue;
        std::size_t suffix = 0;
        // Finds where the time itself begins, as the shortest ending that gives the same period.
        // With "the" as opener, "the wedding 2019" gives the period of "2019" from index 2, which
        // is openers + 1, so one word stands between. With no such ending, suffix stays 0 and
        // cannot match.
        for (std::size_t s = m; s-- > 0;) {
            const auto read = resolve(planner::words::joined(tail, s, m));
            if (read && read->start == p->start && read->end == p->end) {
                suffix = s;
                break;
            }
        }
        if (suffix == openers + 1) return true;
    }
    return false;
}

}  // namespace

TopicSince topic_since(std::string_view question, const std::vector<std::string>& words,
                       const calendar::ZonedDateTime& reference, date::weekday first_weekday) {
    const std::string normalized = planner::normalize::normalized(question);
    const LangTables& tables = tables_of(planner_language(question, normalized));

    std::vector<const std::vector<Cue::Word>*> cues;
    for (const Cue& cue : tables.since) {
        if (const auto* sequence = std::get_if<std::vector<Cue::Word>>(&cue.form)) {
            if (!sequence->empty()) cues.push_back(sequence);
        }
    }
    // Longer cues go first, so a short cue cannot claim words that belong to a longer one. Cues of
    // equal length keep their table order.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const auto* a, const auto* b) { return a->size() > b->size(); });
    if (cues.empty()) return {};

    // One entry for each word, even if trimming empties it, so the positions found here are also
    // positions in `words`.
    std::vector<std::string> clean;
    for (const auto& word : words) clean.push_back(trimmed_word(word));
    const Resolver resolve = [&](std::string_view text) {
        return time_in(text, reference, first_weekday, tables);
    };

    // These are collected over every cue and position, since a failed phrase does not rule out a
    // usable one later.
    bool dated_event = false;
    bool unresolved = false;
    bool without_time = false;
    for (const auto* cue : cues) {
        std::vector<std::string> cue_words;
        for (const auto& w : *cue) cue_words.push_back(w.text);
        const std::string cue_text = planner::words::joined(cue_words, 0, cue_words.size());
        const bool plain = cue_text == "since" || cue_text == "seit" || cue_text == "начиная с";
        for (std::size_t i = 0; i + cue->size() <= clean.size(); ++i) {
            bool match = true;
            for (std::size_t j = 0; j < cue->size() && match; ++j) {
                match = word_matches((*cue)[j], clean[i + j]);
            }
            if (!match) continue;
            const std::size_t end = i + cue->size();
            const std::vector<std::string> tail(
                clean.begin() + static_cast<std::ptrdiff_t>(end),
                clean.begin() +
                    static_cast<std::ptrdiff_t>(std::min(clean.size(), end + kMostTailWords)));
            // The longest tail goes first, so that "march 2024" is read with its year before
            // "march" is tried alone.
            for (std::size_t length = tail.size(); length > 0; --length) {
                const auto p = time_opening(tail, length, resolve, tables.since_openers);
                if (!p) continue;
                const auto next_day = calendar::adding_days(reference, 1);
                if (!next_day) break;
                const auto tomorrow = calendar::resolve_local(
                    reference.zone, calendar::LocalDateTime{next_day->local_day()});
                TopicSince found;
                found.kind = TopicSince::Kind::Found;
                found.from = i;
                found.to = end + window_span(tail, length, *p, resolve);
                // The end of the named time is not used: "since March" runs on past March and
                // takes in the whole of today in the reference's zone.
                found.window = planner::periods::Period{"", p->start, tomorrow.utc};
                return found;
            }
            std::size_t openers = 0;
            while (openers < tail.size() && tables.since_openers.count(tail[openers])) ++openers;
            if (reads_dated_event(tail, openers, resolve)) dated_event = true;
            const std::string after = planner::words::joined(tail, openers, tail.size());
            if (const auto window = planner::v2::unresolved_window(after);
                window && after.compare(0, window->size(), *window) == 0) {
                unresolved = true;
            }
            // Only a plain cue with more words behind it is reported as lacking a time; a "since"
            // that ends the question is ignored.
            if (plain && end < clean.size()) without_time = true;
        }
    }
    TopicSince out;
    if (dated_event || unresolved || without_time) {
        // When several reasons apply, the dated event wins over the unresolved window, and both
        // win over the missing time.
        out.kind = TopicSince::Kind::Unusable;
        out.why = dated_event  ? TopicSince::Unusable::DatedEvent
                  : unresolved ? TopicSince::Unusable::UnresolvedWindow
                               : TopicSince::Unusable::SinceWithoutTime;
    }
    return out;
}

}  // namespace quorvane_ask::readall::plan
