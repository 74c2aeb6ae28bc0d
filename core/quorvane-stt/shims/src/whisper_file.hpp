// The walk over a legacy ggml whisper file that runs before whisper.cpp's
// loader sees it: the loader trusts the header and the tensor table, so a
// truncated file or one hyper-parameter changed can abort the process in
// the library. Nothing but the header, the vocabulary's lengths and each
// tensor's header is read; the tensor data is skipped by seeking.
#pragma once

namespace qv_shim {

struct WhisperFileCheck {
    enum Verdict { Sound = 0, NotGgml = 1, Damaged = 2 } verdict = Sound;
    // What is wrong, a static text; null when sound.
    const char* problem = nullptr;
};

// Whether the file's header, vocabulary and tensor table agree with each
// other and with the file's size.
WhisperFileCheck check_whisper_file(const char* path) noexcept;

}  // namespace qv_shim
