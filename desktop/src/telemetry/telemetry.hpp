// The usage counters' shared state. Until the counters are built nothing is
// counted, stored or uploaded.
#pragma once

#include <filesystem>
#include <string>

namespace quorvane::telemetry {

struct Telemetry {
    std::filesystem::path data;
    std::string version;
    std::string platform;
};

}  // namespace quorvane::telemetry
