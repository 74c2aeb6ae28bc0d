#include "quorvane_ask/planner/v2_patterns.hpp"

#include <algorithm>
#include <cstddef>

#include "document/lazy.hpp"
#include "localization/text.hpp"
#include "planner/trim.hpp"
#include "planner/words.hpp"
#include "quorvane_ask/panic.hpp"
#include "quorvane_ask/planner/normalize.hpp"
#include "quorvane_ask/planner/v2.hpp"

namespace quorvane_ask::planner::v2 {

namespace {

constexpr std::string_view kDocument = "data/planner-v2.json";

Regex compile_one(std::string_view source, std::string_view sentence) {
    auto compiled = Regex::compile(source);
    if (!compiled) {
        throw Panic(std::string(sentence) + ": " + compiled.error() + " in `" +
                    std::string(source) + "`");
    }
    return std::move(*compiled);
}

std::size_t scalars(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Each phrase matches itself, except that a space matches any run of white
// space, none included.
std::string escaped(std::string_view phrase) {
    const auto pieces = words::split(phrase, ' ');
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += "\\s*";
        out += Regex::escape(pieces[i]);
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::vector<std::string> window_phrases(const CountWindowColumn* column) {
    std::vector<std::string> out;
    if (!column) return out;
    for (const auto* list : {&column->this_week, &column->last_week, &column->this_month,
                             &column->last_month, &column->this_year, &column->last_year}) {
        out.insert(out.end(), list->begin(), list->end());
    }
    return out;
}

}  // namespace

CompiledList compiled(const std::vector<std::string>& sources, std::string_view sentence) {
    CompiledList out;
    out.reserve(sources.size());
    for (const auto& source : sources) out.push_back(compile_one(source, sentence));
    return out;
}

MeasureMap compile_measures(const std::map<std::string, std::vector<std::string>>& measures) {
    MeasureMap out;
    for (const auto& [name, sources] : measures) out.emplace(name, compiled(sources));
    return out;
}

std::string alternation(std::vector<std::string> phrases) {
    if (phrases.empty()) return "(?:[^\\s\\S])";
    std::stable_sort(
        phrases.begin(), phrases.end(),
        [](const std::string& a, const std::string& b) { return scalars(a) > scalars(b); });
    std::string out = "(?:";
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        if (i) out += '|';
        out += escaped(phrases[i]);
    }
    return out + ")";
}

std::string anchored(std::string_view question) {
    using localization::text::is_white_space;
    const std::string text = normalize::normalized(question);
    std::string_view s = trim::start_if(text, [](char32_t c) {
        return is_white_space(c) || c == U'"' || c == U'\'' || c == U'\u00a1' || c == U'\u00bf';
    });
    s = trim::end_if(s, [](char32_t c) {
        return is_white_space(c) || c == U'"' || c == U'\'' || c == U'!' || c == U'.' ||
               c == U'?' || c == U'\u3002' || c == U'\uff01' || c == U'\uff1f';
    });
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
        std::string_view topic = trim::both_if(match->group(1), is_white_space);
        topic = trim::both_if(trim::both_if(topic, mark), is_white_space);
        if (!topic.empty()) return std::string(topic);
    }
    return std::nullopt;
}

std::string fill_cjk_row(std::string_view row, const std::string& lead, const std::string& window,
                         const std::string& mid) {
    std::string out(row);
    replace_all(out, "{lead}", lead);
    replace_all(out, "{window}", window);
    replace_all(out, "{mid}", mid);
    return out;
}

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
            const auto windows = window_phrases(
                column == aggregate.windows.columns.end() ? nullptr : &column->second);
            auto leads = rows.lead;
            leads.insert(leads.end(), windows.begin(), windows.end());
            const std::string lead = "(?P<lead>(?:" + alternation(leads) + rows.join + ")*)";
            const std::string window = "(?P<window>" + alternation(windows) + "?)";
            const std::string mid = "(?:" + alternation(rows.mid) + "\\s*)?";
            CjkEventReader reader{language, {}, {}};
            for (const auto& row : rows.rows) {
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

const CompiledList& topic_done_patterns() {
    static document::Lazy<CompiledList> cell("v2-topic-done-patterns", kDocument, [] {
        return compiled(v2_phrases().topic_done.leads);
    });
    return cell.get();
}

}  // namespace quorvane_ask::planner::v2
