#include "stt/speech_cpu.hpp"

namespace quorvane::speech_cpu {

std::optional<std::vector<std::string>> probe() {
    return std::nullopt;
}

}  // namespace quorvane::speech_cpu
