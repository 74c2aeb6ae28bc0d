// The hyper-parameters of a Parakeet TDT model and their check against the
// standard model: a value above the standard one, or one the graphs cannot be
// built from, refuses the file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct parakeet_hparams {
    int32_t n_vocab = 8192;
    int32_t n_audio_ctx = 0;  // the file always sets it
    int32_t n_audio_state = 1024;
    int32_t n_audio_head = 8;
    int32_t n_audio_layer = 24;
    int32_t n_mels = 128;
    int32_t ftype = 1;  // ggml file type plus 1000 x quantisation version
    int32_t n_fft = 512;
    int32_t subsampling_factor = 8;
    int32_t n_subsampling_channels = 256;
    int32_t n_conv_kernel = 9;
    int32_t n_pred_dim = 640;
    int32_t n_pred_layers = 2;
    int32_t n_tdt_durations = 5;
    int32_t n_max_tokens = 10;
    float eps = 1e-5f;  // never stored in the file
    int32_t arch = 1;   // "Parakeet TDT", the only architecture
};

// The fifteen fields of the file header, in file order, pointing into the
// record; the read fills them one by one.
inline constexpr int parakeet_header_fields = 15;
std::array<int32_t parakeet_hparams::*, parakeet_header_fields> parakeet_header_layout();

struct parakeet_hparam {
    const char* name;
    int32_t parakeet_hparams::*field;
    int32_t standard;  // also the largest accepted value
};

// In key order, the order of the checks.
const std::array<parakeet_hparam, 14>& parakeet_hparam_table();

// Checks the values read from a header, where a field the file did not hold
// is absent. Logs each finding; false refuses the file.
bool parakeet_validate_hparams(const parakeet_hparams& hparams,
                               const std::array<bool, parakeet_header_fields>& present);
