/*
 * Reads counting and dating questions in two steps. aggregate_match tries phrase patterns measure
 * by measure and returns the topic with its measure; aggregate_scope then takes that topic and
 * strips the since-phrase, a window and a category from it, leaving the search terms. Both steps
 * locate the since-phrase through topic_since, the first only to refuse a topic that consists of
 * nothing else. The order of the measures and of the cuts decides which reading wins.
 */
#include "planner/aggregate.hpp"

#include <array>

#include "localization/text.hpp"
#include "planner/bare_window.hpp"
#include "planner/normalize.hpp"
#include "planner/period_reader.hpp"
#include "planner/reference_clock.hpp"
#include "planner/topic_terms.hpp"
#include "planner/trim.hpp"
#include "planner/v2.hpp"
#include "planner/v2_patterns.hpp"
#include "planner/words.hpp"
#include "quorvane_support/utf8.hpp"
#include "readall/plan.hpp"

namespace quorvane_ask::planner::v2 {

namespace {

using readall::plan::TopicSince;

// A topic that is nothing but a since-phrase names nothing to count.
std::optional<AggregateReading> since_checked(std::string_view question, AggregateReading reading) {
    const std::vector<std::string> words = words::white_space_words(reading.topic);
    // The window itself is not used here, so the reference clock and Monday will do;
    // aggregate_scope reads the phrase again with the caller's time and week start.
    const TopicSince since =
        readall::plan::topic_since(question, words, reference_clock(), date::Monday);
    switch (since.kind) {
        case TopicSince::Kind::None:
            return reading;
        case TopicSince::Kind::Unusable:
            return std::nullopt;
        case TopicSince::Kind::Found:
            break;
    }
    // Only tests what would remain. "gym since March" leaves "gym" and passes with its topic
    // uncut, while "since March" leaves nothing and is refused.
    const auto outside = words::outside(words, since.from, since.to);
    if (!normalize::has_content_words(words::joined(outside, 0, outside.size())))
        return std::nullopt;
    return reading;
}

// `took_part` tells a group that matched empty text from one that the row lacks or that did not
// take part in the match; the returned text is empty in all these cases.
std::string_view group_text(const Regex& row, const Regex::Match& match, std::string_view name,
                            bool& took_part) {
    const auto number = row.group_number(name);
    took_part = number && *number < match.spans.size() && match.spans[*number].has_value();
    return took_part ? match.group(*number) : std::string_view{};
}

// The Chinese, Japanese and Korean event counts: the first row whose topic
// is more than a bare lead, mid or window word; a window word the lead or
// window group holds joins the topic, unless they hold windows of two
// different columns.
std::optional<std::string> cjk_event_count(std::string_view q) {
    using localization::text::is_white_space;
    for (const CjkEventReader& reader : cjk_event_readers()) {
        // A row that matches but yields an unusable topic does not end the search; the next row
        // gets its turn.
        for (const Regex& row : reader.rows) {
            const auto match = row.find(q);
            if (!match) continue;
            bool took_part = false;
            const std::string topic(
                trim::both_if(group_text(row, *match, "topic", took_part), is_white_space));
            if (topic.empty()) continue;
            if (std::find(reader.bare_words.begin(), reader.bare_words.end(), topic) !=
                reader.bare_words.end()) {
                continue;
            }
            const bool not_topic =
                std::any_of(reader.not_topic.begin(), reader.not_topic.end(),
                            [&](const Regex& p) { return p.find(topic).has_value(); });
            if (not_topic) continue;

            // The space between the two parts keeps the end of one and the start of the other from
            // forming a word together.
            std::string scope;
            for (const char* name : {"lead", "window"}) {
                const std::string_view part = group_text(row, *match, name, took_part);
                if (!took_part) continue;
                if (!scope.empty()) scope += ' ';
                scope += part;
            }
            std::vector<std::pair<std::size_t, std::string>> recorded;
            for (const auto& [index, word] : reader.window_words) {
                if (word.empty() || scope.find(word) == std::string::npos) continue;
                recorded.emplace_back(index, word);
                // Blanking a found word stops a shorter one inside it from being recorded later,
                // which works only if the longer word is listed first.
                scope = words::replaced(scope, word, " ");
            }
            if (recorded.empty()) return topic;
            // Two words of one column agree and the first is used; words of different columns
            // refuse the whole question, without trying further rows.
            for (const auto& entry : recorded) {
                if (entry.first != recorded.front().first) return std::nullopt;
            }
            // The window goes to the end, after a space, because aggregate_scope looks for windows
            // in the topic's last words.
            std::string with_window = topic;
            with_window.append(1, ' ').append(recorded.front().second);
            return with_window;
        }
    }
    return std::nullopt;
}

// The first measure to match wins, so a question that fits both the "last" and the "count"
// patterns is read as Last.
constexpr std::array<std::pair<std::string_view, AggregateMeasure>, 5> kMeasureOrder = {{
    {"last", AggregateMeasure::Last},
    {"first", AggregateMeasure::First},
    {"count", AggregateMeasure::Count},
    {"before", AggregateMeasure::Before},
    {"after", AggregateMeasure::After},
}};

// True for exactly one character of kana, Chinese or Hangul. "茶" is three bytes and one scalar, so
// it passes; "茶会" is longer than its first scalar and fails. It lets so short a word stand as a
// topic of its own.
bool single_unspaced_char(std::string_view text) {
    const auto d = quorvane_support::utf8::decode(text, 0);
    if (text.empty() || d.length != text.size()) return false;
    const char32_t c = d.scalar;
    return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
}

std::optional<calendar::Interval> tail_window(std::string_view tail,
                                              const calendar::ZonedDateTime& now,
                                              date::weekday first_weekday) {
    // The fixed phrases come first; if they give no interval, the period reader still gets a try.
    if (const auto counted = count_window(tail)) {
        if (auto interval =
                calendar::unit_interval(counted->second, counted->first, now, first_weekday)) {
            return interval;
        }
    }
    // The tail must be a window and nothing more, so that a period mentioned inside a longer tail
    // is not taken for the whole of it.
    if (bare_window::is_bare_window_question(tail)) {
        if (const auto read = periods::period(tail, now, first_weekday, false)) {
            return calendar::Interval{read->start, read->end};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<AggregateReading> aggregate_match(std::string_view question) {
    const std::string q = anchored(question);
    const MeasureMap& measures = aggregate_patterns();
    for (const auto& [name, measure] : kMeasureOrder) {
        const auto rows = measures.find(std::string(name));
        if (rows == measures.end()) return std::nullopt;
        if (auto topic = first_capture(rows->second, q)) {
            // The first capture is final: if since_checked refuses it, no later pattern is tried.
            return since_checked(question, {std::move(*topic), measure, false});
        }
        // The event patterns belong to Count, so they run after its mention patterns and ahead of
        // Before and After.
        if (measure != AggregateMeasure::Count) continue;
        if (auto topic = first_capture(event_count_patterns(), q)) {
            return since_checked(question, {std::move(*topic), measure, true});
        }
        if (auto topic = cjk_event_count(q)) {
            return since_checked(question, {std::move(*topic), measure, true});
        }
    }
    return std::nullopt;
}

bool counts_events(std::string_view question) {
    const auto reading = aggregate_match(question);
    // False for a count of mentions as well as for a question that is no aggregate at all.
    return reading && reading->counts_events;
}

std::optional<std::pair<std::int32_t, calendar::Unit>> count_window(std::string_view text) {
    using calendar::Unit;
    for (const auto& [language, column] : v2_phrases().aggregate.windows.columns) {
        const std::array<std::pair<const Rows*, std::pair<std::int32_t, Unit>>, 6> lists = {{
            {&column.this_week, {0, Unit::Week}},
            {&column.last_week, {-1, Unit::Week}},
            {&column.this_month, {0, Unit::Month}},
            {&column.last_month, {-1, Unit::Month}},
            {&column.this_year, {0, Unit::Year}},
            {&column.last_year, {-1, Unit::Year}},
        }};
        for (const auto& [rows, window] : lists) {
            // The whole text must equal a listed phrase exactly; nothing is trimmed or case-folded
            // here. A match in last_month gives -1 and Month, one in this_month gives 0 and Month.
            if (std::find(rows->begin(), rows->end(), text) != rows->end()) return window;
        }
    }
    return std::nullopt;
}

AggregateScope aggregate_scope(std::string_view question, std::string_view topic,
                               const std::vector<AskCategoryRef>& categories,
                               const calendar::ZonedDateTime& now, date::weekday first_weekday) {
    AggregateScope scope;
    std::vector<std::string> words = words::white_space_words(topic);

    const TopicSince since = readall::plan::topic_since(question, words, now, first_weekday);
    // The phrase is removed wherever it stands in the topic, even if it gives no window. If it
    // does give one, the loop below looks for no other.
    if (since.kind == TopicSince::Kind::Found) {
        words = words::outside(words, since.from, since.to);
        if (since.window) scope.window = calendar::Interval{since.window->start, since.window->end};
    }

    // Peel windows and a category off the end of the topic, longest tail
    // first, as long as content stays in front of them.
    while (words.size() >= 2) {
        std::optional<std::size_t> ended_at;
        // The smallest cut leaves the longest tail. For "the gym last month", cut 1 is skipped
        // because "the" has no content; cut 2 tests "last month" as a whole before "month" alone
        // could be tried.
        for (std::size_t cut = 1; cut < words.size() && !ended_at; ++cut) {
            const std::string head = words::joined(words, 0, cut);
            if (!normalize::has_content_words(head) && !single_unspaced_char(head)) continue;
            const std::string tail = words::joined(words, cut, words.size());
            if (!scope.window) {
                if (auto window = tail_window(tail, now, first_weekday)) {
                    scope.window = window;
                    // window_lead, not the cut itself, sets where the kept words end.
                    ended_at = window_lead(words, cut, question);
                    break;
                }
            }
            // Each pass that peels fills the window or the category, and a filled one is not
            // sought again, so at most two passes shorten the words. Either may come last in the
            // topic.
            if (!scope.category) {
                if (const auto found = category_tail(tail, categories)) {
                    scope.category = found->id;
                    ended_at = cut;
                }
            }
        }
        if (!ended_at) break;
        words.resize(*ended_at);
    }

    const std::string a = anchored(question);
    // Uses the topic as it was passed in, not the shortened words, and its last occurrence. Only
    // the text ahead of it can name a kind, so a kind word inside the topic sets no filter. If the
    // topic does not occur there, as can happen once cjk_event_count has appended a window word,
    // the kind is read from empty text.
    const std::size_t at = topic.empty() ? std::string::npos : a.rfind(topic);
    scope.kind = category::kind_filter(at == std::string::npos ? std::string_view{}
                                                               : std::string_view(a).substr(0, at));
    scope.terms = words::joined(words, 0, words.size());
    return scope;
}

}  // namespace quorvane_ask::planner::v2
