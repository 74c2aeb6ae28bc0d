// The compiled patterns of data/planner-v2.json. Each list is compiled once,
// on its first use, pattern by pattern in the document's order, and shared
// read-only afterwards. A stored pattern that does not compile is a defect
// of the build: the first use throws Panic with the fixed sentence of its
// table and the compile error, keeps nothing, and the next use tries again.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::planner::v2 {

using CompiledList = std::vector<Regex>;
using MeasureMap = std::map<std::string, CompiledList>;

// `sources` compiled in order, or Panic("<sentence>: <error> in `<source>`").
CompiledList compiled(const std::vector<std::string>& sources,
                      std::string_view sentence = "a planner-v2 cue compiles");
MeasureMap compile_measures(const std::map<std::string, std::vector<std::string>>& measures);

// One pattern source matching any of `phrases`: longest first (in scalar
// values; equal lengths keep their order), each escaped as literal text with
// every space matching any run of white space, none included. No phrase at
// all gives "(?:[^\s\S])", which never matches.
std::string alternation(std::vector<std::string> phrases);

// The detectors' question text: normalised, without leading white space,
// straight quotes, apostrophes, "¡" and "¿", and without trailing white
// space, straight quotes, apostrophes and "!.?。！？". Curly quotes stay.
std::string anchored(std::string_view question);

// The topic of the first pattern whose group 1 holds more than white space
// and the marks !"',.?¡¿ (trimmed from its ends); none when no pattern
// yields one.
std::optional<std::string> first_capture(const CompiledList& patterns, std::string_view text);

// One Chinese, Japanese or Korean event reader: its row templates with
// "{lead}", "{window}" and "{mid}" filled in, compiled, and its notTopic
// patterns. The rows hold the named groups "topic", "lead" and "window".
struct CjkEventReader {
    std::string language;
    CompiledList rows;
    CompiledList not_topic;
    // The lead, mid and window words: a topic that is only one of them
    // names nothing.
    std::vector<std::string> bare_words;
    // The language's count-window words with their column index (this week
    // 0 ... last year 5), most scalar values first.
    std::vector<std::pair<std::size_t, std::string>> window_words;
};

const MeasureMap& notebook_patterns();
const MeasureMap& aggregate_patterns();
const CompiledList& event_count_patterns();
// In the order of their language codes (ja, ko, zh).
const std::vector<CjkEventReader>& cjk_event_readers();
const Regex& tag_cue();
const CompiledList& container_cues();
// Every language's window cues in one list, languages in code order.
const CompiledList& window_cues();
const CompiledList& open_loop_cues();
const CompiledList& topic_done_patterns();

// A CJK row template with its placeholders filled, before compiling.
std::string fill_cjk_row(std::string_view row, const std::string& lead, const std::string& window,
                         const std::string& mid);

}  // namespace quorvane_ask::planner::v2
