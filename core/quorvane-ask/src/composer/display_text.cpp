/*
 * Turns a model reply into the text a reader may see: leading evidence lines and trailing protocol
 * lines are left out, and a clarifying reply is reduced to its question. display_text works on a
 * whole string, while DisplayStream reaches its answer from a growing buffer and remembers how far
 * it has scanned. In both, an unfinished last line that could still become evidence or a
 * clarifying marker is held back, so an empty result can mean that nothing can be shown yet. In
 * the stream, push updates the buffer, candidate_start finds where the answer begins and visible
 * trims it.
 */
#include <algorithm>
#include <string>

#include "composer/reply_text.hpp"
#include "composer/utf8.hpp"
#include "quorvane_ask/composer/note_lines.hpp"
#include "quorvane_ask/composer/parse.hpp"

namespace quorvane_ask::composer::parse {

using namespace reply_text;

namespace {

bool is_line_space(char32_t c) {
    return prompt::is_space(c) || c == U'\n' || c == U'\r';
}

std::string_view line_trimmed(std::string_view line) {
    return utf8::trim(line, is_line_space);
}

// Also true for empty text, which callers must allow for.
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// An open line under the evidence block that further text may still turn
// into an evidence line.
bool may_grow_into_evidence(std::string_view line, bool follows_taken) {
    const std::string_view bare = skip_decoration(line);
    // The test runs from the marker to the line: the line so far must be a beginning of
    // "EVIDENCE:", as "evid" is. The marker has 9 characters, so a longer line can't be one.
    if (bare.size() <= 9 && begins("EVIDENCE:", upper_ascii(bare))) return true;
    if (const auto payload = payload_of(line, "evidence")) {
        const std::string_view after = skip_decoration(*payload);
        if (!after.empty() && after.front() == ':') {
            const std::string_view rest = utf8::trim(after.substr(1), prompt::is_space);
            if (rest.empty() || rest.front() == '[') return true;
        }
    }
    // A bracketed line can continue evidence only directly below an evidence line, with no blank
    // line between.
    if (!follows_taken || line.empty() || line.front() != '[') return false;
    if (is_continuation_line(line) && !is_bracketed_prose(line)) return true;
    const std::string_view inside = line.substr(1);
    // A lone "[" leaves inside empty and passes too, so "[", "[1" and "[12" all wait for more
    // text.
    if (all_digits(inside)) return true;
    const std::size_t close = inside.find(']');
    // "[12]" with nothing after it still waits. close > 0 keeps "[]" out, since all_digits accepts
    // empty text.
    return close != std::string_view::npos && close > 0 && all_digits(inside.substr(0, close)) &&
           utf8::trim(inside.substr(close + 1), prompt::is_space).empty();
}

// Where the answer may start, or nothing while only the block is visible.
std::optional<std::string_view> candidate_of(std::string_view text) {
    std::size_t taken = 0;
    bool gap = false;
    std::size_t at = 0;
    std::optional<std::size_t> ended;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        const bool open = newline == std::string_view::npos;
        const std::size_t next = open ? text.size() : newline + 1;
        const std::string_view line = line_trimmed(text.substr(at, next - at));
        if (line.empty()) {
            // Evidence may continue after a blank line, so the start of the answer isn't known
            // yet.
            if (open && taken > 0) return std::nullopt;
            gap = true;
            at = next;
            continue;
        }
        const bool follows = taken > 0 && !gap;
        const BlockVerdict verdict = block_line(line, follows);
        if (verdict.kind != BlockVerdict::Kind::Stop) {
            // Even a line that already reads as evidence is not counted until its newline arrives.
            if (open) return std::nullopt;
            ++taken;
            gap = false;
            at = next;
            continue;
        }
        if (open && may_grow_into_evidence(line, follows)) return std::nullopt;
        ended = at;
        break;
    }
    // With no evidence line, the text is returned whole, including any leading blank lines.
    if (taken == 0) return text;
    if (!ended) return std::nullopt;
    const std::string_view rest = text.substr(*ended);
    // The pointer difference gives the offset of the first solid character, so leading white space
    // goes and trailing white space stays.
    return utf8::trim(rest, is_white).empty()
               ? rest.substr(rest.size())
               : rest.substr(
                     static_cast<std::size_t>(utf8::trim(rest, is_white).data() - rest.data()));
}

}  // namespace

std::string display_text(std::string_view reply) {
    const auto found = candidate_of(reply);
    if (!found) return {};
    const std::string_view candidate = *found;
    const std::string_view trimmed = trim_white(candidate);
    // While the whole answer is no more than a beginning of "CLARIFY:", in either case, it is
    // withheld, so the marker doesn't flash up before its question.
    if (!trimmed.empty() && trimmed.size() <= 8 && begins("CLARIFY:", upper_ascii(trimmed)))
        return {};
    if (const auto clarification = parse_clarify(candidate)) return clarification->question;
    std::vector<std::string_view> kept = lines(candidate);
    bool dropped = false;
    if (kept.size() >= 2) {
        const std::string_view last = skip_decoration(line_trimmed(kept.back()));
        // Below the first line, an unfinished marker hides just its own line, and the comparison
        // doesn't fold case here.
        if (!last.empty() && last.size() <= 8 && begins("CLARIFY:", last)) {
            kept.pop_back();
            dropped = true;
        }
    }
    std::size_t end = kept.size();
    while (end > 0) {
        const std::string_view line = line_trimmed(kept[end - 1]);
        if (line.empty() || is_sentinelish(line)) {
            // Blank lines are passed over but don't count as dropped, so an answer that merely
            // ends in blank lines is returned untouched, white space included.
            dropped = dropped || !line.empty();
            --end;
            continue;
        }
        break;
    }
    if (!dropped) return std::string(candidate);
    kept.resize(end);
    return std::string(trim_white(join(kept)));
}

}  // namespace quorvane_ask::composer::parse

namespace quorvane_ask::composer::parse {

using namespace reply_text;

namespace {

// The search starts at at - 1, so a newline at at itself is not counted. Callers pass the position
// of the newline that ends the line they want; a zero at is handled apart because at - 1 would
// wrap.
std::size_t line_start_before(std::string_view text, std::size_t from, std::size_t at) {
    const std::size_t newline = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return newline == std::string_view::npos || newline < from ? from : newline + 1;
}

// The offset after the last character of text[from, to) that is not white
// space, or `from` when there is none.
std::size_t solid_end(std::string_view text, std::size_t from, std::size_t to) {
    return from + trim_white(text.substr(from, to - from)).size() +
           static_cast<std::size_t>(trim_white(text.substr(from, to - from)).data() -
                                    text.substr(from, to - from).data());
}

}  // namespace

// Complete lines are judged once, with scan_ moving past each, and ended_ fixes the answer's start
// for good. The open last line is judged anew on every call, because more text can change what it
// is.
std::optional<std::size_t> DisplayStream::candidate_start() {
    const std::string_view text = buffer_;
    while (!ended_) {
        const std::size_t newline = text.find('\n', scan_);
        if (newline == std::string_view::npos) break;
        const std::string_view line = line_trimmed(text.substr(scan_, newline + 1 - scan_));
        if (line.empty()) {
            gap_ = true;
        } else if (block_line(line, taken_ > 0 && !gap_).kind != BlockVerdict::Kind::Stop) {
            ++taken_;
            gap_ = false;
        } else {
            ended_ = scan_;
            break;
        }
        scan_ = newline + 1;
    }
    std::size_t start = 0;
    if (ended_) {
        start = *ended_;
    } else {
        const std::string_view open = line_trimmed(text.substr(scan_));
        if (open.empty()) {
            if (taken_ > 0) return std::nullopt;
        } else {
            const bool follows = taken_ > 0 && !gap_;
            // The open line is tested but taken_ stays as it is, since the line will be counted
            // when its newline arrives.
            if (block_line(open, follows).kind != BlockVerdict::Kind::Stop) return std::nullopt;
            if (may_grow_into_evidence(open, follows)) return std::nullopt;
        }
        // An open line that can no longer become evidence starts the answer at once, without
        // waiting for its newline.
        start = scan_;
    }
    if (taken_ == 0) return 0;
    // white_until_ only moves forward, so white space already skipped is not read again on the
    // next delta.
    if (white_until_ < start) white_until_ = start;
    while (white_until_ < text.size()) {
        std::size_t next = white_until_;
        if (!is_white(utf8::next(text, next))) break;
        white_until_ = next;
    }
    return white_until_;
}

std::string_view DisplayStream::visible(std::size_t start) {
    const std::string_view text = buffer_;
    const std::string_view candidate = text.substr(start);
    if (white_until_ < start) white_until_ = start;
    while (white_until_ < text.size()) {
        std::size_t next = white_until_;
        if (!is_white(utf8::next(text, next))) break;
        white_until_ = next;
    }
    const std::size_t solid = white_until_;
    // Nothing but white space so far, so there is no line to examine.
    if (solid == text.size()) return candidate;
    const std::size_t last = solid_end(text, solid, text.size());
    if (last - solid <= 8 && begins("CLARIFY:", upper_ascii(text.substr(solid, last - solid)))) {
        return {};
    }
    const std::size_t first_line = line_start_before(text, start, solid);
    // Both ends of the reply are found from what is new, so that a long line
    // is not scanned again on every delta.
    first_searched_ = std::max(first_searched_, solid);
    const std::size_t first_end = std::min(text.find('\n', first_searched_), text.size());
    // Keeps the newline's position, or the end of the buffer when none was found, as the place
    // where the next call resumes.
    first_searched_ = first_end;
    const std::string_view first = text.substr(first_line, first_end - first_line);
    const bool opens_clarify =
        payload_of(utf8::trim(first, prompt::is_space), "clarify").has_value();
    if (opens_clarify) {
        if (auto found = parse_clarify(first)) {
            // The question is stored in the object because the returned view would otherwise point
            // into found, which dies here.
            question_ = std::move(found->question);
            return question_;
        }
    }
    // Walking up from the end: a clarifying line below the first one, then
    // the protocol lines the answer ends with.
    std::size_t end = text.size();
    while (!opens_clarify && end > first_end) {
        // For the last line the remembered newline replaces a backward search, which would reread
        // a long line on every delta.
        const std::size_t from = end == text.size() && last_newline_ && *last_newline_ >= start
                                     ? *last_newline_ + 1
                                     : line_start_before(text, start, end);
        const std::string_view line = line_trimmed(text.substr(from, end - from));
        if (!line.empty() && !is_sentinelish(line)) {
            if (skip_decoration(line).starts_with("CLARIFY")) {
                if (auto found = parse_clarify("-\n" + std::string(line))) {
                    question_ = std::move(found->question);
                    return question_;
                }
            }
            // A line that is neither blank nor protocol ends the walk, so a marker further up
            // stays part of the answer.
            break;
        }
        if (from == start) break;
        // from is above start here, so end lands on the newline that closes the line above.
        end = from - 1;
    }
    end = text.size();
    bool dropped = false;
    const std::size_t last_line =
        last_newline_ && *last_newline_ >= start ? *last_newline_ + 1 : start;
    if (last_line > start) {
        const std::string_view tail = skip_decoration(line_trimmed(text.substr(last_line)));
        if (!tail.empty() && tail.size() <= 8 && begins("CLARIFY:", tail)) {
            dropped = true;
            end = last_line - 1;
        }
    }
    // Strips blank and protocol lines from the end, as display_text does, but by moving end back
    // instead of splitting the buffer into lines.
    for (;;) {
        const std::size_t from =
            end == text.size() ? last_line : line_start_before(text, start, end);
        const std::string_view line = line_trimmed(text.substr(from, end - from));
        if (!line.empty() && !is_sentinelish(line)) break;
        dropped = dropped || !line.empty();
        if (from == start) {
            end = start;
            break;
        }
        end = from - 1;
    }
    if (!dropped) return candidate;
    // The stripping went back past the first solid character, so no answer text is left.
    if (end <= solid) return {};
    return text.substr(solid, solid_end(text, solid, end) - solid);
}

// Returns the entire visible text so far, not what delta added, and it can be shorter than the
// last result when a trailing line turns out to be protocol. The view points into buffer_ or
// question_, so it must be used or copied before the next push.
std::string_view DisplayStream::push(std::string_view delta) {
    const std::size_t before = buffer_.size();
    buffer_ += delta;
    if (const std::size_t newline = delta.rfind('\n'); newline != std::string_view::npos) {
        // Stored as an offset into the whole buffer, and set before visible runs, which reads it
        // to find the last line.
        last_newline_ = before + newline;
    }
    const auto start = candidate_start();
    if (!start) return {};
    return visible(*start);
}

}  // namespace quorvane_ask::composer::parse
