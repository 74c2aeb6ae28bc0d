#include "planner/graphemes.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::graphemes {

namespace {

// Opening an iterator costs far more than segmenting a question, and one
// iterator must not serve two threads: each thread keeps its own.
icu::BreakIterator* iterator() {
    thread_local const std::unique_ptr<icu::BreakIterator> held = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return held.get();
}

// The UTF-8 text is segmented in place: ICU's native offsets over a UTF-8
// UText are byte offsets.
bool segment(std::string_view text, std::vector<std::size_t>& out) {
    icu::BreakIterator* it = iterator();
    if (!it) return false;
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) it->setText(&ut, status);
    if (U_SUCCESS(status)) {
        for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) {
            out.push_back(static_cast<std::size_t>(at));
        }
    }
    utext_close(&ut);
    return U_SUCCESS(status) && out.back() == text.size();
}

}  // namespace

std::vector<std::size_t> bounds(std::string_view text) {
    std::vector<std::size_t> out{0};
    if (text.empty() || segment(text, out)) return out;
    // Without a working iterator every scalar is a cluster of its own.
    out.assign(1, 0);
    for (std::size_t at = 0; at < text.size();) {
        at += quorvane_support::utf8::decode(text, at).length;
        out.push_back(at);
    }
    return out;
}

}  // namespace quorvane_ask::planner::graphemes
