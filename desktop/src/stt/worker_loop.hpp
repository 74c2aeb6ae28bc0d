// The body of a worker thread: serves jobs in send order until every sender
// is gone, then frees the engine before counting the thread out.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "stt/stt_state.hpp"

namespace quorvane::stt {

struct WorkerSetup {
    offload::Channel<Job>::Receiver jobs;
    std::string key;  // a catalogue key: static program text
    bool parakeet = false;
    bool no_text_context = false;
    std::filesystem::path path;
    SttState::CpuProbe cpu;
    SttState::Opener opener;
    std::shared_ptr<std::atomic<bool>> load_failed;
    bool no_file_needed = false;
};

void run_worker(WorkerSetup setup);

}  // namespace quorvane::stt
