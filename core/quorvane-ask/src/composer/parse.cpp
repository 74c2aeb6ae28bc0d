// The reply's readings, tried in a fixed order: clarification, citations
// line, JSON object, salvaged JSON, plain text.
#include "quorvane_ask/composer/parse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "composer/evidence.hpp"
#include "composer/reply_text.hpp"
#include "composer/utf8.hpp"

namespace quorvane_ask::composer::parse {

using namespace reply_text;

namespace {

// The reply without its follow-ups line, or the whole reply when there is no such line.
struct FollowUps {
    std::string body;
    std::vector<std::string> questions;
};

// Only the last non-blank line can hold follow-ups, with the questions separated by '|'.
// "Follow-ups: A? | none | A? | B?" gives A? and B?.
FollowUps split_follow_ups(std::string_view reply) {
    const std::vector<std::string_view> all = lines(reply);
    std::size_t last = all.size();
    while (last > 0 && blank(all[last - 1])) --last;
    if (last == 0) return {std::string(reply), {}};
    const auto payload = payload_of(trim_horizontal(all[last - 1]), "follow-ups");
    if (!payload) return {std::string(reply), {}};
    FollowUps out{join(std::span(all).first(last - 1)), {}};
    std::string_view rest = *payload;
    while (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) rest.remove_prefix(1);
    std::vector<std::string> keys;
    std::size_t start = 0;
    // The limit counts accepted questions, so an empty piece, "none", an action offer or a repeat
    // doesn't use up a place.
    while (out.questions.size() < 3) {
        const std::size_t bar = rest.find('|', start);
        const std::string_view piece = trim_horizontal(rest.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (!piece.empty() && !equals_ascii_folded(piece, "none") && !is_action_offer(piece)) {
            // Repeats are found by chip_key, not by exact text, and the first wording is the one
            // kept.
            std::string key = chip_key(piece);
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                keys.push_back(std::move(key));
                out.questions.emplace_back(piece);
            }
        }
        // No further bar means this was the last piece. It has been handled by now, so the loop
        // can end.
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return out;
}

// Evidence lines read from the top of the reply, and what follows them.
struct Block {
    std::vector<RawEvidence> evidence;
    std::string rest;
};

// Reads lines from the top until block_line says Stop. A line can be taken without yielding
// evidence, and it still counts as part of the block.
Block evidence_block(const std::string& body) {
    const std::vector<std::string_view> all = lines(body);
    Block block;
    std::size_t taken = 0;
    std::size_t i = 0;
    bool blank_before = false;
    for (; i < all.size(); ++i) {
        if (blank(all[i])) {
            blank_before = true;
            continue;
        }
        // The flag tells block_line whether this line comes directly after a taken one. A blank
        // line in between clears it.
        BlockVerdict verdict = block_line(trim_horizontal(all[i]), taken > 0 && !blank_before);
        // i stays on the line that ended the block, and the rest of the reply starts from there.
        if (verdict.kind == BlockVerdict::Kind::Stop) break;
        if (verdict.evidence) block.evidence.push_back(std::move(*verdict.evidence));
        ++taken;
        blank_before = false;
    }
    if (taken == 0) {
        block.rest = body;
        return block;
    }
    const std::string joined = join(std::span(all).subspan(i));
    const std::string_view kept = utf8::trim(joined, is_white);
    // Only the leading white space goes: trailing lines stay as written.
    const std::size_t at =
        kept.empty() ? joined.size() : static_cast<std::size_t>(kept.data() - joined.data());
    block.rest = joined.substr(at);
    // If the block swallowed the whole reply but gave no evidence, the full body is restored so
    // that the answer isn't lost.
    if (block.rest.empty() && block.evidence.empty()) block.rest = body;
    return block;
}

// Turns cited numbers into citations and sources of equal length and order. Numbers outside 1 to
// notes.size() are dropped, and so are repeats: with four notes, 3, 9, 3, 1 gives notes 3 and 1.
AskAnswer assemble(std::string_view text, const std::vector<std::int64_t>& numbers,
                   std::span<const Entry> notes) {
    std::vector<Citation> citations;
    std::vector<Entry> sources;
    std::vector<bool> used(notes.size(), false);
    for (std::int64_t n : numbers) {
        if (n < 1 || static_cast<std::uint64_t>(n) > notes.size()) continue;
        const auto index = static_cast<std::size_t>(n - 1);
        if (used[index]) continue;
        used[index] = true;
        // The citation keeps the number as the reply wrote it, not its place among the sources, so
        // marks in the text still refer to the right note.
        citations.push_back(Citation{static_cast<std::uint32_t>(n), notes[index].id});
        sources.push_back(notes[index]);
    }
    return AskAnswer::make(std::string(trim_white(text)), std::move(citations), std::move(sources));
}

// Reads each run of ASCII digits as one number, whatever stands between them, so "[1], [12]" gives
// 1 and 12.
std::vector<std::int64_t> citation_numbers(std::string_view text) {
    std::vector<std::int64_t> out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] < '0' || text[at] > '9') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (const auto n = read_digits(text.substr(at, end - at))) out.push_back(*n);
        at = end;
    }
    return out;
}

// Maximal runs of numeric characters, each read as a decimal number.
std::vector<std::int64_t> numeric_runs(std::string_view text, bool first_only) {
    std::vector<std::int64_t> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = at;
        // next has already moved past the character, so continuing here makes progress.
        if (!is_numeric(utf8::next(text, at))) continue;
        std::size_t end = at;
        while (end < text.size()) {
            std::size_t next = end;
            if (!is_numeric(utf8::next(text, next))) break;
            end = next;
        }
        if (const auto n = read_digits(text.substr(start, end - start))) out.push_back(*n);
        if (first_only) break;
        at = end;
    }
    return out;
}

// Guards the inline form: only numbers, spaces, commas and square brackets, or the word none, may
// follow the label. Ordinary prose after "citations:" therefore isn't read as a list.
bool is_inline_list(std::string_view text) {
    if (text.empty()) return false;
    if (equals_ascii_folded(text, "none")) return true;
    std::size_t at = 0;
    while (at < text.size()) {
        const char32_t c = utf8::next(text, at);
        if (c != U' ' && c != U',' && c != U'[' && c != U']' && !is_numeric(c)) return false;
    }
    return true;
}

bool is_lead_trim(char32_t c) {
    return c == U'\t' || c == U' ' || c == U'*' || c == U'_' || c == U'`';
}

struct CitedBody {
    std::string body;
    std::vector<std::int64_t> numbers;
};

// Looks for the label on the last non-blank line in two forms: a line of its own, or the tail of a
// sentence, as in "Rent is due Friday. Citations: 1, 3". In the second form the text before the
// label stays in the body.
std::optional<CitedBody> parse_citations_sentinel(std::string_view text) {
    const std::vector<std::string_view> all = lines(text);
    std::size_t last = all.size();
    while (last > 0 && blank(all[last - 1])) --last;
    if (last == 0) return std::nullopt;
    const std::string_view line = all[last - 1];
    const auto above = std::span(all).first(last - 1);
    if (const auto payload = payload_of(trim_horizontal(line), "citations")) {
        const std::string joined = join(above);
        const std::string_view body = trim_white(joined);
        // Citations with no answer above them don't count as a reading, so the caller goes on to
        // the JSON forms.
        if (body.empty()) return std::nullopt;
        return CitedBody{std::string(body), citation_numbers(*payload)};
    }
    // Starts at 1 because the character before the label is examined, and 9 is the length of
    // "citations".
    for (std::size_t at = 1; at + 9 <= line.size(); ++at) {
        if (!starts_with_ascii_folded(line.substr(at), "citations")) continue;
        std::size_t before = utf8::previous(line, at);
        // White space must come before the label, which keeps it from matching inside a longer
        // word.
        if (!is_white(utf8::next(line, before))) continue;
        const std::string_view after = skip_decoration(line.substr(at + 9));
        if (after.empty() || after.front() != ':') continue;
        const std::string_view list = trim_horizontal(after.substr(1));
        if (!is_inline_list(list)) continue;
        const std::string_view lead = line.substr(0, at);
        // If nothing but spaces and emphasis marks comes before the label, there is no sentence
        // for it to be the tail of.
        if (utf8::trim(lead, is_lead_trim).empty()) continue;
        std::vector<std::string_view> parts(above.begin(), above.end());
        parts.push_back(lead);
        const std::string joined = join(parts);
        const std::string_view body = trim_white(joined);
        if (body.empty()) return std::nullopt;
        return CitedBody{std::string(body), citation_numbers(list)};
    }
    return std::nullopt;
}

// Returns the text from the first '{' to the '}' that brings the depth back to zero, ignoring
// whatever surrounds it. An object cut off early never gets there and gives none, which leaves it
// to salvaged_answer.
std::optional<std::string_view> extract_json_object(std::string_view text) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) return std::nullopt;
    std::int64_t depth = 0;
    for (std::size_t at = open; at < text.size(); ++at) {
        if (text[at] == '{') ++depth;
        if (text[at] == '}' && --depth == 0) return text.substr(open, at - open + 1);
    }
    return std::nullopt;
}

// Accepts the loose forms a model may use for a number. 2.9 becomes 2, true becomes 1, and "note
// 4" gives 4 from its first numeric run; null, arrays and objects give none.
std::optional<std::int64_t> citation_int(const nlohmann::json& element) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
    // Tested first because the library also reports unsigned values as integers, and reading a
    // large one as signed would wrap.
    if (element.is_number_unsigned()) {
        const auto v = element.get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(top) ? top : static_cast<std::int64_t>(v);
    }
    if (element.is_number_integer()) return element.get<std::int64_t>();
    if (element.is_number_float()) {
        const double v = std::trunc(element.get<double>());
        // NaN becomes 0, which assemble later drops as out of range.
        if (std::isnan(v)) return 0;
        // The limits are compared before the cast, because converting a double outside the 64-bit
        // range is undefined behaviour.
        if (v >= 9.2233720368547758e18) return top;
        if (v <= -9.2233720368547758e18) return bottom;
        return static_cast<std::int64_t>(v);
    }
    if (element.is_boolean()) return element.get<bool>() ? 1 : 0;
    if (element.is_string()) {
        const auto runs = numeric_runs(element.get_ref<const std::string&>(), true);
        if (runs.empty()) return std::nullopt;
        return runs.front();
    }
    return std::nullopt;
}

std::optional<AskAnswer> json_answer(std::string_view rest, std::span<const Entry> notes) {
    const auto object = extract_json_object(rest);
    if (!object) return std::nullopt;
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value, checked
    // next.
    const nlohmann::json doc = nlohmann::json::parse(*object, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto answer = doc.find("answer");
    if (answer == doc.end() || !answer->is_string()) return std::nullopt;
    std::vector<std::int64_t> numbers;
    if (const auto cited = doc.find("citations"); cited != doc.end() && cited->is_array()) {
        for (const auto& element : *cited) {
            if (const auto n = citation_int(element)) numbers.push_back(*n);
        }
    }
    return assemble(answer->get_ref<const std::string&>(), numbers, notes);
}

// Picks the answer out of text that isn't valid JSON by searching for its key, colon and opening
// quote in turn. It is tried after json_answer, which reads a well-formed object more exactly.
std::optional<AskAnswer> salvaged_answer(std::string_view rest, std::span<const Entry> notes) {
    const std::size_t key = rest.find("\"answer\"");
    if (key == std::string_view::npos) return std::nullopt;
    // 8 is the length of the key with its two quotes.
    const std::size_t colon = rest.find(':', key + 8);
    if (colon == std::string_view::npos) return std::nullopt;
    const std::size_t quote = rest.find('"', colon + 1);
    if (quote == std::string_view::npos) return std::nullopt;
    std::string text;
    // Stops at the closing quote or at the end of the text, so a reply cut off in mid-answer still
    // gives what had arrived.
    for (std::size_t at = quote + 1; at < rest.size() && rest[at] != '"'; ++at) {
        if (rest[at] == '\\' && at + 1 < rest.size()) {
            const char escaped = rest[++at];
            text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        } else if (rest[at] != '\\') {
            text += rest[at];
        }
    }
    if (text.empty()) return std::nullopt;
    std::vector<std::int64_t> numbers;
    if (const std::size_t cited = rest.find("\"citations\""); cited != std::string_view::npos) {
        if (const std::size_t open = rest.find('[', cited); open != std::string_view::npos) {
            // Without a closing bracket the numbers are read to the end of the text.
            const std::size_t close = rest.find(']', open);
            numbers = numeric_runs(
                rest.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                      : close - open - 1),
                false);
        }
    }
    return assemble(text, numbers, notes);
}

}  // namespace

// Strips the follow-ups from the end and the evidence from the top, then takes the first reading
// that fits what remains. Plain text fits anything, so an answer always comes back.
AskAnswer parse(std::string_view raw_reply, std::span<const Entry> notes,
                std::optional<std::string_view> question) {
    const std::string reply = well_formed(raw_reply);
    // Must come before the citations reading, which expects its label on the last non-blank line.
    FollowUps follow = split_follow_ups(reply);
    Block block = evidence_block(follow.body);
    if (question) {
        const std::string key = chip_key(*question);
        // Drops a suggestion that only repeats the question just asked, compared by chip_key so
        // that small differences in wording form don't matter.
        std::erase_if(follow.questions, [&](const std::string& q) { return chip_key(q) == key; });
    }
    if (auto clarification = parse_clarify(block.rest)) {
        // The question is used for the text before it is moved into clarify; the other way round
        // the text could be empty. A clarification returns without evidence or follow-ups.
        AskAnswer answer = AskAnswer::make(clarification->question);
        answer.clarify = std::move(clarification->question);
        answer.clarify_options = std::move(clarification->choices);
        return answer;
    }
    AskAnswer answer;
    if (auto cited = parse_citations_sentinel(block.rest)) {
        answer = assemble(cited->body, cited->numbers, notes);
    } else if (auto json = json_answer(block.rest, notes)) {
        answer = std::move(*json);
    } else if (auto salvaged = salvaged_answer(block.rest, notes)) {
        answer = std::move(*salvaged);
    } else {
        answer = AskAnswer::make(std::string(trim_white(block.rest)));
    }
    // Runs after a reading is chosen, since it checks the final text and sources.
    evidence::attach(answer, block.evidence, notes);
    // A refusal gets no follow-ups, even if the reply offered some.
    if (!follow.questions.empty() && !refusal_kind_of(answer.text)) {
        answer.follow_ups = std::move(follow.questions);
    }
    return answer;
}

// Adds up to three offered notes as possibly related when no note was a confident match. Lists,
// clarifications and refusals are returned as they are.
AskAnswer attach_hedge_recovery(AskAnswer answer, std::span<const Entry> offered,
                                std::size_t confident) {
    if (offered.empty() || confident != 0) return answer;
    if (answer.list || answer.clarify || answer.refusal) return answer;
    // Text that reads as a refusal blocks the suggestions only when it cites nothing.
    if (answer.citations.empty() && refusal_kind_of(answer.text)) return answer;
    std::vector<Entry> related;
    for (const Entry& note : offered) {
        if (related.size() == 3) break;
        const bool cited = std::any_of(answer.sources.begin(), answer.sources.end(),
                                       [&](const Entry& s) { return s.id == note.id; });
        // Notes already among the sources are passed over and don't count towards the three.
        if (!cited) related.push_back(note);
    }
    if (!related.empty()) answer.possibly_related = std::move(related);
    return answer;
}

}  // namespace quorvane_ask::composer::parse
