/*
 * Builds regular expressions from the planner's phrase tables and hands them out as shared
 * constants. Each accessor owns a static cell whose builder reads v2_phrases() and sends its
 * sources through compile_one, directly or by way of compiled. The CJK readers take a longer path:
 * word lists become alternations, these become named groups, and the groups are filled into row
 * templates before compiling. Two further helpers deal with the question text: anchored trims it
 * for matching, and first_capture takes a topic out of a match.
 */
#include "planner/v2_patterns.hpp"

#include <algorithm>
#include <cstddef>

#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "panic.hpp"
#include "planner/normalize.hpp"
#include "planner/trim.hpp"
#include "planner/v2.hpp"
#include "planner/words.hpp"

namespace quorvane_ask::planner::v2 {

namespace {

// Only handed to the cells next to their names; the builders themselves get the data through
// v2_phrases().
constexpr std::string_view kDocument = "data/planner-v2.json";

// Turns the compile error from a returned value into an exception, so the builders above it need
// no error path and a list is either complete or not returned at all. `sentence` tells the reader
// of the message which table the source came from.
Regex compile_one(std::string_view source, std::string_view sentence) {
    auto compiled = Regex::compile(source);
    if (!compiled) {
        throw Panic(std::string(sentence) + ": " + compiled.error() + " in `" +
                    std::string(source) + "`");
    }
    return std::move(*compiled);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per scalar in
// valid UTF-8. "é" is C3 A9: C3 counts, A9 does not, so the result is 1. Byte length would rank a
// two-character Chinese word (6 bytes) above the four-letter "week".
std::size_t scalars(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Each phrase matches itself, except that a space matches any run of white
// space, none included.
std::string escaped(std::string_view phrase) {
    // Escaping is done piece by piece, because escaping the joined string would turn the inserted
    // \s* into literal text. "last week" becomes last\s*week, which also matches "lastweek".
    const auto pieces = words::split(phrase, ' ');
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += "\\s*";
        out += Regex::escape(pieces[i]);
    }
    return out;
}

std::vector<std::pair<std::size_t, std::string>> window_words(const CountWindowColumn* column) {
    std::vector<std::pair<std::size_t, std::string>> out;
    // A language without a window column is valid and simply has no window words.
    if (!column) return out;
    std::size_t index = 0;
    // The position in this list is the index stored with each word, so reordering it changes what
    // the indexes mean to whoever reads them. The column's `leads` are not window words and stay
    // out.
    for (const auto* list : {&column->this_week, &column->last_week, &column->this_month,
                             &column->last_month, &column->this_year, &column->last_year}) {
        for (const auto& word : *list) out.emplace_back(index, word);
        ++index;
    }
    // Sorting pairs keeps each word with its index. A walk from the front meets a longer word
    // before a shorter one contained in it, and a word listed in two columns keeps its lower index
    // first because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return scalars(a.second) > scalars(b.second);
    });
    return out;
}

}  // namespace

CompiledList compiled(const std::vector<std::string>& sources, std::string_view sentence) {
    CompiledList out;
    out.reserve(sources.size());
    for (const auto& source : sources) out.push_back(compile_one(source, sentence));
    return out;
}

// A measure without sources still gets an entry with an empty list, so looking it up succeeds and
// nothing matches. A failing source is reported with the default sentence, which does not name the
// measure.
MeasureMap compile_measures(const std::map<std::string, std::vector<std::string>>& measures) {
    MeasureMap out;
    for (const auto& [name, sources] : measures) out.emplace(name, compiled(sources));
    return out;
}

// Takes the phrases by value because it sorts them, leaving the caller's order alone. For "week"
// and "last week" the result is (?:last\s*week|week).
std::string alternation(std::vector<std::string> phrases) {
    // An empty group would match the empty string everywhere. This class excludes both white space
    // and everything else, so no character fits it.
    if (phrases.empty()) return "(?:[^\\s\\S])";
    std::stable_sort(
        phrases.begin(), phrases.end(),
        [](const std::string& a, const std::string& b) { return scalars(a) > scalars(b); });
    std::string out = "(?:";
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        if (i) out += '|';
        out += escaped(phrases[i]);
    }
    // The group is non-capturing, so inserting it does not shift the numbers of other groups, and
    // a `?` or `*` put after it applies to the whole choice.
    return out + ")";
}

std::string anchored(std::string_view question) {
    using localization::text::is_white_space;
    const std::string text = normalize::normalized(question);
    // One predicate holds both the white space and the marks, so a mix of them is removed in any
    // order. Marks inside the question stay, and a question made only of them becomes empty.
    std::string_view s = trim::start_if(text, [](char32_t c) {
        return is_white_space(c) || c == U'"' || c == U'\'' || c == U'\u00a1' || c == U'\u00bf';
    });
    s = trim::end_if(s, [](char32_t c) {
        return is_white_space(c) || c == U'"' || c == U'\'' || c == U'!' || c == U'.' ||
               c == U'?' || c == U'\u3002' || c == U'\uff01' || c == U'\uff1f';
    });
    // The view points into the local `text`, so the result has to be a copy.
    return std::string(s);
}

std::optional<std::string> first_capture(const CompiledList& patterns, std::string_view text) {
    using localization::text::is_white_space;
    const auto mark = [](char32_t c) {
        return c == U'!' || c == U'"' || c == U'\'' || c == U',' || c == U'.' || c == U'?' ||
               c == U'\u00a1' || c == U'\u00bf';
    };
    for (const Regex& pattern : patterns) {
        const auto match = pattern.find(text);
        if (!match) continue;
        // Each pattern passed in must define group 1, since it is read without a check.
        std::string_view topic = trim::both_if(match->group(1), is_white_space);
        // The inner trim removes marks, the outer one the white space they had covered: "rent ?"
        // becomes "rent " and then "rent".
        topic = trim::both_if(trim::both_if(topic, mark), is_white_space);
        // A pattern that matched but left nothing gives way to the next one, so a vague match
        // early in the list does not hide a topic found later.
        if (!topic.empty()) return std::string(topic);
    }
    return std::nullopt;
}

std::string fill_cjk_row(std::string_view row, const std::string& lead, const std::string& window,
                         const std::string& mid) {
    // The replacements run one after another on the growing text: lead, then window, then mid. A
    // "{window}" or "{mid}" inside the inserted lead text would therefore be filled as well.
    return words::replaced(
        words::replaced(words::replaced(row, "{lead}", lead), "{window}", window), "{mid}", mid);
}

// The cell is a function-local static, so it is constructed on the first call and does not depend
// on the initialisation order of other source files. The accessors below follow the same pattern,
// each with its own cell name.
const MeasureMap& notebook_patterns() {
    static document::Lazy<MeasureMap> cell("v2-notebook-patterns", kDocument, [] {
        return compile_measures(v2_phrases().notebook.measures);
    });
    return cell.get();
}

const MeasureMap& aggregate_patterns() {
    static document::Lazy<MeasureMap> cell("v2-aggregate-patterns", kDocument, [] {
        return compile_measures(v2_phrases().aggregate.measures);
    });
    return cell.get();
}

// Covers only the plain rows of the event-count table; its `cjk` rows are templates and are
// compiled by cjk_event_readers.
const CompiledList& event_count_patterns() {
    static document::Lazy<CompiledList> cell("v2-event-count-patterns", kDocument, [] {
        return compiled(v2_phrases().aggregate.event_count.rows);
    });
    return cell.get();
}

const std::vector<CjkEventReader>& cjk_event_readers() {
    static document::Lazy<std::vector<CjkEventReader>> cell("v2-cjk-event-readers", kDocument, [] {
        const AggregateTable& aggregate = v2_phrases().aggregate;
        std::vector<CjkEventReader> out;
        for (const auto& [language, rows] : aggregate.event_count.cjk.languages) {
            const auto column = aggregate.windows.columns.find(language);
            // The pairs are built first because both the regex words and the reader's own index
            // list come from them.
            auto window_pairs =
                window_words(column == aggregate.windows.columns.end() ? nullptr : &column->second);
            std::vector<std::string> windows;
            for (const auto& pair : window_pairs) windows.push_back(pair.second);
            // A copy, because window words are added for the regex only; the reader's bare words
            // start from the unchanged rows.lead.
            auto leads = rows.lead;
            leads.insert(leads.end(), windows.begin(), windows.end());
            // Any number of lead or window words, each followed by the joiner, none included. The
            // named group encloses the repetition, so it captures the whole run and not just the
            // last word. rows.join goes in unescaped and must be valid pattern source: with leads
            // "x" and "yy" and a joiner \s* this gives (?P<lead>(?:(?:yy|x)\s*)*).
            const std::string lead = "(?P<lead>(?:" + alternation(leads) + rows.join + ")*)";
            // The `?` stands inside the named group, so the group can match empty text. This also
            // covers a language without window words, whose alternation never matches: a row with
            // {window} can still match.
            const std::string window = "(?P<window>" + alternation(windows) + "?)";
            const std::string mid = "(?:" + alternation(rows.mid) + "\\s*)?";
            // The initialisers follow the field order of CjkEventReader: language, rows,
            // not_topic, bare_words, window_words. window_pairs is moved from here on, which is
            // why the words were copied to `windows` earlier.
            CjkEventReader reader{language, {}, {}, rows.lead, std::move(window_pairs)};
            reader.bare_words.insert(reader.bare_words.end(), rows.mid.begin(), rows.mid.end());
            reader.bare_words.insert(reader.bare_words.end(), windows.begin(), windows.end());
            for (const auto& row : rows.rows) {
                // A failure reports the filled-in row, not the template, under a sentence of its
                // own; the notTopic patterns below get no placeholders filled and use the default
                // sentence.
                reader.rows.push_back(compile_one(fill_cjk_row(row, lead, window, mid),
                                                  "an eventCount.cjk row compiles"));
            }
            reader.not_topic = compiled(rows.not_topic);
            out.push_back(std::move(reader));
        }
        return out;
    });
    return cell.get();
}

// The table holds one pattern here, not a list, so it is compiled directly and names itself in the
// error.
const Regex& tag_cue() {
    static document::Lazy<Regex> cell("v2-tag-cue", kDocument, [] {
        return compile_one(v2_phrases().unhonoured_scope.tag_cue, "the tag cue compiles");
    });
    return cell.get();
}

const CompiledList& container_cues() {
    static document::Lazy<CompiledList> cell("v2-container-cues", kDocument, [] {
        return compiled(v2_phrases().unhonoured_scope.container_cues);
    });
    return cell.get();
}

const CompiledList& window_cues() {
    static document::Lazy<CompiledList> cell("v2-window-cues", kDocument, [] {
        // The cues are flattened before compiling, so a match tells that some window was named but
        // not in which language.
        std::vector<std::string> sources;
        for (const auto& [language, cues] : v2_phrases().unhonoured_scope.window_cues.cues) {
            sources.insert(sources.end(), cues.begin(), cues.end());
        }
        return compiled(sources);
    });
    return cell.get();
}

const CompiledList& open_loop_cues() {
    static document::Lazy<CompiledList> cell("v2-open-loop-cues", kDocument,
                                             [] { return compiled(v2_phrases().open_loop.cues); });
    return cell.get();
}

// Only the leads are compiled; the table's `points_back` lists are not part of this result.
const CompiledList& topic_done_patterns() {
    static document::Lazy<CompiledList> cell("v2-topic-done-patterns", kDocument, [] {
        return compiled(v2_phrases().topic_done.leads);
    });
    return cell.get();
}

}  // namespace quorvane_ask::planner::v2
