#include <string>

#include "composer/reply_text.hpp"
#include "composer/utf8.hpp"
#include "quorvane_ask/composer/note_lines.hpp"
#include "quorvane_ask/composer/parse.hpp"

namespace quorvane_ask::composer::parse {

using namespace reply_text;

namespace {

bool is_line_space(char32_t c) { return prompt::is_space(c) || c == U'\n' || c == U'\r'; }

std::string_view line_trimmed(std::string_view line) { return utf8::trim(line, is_line_space); }

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool begins(std::string_view whole, std::string_view part) {
    return part.size() <= whole.size() && whole.substr(0, part.size()) == part;
}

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
    if (bare.size() <= 9 && begins("EVIDENCE:", upper_ascii(bare))) return true;
    if (const auto payload = payload_of(line, "evidence")) {
        const std::string_view after = skip_decoration(*payload);
        if (!after.empty() && after.front() == ':') {
            const std::string_view rest = utf8::trim(after.substr(1), prompt::is_space);
            if (rest.empty() || rest.front() == '[') return true;
        }
    }
    if (!follows_taken || line.empty() || line.front() != '[') return false;
    if (is_continuation_line(line) && !is_bracketed_prose(line)) return true;
    const std::string_view inside = line.substr(1);
    if (all_digits(inside)) return true;
    const std::size_t close = inside.find(']');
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
            if (open && taken > 0) return std::nullopt;
            gap = true;
            at = next;
            continue;
        }
        const bool follows = taken > 0 && !gap;
        const BlockVerdict verdict = block_line(line, follows);
        if (verdict.kind != BlockVerdict::Kind::Stop) {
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
    if (taken == 0) return text;
    if (!ended) return std::nullopt;
    const std::string_view rest = text.substr(*ended);
    return utf8::trim(rest, is_white).empty() ? rest.substr(rest.size())
                                              : rest.substr(static_cast<std::size_t>(
                                                    utf8::trim(rest, is_white).data() - rest.data()));
}

}  // namespace

std::string display_text(std::string_view reply) {
    const auto found = candidate_of(reply);
    if (!found) return {};
    const std::string_view candidate = *found;
    const std::string_view trimmed = trim_white(candidate);
    if (!trimmed.empty() && trimmed.size() <= 8 && begins("CLARIFY:", upper_ascii(trimmed))) return {};
    if (const auto clarification = parse_clarify(candidate)) return clarification->question;
    std::vector<std::string_view> kept = lines(candidate);
    bool dropped = false;
    if (kept.size() >= 2) {
        const std::string_view last = skip_decoration(line_trimmed(kept.back()));
        if (!last.empty() && last.size() <= 8 && begins("CLARIFY:", last)) {
            kept.pop_back();
            dropped = true;
        }
    }
    std::size_t end = kept.size();
    while (end > 0) {
        const std::string_view line = line_trimmed(kept[end - 1]);
        if (line.empty() || is_sentinelish(line)) {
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
