// Resident memory as the benches read it: the size now or its peak since
// the last reset, from a process's status file, and a step's peak above
// where it started (Linux: writing 5 to clear_refs resets the peak).
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace quorvane::bench {

// A "VmRSS:" or "VmHWM:" line of `of` in MiB; 0 when the line is missing.
inline double status_mib(const char* field, const std::string& of = "/proc/self/status") {
    std::ifstream status(of);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0;
}

// Made at a step's start: freed memory handed back, the peak reset and the
// resident size kept; `above` is how far the peak rose over it since.
struct Peak {
    double before = 0;
    Peak() {
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        before = status_mib("VmRSS:");
    }
    double above() const { return status_mib("VmHWM:") - before; }
};

}  // namespace quorvane::bench
