#include "stt/stt_state.hpp"

#include "models/stt_models.hpp"
#include "stt/speech_cpu.hpp"

namespace quorvane::stt {

SttState::SttState(std::filesystem::path models, MemoryProbe memory, CpuProbe cpu)
    : models_(std::move(models)),
      memory_(memory ? std::move(memory) : MemoryProbe(&stt_models::available_memory)),
      cpu_(cpu ? std::move(cpu) : CpuProbe(&speech_cpu::probe)) {}

}  // namespace quorvane::stt
