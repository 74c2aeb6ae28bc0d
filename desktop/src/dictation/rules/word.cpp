/*
 * Splits one piece into lead, core and trail in a single walk, and joins the three back byte for
 * byte. The constructor and set_core each refold the core they store.
 */
#include "dictation/rules/word.hpp"

#include "dictation/rules/helpers.hpp"
#include "dictation/rules/unicode.hpp"

namespace quorvane::dictation::rules {

Word::Word(std::string lead_, std::string core, std::string trail_)
    : lead(std::move(lead_)), trail(std::move(trail_)), core_(std::move(core)), folded_(fold(core_)) {}

Word Word::parse(std::string_view piece) {
    std::size_t first = std::string_view::npos;
    std::size_t end = 0;
    for (std::size_t at = 0; at < piece.size();) {
        const auto s = unicode::scalar_at(piece, at);
        if (unicode::is_alphanumeric(s.value)) {
            if (first == std::string_view::npos) first = at;
            // Only a letter or digit moves the end, so marks between them stay in the core:
            // "(don't)" gives first 1 and end 6, hence "(", "don't" and ")".
            end = at + s.length;
        }
        at += s.length;
    }
    if (first == std::string_view::npos) return Word(std::string(piece), "", "");
    return Word(std::string(piece.substr(0, first)), std::string(piece.substr(first, end - first)),
                std::string(piece.substr(end)));
}

void Word::set_core(std::string core) {
    core_ = std::move(core);
    folded_ = fold(core_);
}

std::string Word::text() const {
    std::string out;
    out.reserve(lead.size() + core_.size() + trail.size());
    out.append(lead).append(core_).append(trail);
    return out;
}

}  // namespace quorvane::dictation::rules
