// What the whisper and Parakeet shims share: a handle owning one library
// context, and the text of a run given out as every non-null segment text in
// segment order with nothing in between. Nothing here lets an exception out.
#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>

namespace qv_shim {

template <class Context>
struct Handle {
    Context* ctx;
    int use_gpu;  // as the caller gave it
};

template <class Context>
using FreeContext = void (*)(Context*);
template <class Context>
using SegmentCount = int (*)(Context*);
template <class Context>
using SegmentText = const char* (*)(Context*, int);

// A zeroed handle owning ctx; null when ctx is null or the handle cannot be
// allocated, in which case ctx is freed.
template <class H, class Context>
H* wrap_context(Context* ctx, int use_gpu, FreeContext<Context> free_context) noexcept {
    if (ctx == nullptr) return nullptr;
    auto* handle = static_cast<H*>(std::calloc(1, sizeof(H)));
    if (handle == nullptr) {
        try {
            free_context(ctx);
        } catch (...) {
        }
        return nullptr;
    }
    handle->ctx = ctx;
    handle->use_gpu = use_gpu;
    return handle;
}

template <class H, class Context>
void close_handle(H* handle, FreeContext<Context> free_context) noexcept {
    if (handle == nullptr) return;
    try {
        if (handle->ctx != nullptr) free_context(handle->ctx);
    } catch (...) {
    }
    std::free(handle);
}

// The total byte length, or -1 for a null context or a total beyond int.
template <class Context>
int segment_text_len(Context* ctx, SegmentCount<Context> count,
                     SegmentText<Context> text_of) noexcept {
    if (ctx == nullptr) return -1;
    try {
        long long total = 0;
        for (int i = 0, n = count(ctx); i < n; ++i) {
            if (const char* text = text_of(ctx, i))
                total += static_cast<long long>(std::strlen(text));
            if (total > INT_MAX) return -1;
        }
        return static_cast<int>(total);
    } catch (...) {
        return -1;
    }
}

// Copies the text and a NUL; the bytes written without the NUL, or -1 when
// the text needs capacity bytes or more: room for the NUL is part of the
// contract.
template <class Context>
int copy_segment_text(Context* ctx, SegmentCount<Context> count, SegmentText<Context> text_of,
                      char* buffer, int capacity) noexcept {
    if (buffer == nullptr || capacity <= 0) return -1;
    const int total = segment_text_len(ctx, count, text_of);
    if (total < 0 || total >= capacity) return -1;
    try {
        int at = 0;
        for (int i = 0, n = count(ctx); i < n; ++i) {
            const char* text = text_of(ctx, i);
            if (text == nullptr) continue;
            const std::size_t length = std::strlen(text);
            // The segments are the ones just counted; a library that grew
            // them in between must not overrun the buffer.
            if (length >= static_cast<std::size_t>(capacity - at)) return -1;
            std::memcpy(buffer + at, text, length);
            at += static_cast<int>(length);
        }
        buffer[at] = '\0';
        return at;
    } catch (...) {
        return -1;
    }
}

}  // namespace qv_shim
