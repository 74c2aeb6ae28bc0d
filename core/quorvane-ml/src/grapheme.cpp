#include "grapheme.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace quorvane_ml::detail {

namespace {

// A character break iterator per thread: creating one loads ICU's rules,
// far dearer than one word's walk.
icu::BreakIterator* thread_iterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return it.get();
}

}  // namespace

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
    std::vector<std::size_t> out{0};
    if (text.empty()) return out;
    icu::BreakIterator* it = thread_iterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = it ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status)
                   : nullptr;
    if (it == nullptr || U_FAILURE(status)) {
        // Without ICU's rules each byte stands alone; never reached with a
        // working ICU, but a word must still split somewhere.
        for (std::size_t i = 1; i <= text.size(); ++i) out.push_back(i);
        if (ut) utext_close(ut);
        return out;
    }
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        out.push_back(static_cast<std::size_t>(b));
    }
    // The iterator keeps a pointer to the text: detach it before closing.
    UErrorCode reset = U_ZERO_ERROR;
    UText* empty = utext_openUTF8(nullptr, "", 0, &reset);
    it->setText(empty, reset);
    utext_close(ut);
    utext_close(empty);
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}

}  // namespace quorvane_ml::detail
