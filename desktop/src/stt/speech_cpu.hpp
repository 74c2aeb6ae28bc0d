// What the speech engines need of the processor.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane::speech_cpu {

// The processor features the speech engines need and this processor lacks;
// none until the engines are built, since nothing is needed yet.
std::optional<std::vector<std::string>> probe();

}  // namespace quorvane::speech_cpu
