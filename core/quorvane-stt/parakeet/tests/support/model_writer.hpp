// A generator of Parakeet model files for tests and benchmarks: any
// hyper-parameters, random weights of a chosen type, a given or computed
// window and filter bank, and the named offset of every count and length so
// that tests can damage a file on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parakeet_testing {

struct Hparams {
    int32_t n_vocab = 8;
    int32_t n_audio_ctx = 64;
    int32_t n_audio_state = 16;
    int32_t n_audio_head = 2;
    int32_t n_audio_layer = 1;
    int32_t n_mels = 8;
    int32_t ftype = 0;  // 0 F32, 1 F16, 7 Q8_0
    int32_t n_fft = 512;
    int32_t subsampling_factor = 8;
    int32_t n_subsampling_channels = 4;
    int32_t n_conv_kernel = 3;
    int32_t n_pred_dim = 8;
    int32_t n_pred_layers = 1;
    int32_t n_tdt_durations = 5;
    int32_t n_max_tokens = 10;

    static Hparams standard();  // the full-size model
};

struct TensorRecord {
    std::string name;
    int32_t type = 0;              // ggml type number
    std::vector<int32_t> extents;  // innermost first
    std::vector<uint8_t> data;
};

struct ModelRecipe {
    Hparams hparams;
    std::optional<std::vector<float>> filters;       // n_mels rows of filter_bins; else a mel bank
    std::optional<int32_t> filter_bins;              // default n_fft / 2 + 1
    std::optional<std::vector<float>> window;        // default a 400-point Hann (n_fft if smaller)
    std::optional<std::vector<uint32_t>> durations;  // default 0, 1, 2, ...
    std::optional<std::vector<std::string>> pieces;  // default "<unk>", "▁a", ... (n_vocab)
    uint32_t seed = 1;
    // Running variances drawn from 0.5 to 1.5, so that the batch norm
    // stays finite; otherwise they are random like every other weight.
    bool positive_variances = false;
};

struct ModelFile {
    Hparams hparams;
    int32_t filter_rows = 0;
    int32_t filter_bins = 0;
    std::vector<float> filters;
    std::vector<float> window;
    std::vector<uint32_t> durations;
    std::vector<std::string> pieces;
    std::vector<TensorRecord> tensors;
};

// Where a 32-bit count or length sits in the serialised file.
struct Field {
    std::string label;
    size_t offset;
};

ModelFile generate(const ModelRecipe& recipe);
std::vector<uint8_t> serialise(const ModelFile& file, std::vector<Field>* fields = nullptr);

// Streams a model to `path` tensor by tensor, for files too large to hold.
bool write_model_file(const std::string& path, const ModelRecipe& recipe);

// The mel filter bank of the standard front end (16 kHz, 0 to 8 kHz, area
// normalised triangles), n_mels rows of n_fft / 2 + 1 bins.
std::vector<float> mel_filter_bank(int n_mels, int n_fft);
std::vector<float> symmetric_hann(int length);

// The ggml type of the matrices for a file type (F32, F16 or Q8_0).
int32_t weight_type_of(int32_t ftype);

}  // namespace parakeet_testing
