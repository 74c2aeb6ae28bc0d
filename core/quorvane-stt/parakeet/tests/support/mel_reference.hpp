// A plain double-precision model of the log-mel front end: a direct DFT
// with every angle computed on the spot, no tables and no threads. Tests and
// benchmarks hold the engine to it.
#pragma once

#include <span>
#include <vector>

namespace parakeet_testing {

struct ReferenceMel {
    int n_len = 0;
    int n_mel = 0;
    std::vector<double> data;  // frame-major
};

// `window` empty means the periodic Hann window of n_fft points; `filters`
// holds n_mel rows of n_bins weights.
ReferenceMel reference_log_mel(std::span<const float> samples, int n_fft,
                               std::span<const float> window, std::span<const float> filters,
                               int n_mel, int n_bins);

}  // namespace parakeet_testing
