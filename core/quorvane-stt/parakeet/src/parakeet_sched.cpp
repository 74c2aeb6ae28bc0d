/*
 * Prepares ggml backend schedulers and runs graphs on them. Setup builds a trial graph and
 * allocates it once, so the compute buffers are sized before the first real run. Graph and tensor
 * headers live in the metadata block kept beside the scheduler, and each new context starts again
 * at the front of that block, overwriting the previous graph.
 */
#include <stdexcept>

#include "ggml-cpu.h"
#include "parakeet_engine.hpp"
#include "parakeet_log.hpp"

bool parakeet_sched_graph_init(parakeet_sched& s, const std::vector<ggml_backend_t>& backends,
                               const std::function<ggml_cgraph*()>& build) {
    const char* func = "parakeet_sched_graph_init";
    parakeet_sched_free(s);
    std::vector<ggml_backend_t> list = backends;
    s.sched = ggml_backend_sched_new(list.data(), nullptr, int(list.size()), parakeet_max_nodes,
                                     false, true);
    if (s.sched == nullptr) {
        PARAKEET_LOG_ERROR("%s: failed to create scheduler\n", func);
        return false;
    }
    // Must be sized before build() runs, because parakeet_graph_context opens its context inside
    // this block.
    s.meta.resize(ggml_tensor_overhead() * parakeet_max_nodes +
                  ggml_graph_overhead_custom(parakeet_max_nodes, false));
    ggml_cgraph* graph = build();
    if (graph == nullptr || !ggml_backend_sched_alloc_graph(s.sched, graph)) {
        PARAKEET_LOG_ERROR("%s: failed to allocate the compute buffer\n", func);
        parakeet_sched_free(s);
        return false;
    }
    // Drops the trial graph's assignments but keeps the buffers, so another graph can be
    // allocated.
    ggml_backend_sched_reset(s.sched);
    return true;
}

size_t parakeet_sched_size(const parakeet_sched& s) {
    size_t size = s.meta.size();
    if (s.sched == nullptr) return size;
    for (int i = 0; i < ggml_backend_sched_get_n_backends(s.sched); ++i) {
        ggml_backend_t backend = ggml_backend_sched_get_backend(s.sched, i);
        size += ggml_backend_sched_get_buffer_size(s.sched, backend);
    }
    return size;
}

// Keeps s.meta, which parakeet_sched_size still counts. A second call does nothing.
void parakeet_sched_free(parakeet_sched& s) {
    if (s.sched != nullptr) ggml_backend_sched_free(s.sched);
    s.sched = nullptr;
}

// The caller frees the context; ggml leaves the supplied memory alone.
ggml_context* parakeet_graph_context(parakeet_sched& s) {
    ggml_init_params params = {s.meta.size(), s.meta.data(), true};
    ggml_context* c = ggml_init(params);
    if (c == nullptr) throw std::runtime_error("failed to create a graph context");
    return c;
}

bool ggml_graph_compute_helper(ggml_backend_sched_t sched, ggml_cgraph* graph, int n_threads) {
    for (int i = 0; i < ggml_backend_sched_get_n_backends(sched); ++i) {
        ggml_backend_t backend = ggml_backend_sched_get_backend(sched, i);
        ggml_backend_dev_t dev = ggml_backend_get_device(backend);
        ggml_backend_reg_t reg = dev != nullptr ? ggml_backend_dev_backend_reg(dev) : nullptr;
        if (reg == nullptr) continue;
        // Looked up by name because not every backend exports a thread setter.
        auto set_threads = reinterpret_cast<ggml_backend_set_n_threads_t>(
            ggml_backend_reg_get_proc_address(reg, "ggml_backend_set_n_threads"));
        if (set_threads != nullptr) set_threads(backend, n_threads);
    }
    const bool ok = ggml_backend_sched_graph_compute(sched, graph) == GGML_STATUS_SUCCESS;
    // Runs after a failed compute too, so the next graph can still be allocated.
    ggml_backend_sched_reset(sched);
    return ok;
}
