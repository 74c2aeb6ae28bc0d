/*
 * Finds grapheme cluster boundaries as byte offsets with ICU's character break iterator. Each call
 * binds the text to the thread's iterator for its own duration, then steps forward from the start
 * or back from the end. When binding fails, the same answers come from scalar offsets. The
 * iterator is shared within a thread, so a second binding made while one is in use would move the
 * first onto other text.
 */
#include "planner/graphemes.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::graphemes {

namespace {

namespace utf8 = quorvane_support::utf8;

// Opening an iterator costs far more than segmenting a question, and one
// iterator must not serve two threads: each thread keeps its own.
icu::BreakIterator* iterator() {
    // This runs once per thread. A failure is kept as null and not retried, so that thread uses
    // scalar offsets from then on.
    thread_local const std::unique_ptr<icu::BreakIterator> held = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return held.get();
}

// The thread's iterator over `text`, segmented in place: ICU's native
// offsets over a UTF-8 UText are byte offsets. None when ICU fails.
class Over {
public:
    // `get()` stays null unless every step succeeds. ICU reports boundaries as int32_t, hence the
    // size limit. The bytes are read in place, so `text` must outlive this object.
    explicit Over(std::string_view text) {
        icu::BreakIterator* it = iterator();
        if (!it || text.size() > std::size_t(INT32_MAX)) return;
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&ut_, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_SUCCESS(status)) it->setText(&ut_, status);
        if (U_SUCCESS(status)) it_ = it;
    }
    // The initializer makes closing valid even when the constructor returned before opening
    // anything.
    ~Over() { utext_close(&ut_); }
    Over(const Over&) = delete;
    Over& operator=(const Over&) = delete;

    icu::BreakIterator* get() const { return it_; }

private:
    UText ut_ = UTEXT_INITIALIZER;
    icu::BreakIterator* it_ = nullptr;
};

// Without a working iterator every scalar is a cluster of its own.
std::vector<std::size_t> scalar_bounds(std::string_view text) {
    // An "e" followed by a combining accent gives {0, 1, 3} here, where ICU gives {0, 3}.
    std::vector<std::size_t> out{0};
    for (std::size_t at = 0; at < text.size();) {
        at += utf8::decode(text, at).length;
        out.push_back(at);
    }
    return out;
}

}  // namespace

std::vector<std::size_t> bounds(std::string_view text) {
    if (text.empty()) return {0};
    const Over over(text);
    if (!over.get()) return scalar_bounds(text);
    std::vector<std::size_t> out{0};
    for (int32_t at = over.get()->next(); at != icu::BreakIterator::DONE; at = over.get()->next()) {
        out.push_back(static_cast<std::size_t>(at));
    }
    // Callers rely on the last offset being the text size. If the iterator stopped elsewhere, the
    // whole list is rebuilt from scalars.
    return out.back() == text.size() ? out : scalar_bounds(text);
}

std::size_t after_first(std::string_view text, std::size_t count) {
    if (count == 0 || text.empty()) return 0;
    const Over over(text);
    if (!over.get()) {
        const auto all = scalar_bounds(text);
        return all[std::min(count, all.size() - 1)];
    }
    std::size_t at = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const int32_t next = over.get()->next();
        if (next == icu::BreakIterator::DONE) return text.size();
        at = static_cast<std::size_t>(next);
    }
    return at;
}

std::size_t before_last(std::string_view text, std::size_t count) {
    if (count == 0) return text.size();
    if (text.empty()) return 0;
    const Over over(text);
    if (!over.get()) {
        const auto all = scalar_bounds(text);
        // For "abc" the offsets are {0, 1, 2, 3}: a count of 1 reads index 2, and a count of 4
        // gives 0 before the subtraction could wrap.
        return count >= all.size() ? 0 : all[all.size() - 1 - count];
    }
    std::size_t at = text.size();
    // `previous()` walks from the current position, and a newly set text starts at 0, so the
    // iterator must first move to the end.
    over.get()->last();
    for (std::size_t n = 0; n < count; ++n) {
        const int32_t previous = over.get()->previous();
        if (previous == icu::BreakIterator::DONE) return 0;
        at = static_cast<std::size_t>(previous);
    }
    return at;
}

}  // namespace quorvane_ask::planner::graphemes
