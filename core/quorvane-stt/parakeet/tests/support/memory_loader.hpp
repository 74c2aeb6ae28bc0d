// Model loaders over bytes in memory and over a file, and a capture of the
// engine's log for the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "ggml.h"
#include "parakeet.h"

namespace parakeet_testing {

// Reads like a stream: the end is reported once a read came up short.
struct MemoryLoader {
    std::span<const uint8_t> bytes;
    size_t position = 0;
    size_t reads = 0;
    bool at_end = false;
    bool closed = false;

    explicit MemoryLoader(std::span<const uint8_t> data) : bytes(data) {}
    parakeet_model_loader loader(bool accept_no_tensors = false);
};

struct FileLoader {
    std::FILE* file = nullptr;

    explicit FileLoader(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {}
    ~FileLoader();
    parakeet_model_loader loader();
};

struct LogLine {
    ggml_log_level level;
    std::string text;
};

// Collects every line the engine logs while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return lines_; }
    std::vector<std::string> at_level(ggml_log_level level) const;
    bool contains(const std::string& fragment) const;
    size_t count(const std::string& fragment) const;
    std::string joined() const;

private:
    static void on_log(ggml_log_level level, const char* text, void* self);
    std::vector<LogLine> lines_;
};

}  // namespace parakeet_testing
