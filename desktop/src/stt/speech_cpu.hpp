// What the speech engines need of the processor.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane::speech_cpu {

// The processor features the engine's CPU build was compiled for and this
// processor lacks, in a fixed order; none when nothing is missing (always on
// processors other than x86-64).
std::optional<std::vector<std::string>> probe();

}  // namespace quorvane::speech_cpu
