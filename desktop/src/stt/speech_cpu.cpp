#include "stt/speech_cpu.hpp"

namespace quorvane::speech_cpu {

std::optional<std::vector<std::string>> probe() {
#if defined(__x86_64__)
    // The engine library is built for x86-64-v3; any one of these missing
    // makes its kernels fault on an illegal instruction.
    std::vector<std::string> missing;
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx")) missing.emplace_back("AVX");
    if (!__builtin_cpu_supports("avx2")) missing.emplace_back("AVX2");
    if (!__builtin_cpu_supports("fma")) missing.emplace_back("FMA");
    if (!__builtin_cpu_supports("f16c")) missing.emplace_back("F16C");
    if (!__builtin_cpu_supports("bmi2")) missing.emplace_back("BMI2");
    if (missing.empty()) return std::nullopt;
    return missing;
#else
    return std::nullopt;
#endif
}

}  // namespace quorvane::speech_cpu
