// Reading the answering model's reply into an answer. The reply is
// untrusted text: it is read line by line and never run, fetched or
// rendered here, and reading it never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/answer.hpp"

namespace quorvane_ask::composer::parse {

// One evidence line as the model wrote it; the number is not yet checked.
struct RawEvidence {
    std::string quote;
    std::string fact;
    std::int64_t number = 0;
    friend bool operator==(const RawEvidence&, const RawEvidence&) = default;
};

struct BlockVerdict {
    enum class Kind { Evidence, Skip, Stop };
    Kind kind = Kind::Stop;
    std::optional<RawEvidence> evidence;  // set for Evidence
};

struct Clarification {
    std::string question;
    std::vector<std::string> choices;  // none, or 2 to 4
};

// Note number n is notes[n - 1].
AskAnswer parse(std::string_view reply, std::span<const Entry> notes,
                std::optional<std::string_view> question = std::nullopt);

// With no confident note among those offered, up to three offered notes the
// answer does not cite become its possibly related notes.
AskAnswer attach_hedge_recovery(AskAnswer answer, std::span<const Entry> offered,
                                std::size_t confident);

// The text right after `keyword` (ASCII letters compared without case) once
// the line's leading Markdown decoration is skipped.
std::optional<std::string_view> payload_of(std::string_view line, std::string_view keyword);
BlockVerdict block_line(std::string_view line, bool continuation);
bool is_continuation_line(std::string_view line);
bool is_bracketed_prose(std::string_view line);
std::optional<Clarification> parse_clarify(std::string_view text);
// A citations or follow-ups line, finished or still being written.
bool is_sentinelish(std::string_view line);

std::string chip_key(std::string_view text);
bool is_action_offer(std::string_view text);

// The reply with every malformed UTF-8 sequence replaced by U+FFFD.
std::string well_formed(std::string_view reply);

}  // namespace quorvane_ask::composer::parse

namespace quorvane_ask::composer::parse {

// The part of a reply received so far that will become the answer: the
// evidence block, the citations and follow-up lines and a clarifying line's
// choices stay hidden, also while they are only half written.
std::string display_text(std::string_view reply);

}  // namespace quorvane_ask::composer::parse

namespace quorvane_ask::composer::parse {

// `display_text` kept up as deltas arrive: each line of the evidence block
// is judged once, and only the end of the reply is looked at again.
class DisplayStream {
public:
    // The visible text of the reply so far; valid until the next push.
    std::string_view push(std::string_view delta);
    const std::string& reply() const noexcept { return buffer_; }

private:
    std::optional<std::size_t> candidate_start();
    std::string_view visible(std::size_t start);

    std::string buffer_;
    std::size_t scan_ = 0;  // start of the first line not yet judged
    std::size_t taken_ = 0;
    bool gap_ = false;
    std::optional<std::size_t> ended_;  // the line that ended the block
    std::size_t white_until_ = 0;       // the candidate is white space up to here
    std::optional<std::size_t> last_newline_;
    std::size_t first_searched_ = 0;  // no line feed after the first solid character before
    std::string question_;
};

}  // namespace quorvane_ask::composer::parse
