// The text of a run as both shims give it out: every non-null segment text
// in segment order, with nothing in between.
#pragma once

#include <climits>
#include <cstring>

namespace qv_shim {

// The total byte length, or -1 when it does not fit an int.
template <class SegmentText>
int segment_text_len(int n_segments, SegmentText&& text_of) {
    long long total = 0;
    for (int i = 0; i < n_segments; ++i) {
        if (const char* text = text_of(i)) total += static_cast<long long>(std::strlen(text));
        if (total > INT_MAX) return -1;
    }
    return static_cast<int>(total);
}

// Copies the texts and a NUL into buffer; the bytes written without the NUL,
// or -1 when the text needs capacity bytes or more (room for the NUL is part
// of the contract, so a buffer sized with segment_text_len alone fails).
template <class SegmentText>
int copy_segment_text(int n_segments, SegmentText&& text_of, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return -1;
    const int total = segment_text_len(n_segments, text_of);
    if (total < 0 || total >= capacity) return -1;
    int at = 0;
    for (int i = 0; i < n_segments; ++i) {
        const char* text = text_of(i);
        if (text == nullptr) continue;
        const std::size_t n = std::strlen(text);
        std::memcpy(buffer + at, text, n);
        at += static_cast<int>(n);
    }
    buffer[at] = '\0';
    return at;
}

}  // namespace qv_shim
