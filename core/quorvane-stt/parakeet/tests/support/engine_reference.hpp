// A plain double-precision model of the encoder, the prediction network and
// the joint, written from their formulas with loops only. Tests hold the
// engine's graphs to it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model_writer.hpp"

namespace parakeet_testing {

// Every weight of a generated file as floats, by its name in the file.
struct ReferenceModel {
    Hparams h;
    std::map<std::string, std::vector<double>> w;
    const std::vector<double>& at(const std::string& name) const;
    const std::vector<double>& layer(int il, const std::string& suffix) const;
};

ReferenceModel reference_model(const ModelFile& file);

// Makes random weights well behaved for numerics: positive running
// variances, so that the batch norm's square root is real.
void make_numerically_sane(ModelFile& file, uint32_t seed = 5);

// Converts the matrices of an F32 file to F16 or Q8_0 (ftype 1 or 7).
ModelFile requantised(const ModelFile& file, int32_t ftype);

using Matrix = std::vector<std::vector<double>>;  // [frame][feature]

// The encoder over `mel` (n_len frames of n_mels values, frame-major)
// padded with zero frames to `n` frames; `n_signal` mel frames hold signal.
// Local attention (a band of 128 frames each side) above 8192 frames.
Matrix reference_encode(const ReferenceModel& m, const std::vector<float>& mel, int n_len, int n,
                        int n_signal);

struct ReferenceDecoder {
    const ReferenceModel* m = nullptr;
    std::vector<std::vector<double>> h, c;  // per layer
    std::vector<double> pred;

    explicit ReferenceDecoder(const ReferenceModel& model);
    void predict(int token);
    std::vector<double> joint(const std::vector<double>& enc_frame) const;
};

}  // namespace parakeet_testing
