/*
 * Builds an ordered list of device and buffer type pairs, then picks from it the first one that
 * can hold a given weight for the op that reads it. The order is the preference, so the selection
 * returns at the first match. GPU and plain CPU types are accepted as they are, while the CPU's
 * extra types must first pass a trial of the op.
 */
#include "parakeet_buffers.hpp"

#include <cassert>

namespace {

bool is_gpu(ggml_backend_dev_t dev) {
    const auto type = ggml_backend_dev_type(dev);
    return type == GGML_BACKEND_DEVICE_TYPE_GPU || type == GGML_BACKEND_DEVICE_TYPE_IGPU;
}

// Whether the CPU device can run `op` on `tensor` held in `buft`: the probe
// builds the consuming op in a scratch context and attaches an empty buffer
// of that type for the question only.
bool cpu_supports(ggml_backend_dev_t dev, ggml_backend_buffer_type_t buft, parakeet_tensor_op op,
                  ggml_tensor* tensor, int n_audio_ctx) {
    // Room for two tensor headers, the second operand and the op's result; no_alloc is true, so no
    // tensor data is allocated.
    ggml_init_params params = {2 * ggml_tensor_overhead(), nullptr, true};
    ggml_context_ptr ctx(ggml_init(params));
    if (!ctx) return false;
    ggml_tensor* probe = nullptr;
    if (op == parakeet_tensor_op::mul_mat) {
        ggml_tensor* b = ggml_new_tensor_4d(ctx.get(), GGML_TYPE_F32, tensor->ne[0], n_audio_ctx,
                                            tensor->ne[2], tensor->ne[3]);
        probe = ggml_mul_mat(ctx.get(), tensor, b);
    } else {
        ggml_tensor* rows = ggml_new_tensor_1d(ctx.get(), GGML_TYPE_I32, 8);
        probe = ggml_get_rows(ctx.get(), tensor, rows);
    }
    assert(tensor->buffer == nullptr);
    // ggml's support check looks at the buffer type of the op's source, so the weight needs a
    // buffer for a moment. It has size 0 and is detached again below, leaving the tensor
    // unallocated for its real placement.
    tensor->buffer = ggml_backend_buft_alloc_buffer(buft, 0);
    const bool supported = tensor->buffer != nullptr && ggml_backend_dev_supports_op(dev, probe);
    if (tensor->buffer != nullptr) ggml_backend_buffer_free(tensor->buffer);
    tensor->buffer = nullptr;
    return supported;
}

}  // namespace

parakeet_buft_list parakeet_make_buft_list(const parakeet_context_params& params) {
    parakeet_buft_list list;
    if (params.use_gpu) {
        int count = 0;
        for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
            ggml_backend_dev_t dev = ggml_backend_dev_get(i);
            if (!is_gpu(dev)) continue;
            // Only GPU devices advance the count. With a CPU, GPU A and GPU B, gpu_device 1 means
            // B. An index that matches none adds no GPU, and the list holds CPU types only.
            if (count++ == params.gpu_device) {
                if (auto* buft = ggml_backend_dev_buffer_type(dev)) list.emplace_back(dev, buft);
                break;
            }
        }
    }
    ggml_backend_dev_t cpu = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    if (cpu != nullptr) {
        ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(cpu);
        // Looked up by name because a CPU backend need not offer it. The array it returns ends
        // with a null entry.
        auto get_extra = reinterpret_cast<ggml_backend_dev_get_extra_bufts_t>(
            ggml_backend_reg_get_proc_address(reg, "ggml_backend_dev_get_extra_bufts"));
        if (get_extra != nullptr) {
            for (ggml_backend_buffer_type_t* extra = get_extra(cpu); extra && *extra; ++extra) {
                list.emplace_back(cpu, *extra);
            }
        }
    }
    // Always added, and last, so the list is never empty and a search that finds nothing better
    // ends here.
    list.emplace_back(cpu, ggml_backend_cpu_buffer_type());
    return list;
}

ggml_backend_buffer_type_t parakeet_select_buft(const parakeet_buft_list& candidates,
                                                parakeet_tensor_op op, ggml_tensor* tensor,
                                                int n_audio_ctx) {
    assert(!candidates.empty());
    const bool probed = op == parakeet_tensor_op::mul_mat || op == parakeet_tensor_op::get_rows;
    for (const auto& [dev, buft] : candidates) {
        const bool plain_cpu = buft == ggml_backend_cpu_buffer_type();
        // Returned without a probe, whatever the op.
        if (plain_cpu || (dev != nullptr && is_gpu(dev))) return buft;
        // Extra CPU types are considered only for matrix products and row lookups, the two ops
        // cpu_supports() can build; for other ops they are passed over.
        if (probed && dev != nullptr && cpu_supports(dev, buft, op, tensor, n_audio_ctx))
            return buft;
    }
    return nullptr;
}
