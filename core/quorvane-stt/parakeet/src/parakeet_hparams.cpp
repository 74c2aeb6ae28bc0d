/*
 * Fixes the order of the header's fields and the largest value accepted for the checked ones, and
 * refuses headers the encoder graph could not be built from. The reader fills a record through the
 * layout's member pointers and notes which fields arrived; validation then walks the table through
 * the same kind of pointers, asking first for presence, then for range. The shape rules come last,
 * since they divide by values whose range must already be known. The constant table is the only
 * state kept.
 */
#include "parakeet_hparams.hpp"

#include "parakeet_log.hpp"

// The header is read as bare values without names, so a field's position here decides what it
// means, and index i also picks its flag in `present`. Swapping two entries would load files with
// those values exchanged.
std::array<int32_t parakeet_hparams::*, parakeet_header_fields> parakeet_header_layout() {
    using h = parakeet_hparams;
    return {&h::n_vocab,
            &h::n_audio_ctx,
            &h::n_audio_state,
            &h::n_audio_head,
            &h::n_audio_layer,
            &h::n_mels,
            &h::ftype,
            &h::n_fft,
            &h::subsampling_factor,
            &h::n_subsampling_channels,
            &h::n_conv_kernel,
            &h::n_pred_dim,
            &h::n_pred_layers,
            &h::n_tdt_durations,
            &h::n_max_tokens};
}

const std::array<parakeet_hparam, 14>& parakeet_hparam_table() {
    using h = parakeet_hparams;
    // ftype has no row: it is judged when the weight type is read. A file that ends before it
    // still fails here, because the read stops there and n_fft, which follows, is then absent too.
    static const std::array<parakeet_hparam, 14> table = {{
        {"n_vocab", &h::n_vocab, 8192},
        {"n_audio_ctx", &h::n_audio_ctx, 5000},
        {"n_audio_state", &h::n_audio_state, 1024},
        {"n_audio_head", &h::n_audio_head, 8},
        {"n_audio_layer", &h::n_audio_layer, 24},
        {"n_mels", &h::n_mels, 128},
        {"n_fft", &h::n_fft, 512},
        {"subsampling_factor", &h::subsampling_factor, 8},
        {"n_subsampling_channels", &h::n_subsampling_channels, 256},
        {"n_conv_kernel", &h::n_conv_kernel, 9},
        {"n_pred_dim", &h::n_pred_dim, 640},
        {"n_pred_layers", &h::n_pred_layers, 2},
        {"n_tdt_durations", &h::n_tdt_durations, 5},
        {"n_max_tokens", &h::n_max_tokens, 10},
    }};
    return table;
}

namespace {

bool is_present(int32_t parakeet_hparams::*field,
                const std::array<bool, parakeet_header_fields>& present) {
    const auto layout = parakeet_header_layout();
    for (int i = 0; i < parakeet_header_fields; ++i) {
        if (layout[i] == field) return present[i];
    }
    return false;
}

// The encoder graph needs whole heads of even width (sine and cosine halves
// of the positions), a mel count the three stride-2 stages halve exactly and
// whose reduction matches the pre-encoder's output weight, and an odd
// depthwise kernel, so that the convolution keeps the frame count.
bool check_graph_shapes(const parakeet_hparams& hp, const char* func) {
    if (hp.n_audio_state % 2 != 0) {
        PARAKEET_LOG_ERROR(
            "%s: invalid Parakeet metadata: n_audio_state = %d, expected an even value\n", func,
            hp.n_audio_state);
        return false;
    }
    if (hp.n_audio_state % hp.n_audio_head != 0) {
        PARAKEET_LOG_ERROR(
            "%s: invalid Parakeet metadata: n_audio_state = %d, expected a multiple of "
            "n_audio_head = %d\n",
            func, hp.n_audio_state, hp.n_audio_head);
        return false;
    }
    if (hp.n_mels % 8 != 0) {
        PARAKEET_LOG_ERROR("%s: invalid Parakeet metadata: n_mels = %d, expected a multiple of 8\n",
                           func, hp.n_mels);
        return false;
    }
    // Whole quotients are compared: 128 mels need 128 / 8 = 16, while a factor of 7 would give 18
    // and is refused.
    if (hp.n_mels / hp.subsampling_factor != hp.n_mels / 8) {
        PARAKEET_LOG_ERROR(
            "%s: invalid Parakeet metadata: subsampling_factor = %d, expected n_mels / "
            "subsampling_factor = %d\n",
            func, hp.subsampling_factor, hp.n_mels / 8);
        return false;
    }
    if (hp.n_conv_kernel % 2 == 0) {
        PARAKEET_LOG_ERROR(
            "%s: invalid Parakeet metadata: n_conv_kernel = %d, expected an odd value\n", func,
            hp.n_conv_kernel);
        return false;
    }
    return true;
}

}  // namespace

bool parakeet_validate_hparams(const parakeet_hparams& hparams,
                               const std::array<bool, parakeet_header_fields>& present) {
    for (const parakeet_hparam& key : parakeet_hparam_table()) {
        // Presence is asked before range because an absent field keeps its default: a missing
        // n_vocab would still hold 8192 and pass the next test.
        if (!is_present(key.field, present)) {
            PARAKEET_LOG_ERROR("%s: missing Parakeet metadata: %s\n", __func__, key.name);
            return false;
        }
        const int32_t value = hparams.*key.field;
        // For n_audio_layer, 24 passes quietly, 12 passes with a warning, 0 and 25 refuse the
        // file. The upper bound also limits what is later allocated from these values.
        if (value < 1 || value > key.standard) {
            PARAKEET_LOG_ERROR(
                "%s: invalid Parakeet metadata: %s = %d, expected > 0 and <= %d\n. Unsafe "
                "parameter loaded. ",
                __func__, key.name, value, key.standard);
            return false;
        }
        if (value != key.standard) {
            PARAKEET_LOG_WARN(
                "%s: non-standard Parakeet metadata: %s = %d, expected %d\n. Transcription will be "
                "affected. ",
                __func__, key.name, value, key.standard);
        }
    }
    // Runs after the loop, which has proved the divisors n_audio_head and subsampling_factor to be
    // at least 1.
    return check_graph_shapes(hparams, __func__);
}
