// The shim's handle. Private to the library; its tests read the flags to see
// whether the prefix was evaluated again or restored.
#pragma once

#include <llama.h>

#include <cstddef>

struct qv_llama {
    llama_model* model = nullptr;
    const llama_vocab* vocab = nullptr;
    int threads = 0;
    llama_context* context = nullptr;
    llama_sampler* sampler = nullptr;
    // Sequence 0's state right after the prefix, from malloc.
    void* saved = nullptr;
    std::size_t saved_size = 0;
    // The context's memory holds exactly the saved prefix, nothing after it.
    bool prefix_current = false;
    llama_token last = 0;
    // `last` was sampled but is not yet in the context.
    bool pending = false;
};
