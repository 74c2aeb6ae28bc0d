/*
 * Splits UTF-8 text into grapheme clusters with a per-thread ICU iterator, falling back to one
 * cluster per scalar when ICU fails or stops short of the text's end.
 */
#include "graphemes.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

#include <quorvane_support/utf8.hpp>

namespace quorvane_storage::detail {

namespace {

// One break iterator per thread, reused: opening one costs far more than
// segmenting a short text.
icu::BreakIterator* grapheme_iterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // The initializer runs once per thread, so a failure here is kept as null and leaves that
        // thread on the fallback.
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator.get();
}

}  // namespace

void grapheme_bounds(std::string_view text, std::vector<std::size_t>& bounds) {
    bounds.assign(1, 0);
    if (text.empty()) return;
    if (icu::BreakIterator* it = grapheme_iterator()) {
        UErrorCode status = U_ZERO_ERROR;
        UText ut = UTEXT_INITIALIZER;
        utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_SUCCESS(status)) it->setText(&ut, status);
        if (U_SUCCESS(status)) {
            it->first();
            // Offsets over a UTF-8 UText are in bytes: "e" then U+0301 (1 + 2 bytes) gives {0, 3},
            // the fallback {0, 1, 3}.
            for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) {
                bounds.push_back(static_cast<std::size_t>(at));
            }
        }
        utext_close(&ut);
        if (U_SUCCESS(status) && bounds.back() == text.size()) return;
        // Drops any boundaries ICU already pushed, so the fallback starts from 0 alone.
        bounds.assign(1, 0);
    }
    // Without ICU's iterator, one cluster per scalar.
    for (std::size_t at = 0; at < text.size();) {
        at += quorvane_support::utf8::decode(text, at).length;
        bounds.push_back(at);
    }
}

}  // namespace quorvane_storage::detail
